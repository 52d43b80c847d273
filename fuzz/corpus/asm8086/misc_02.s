push word [bx]
push byte [0x10]
push word [bp+si+2]
pop word [bx+2]
pop byte [0x10]
pop word [di]
shl ax, cl
sar bl, 1
rol cl, cl
shl byte [bx], 1
shl word [0x100], cl
rcr word [si+4], 1

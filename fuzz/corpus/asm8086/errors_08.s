push [bx]
push 5
push al
shl [bx], 1
shl [0x10], cl
neg word 5
push word 5
pop byte al
lea ax, bx
lea ax, 5
not word [ax]
inc byte [bx+cx]

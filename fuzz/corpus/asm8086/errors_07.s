shl ax, lbl
shl ax, [1]
lea al, [bx]
lea es, [bx]
les [bx], ax
ret ax
ret [4]
int al
int [3]
neg [bx]
inc [0x10]
neg 5

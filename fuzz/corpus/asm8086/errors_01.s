loop
loop a, b
ret 1, 2
int
int 1, 2
in al
out dx, al, 1
push ax, bx
pop
shl ax
shl ax, 1, 1
nop byte 1

nop 1
aam 5
add al
add al, 1, 2
mov ax
mul bl, cl
inc
xchg ax, bx
lea ax
je
je lbl, 5
je far 1, 2, 3

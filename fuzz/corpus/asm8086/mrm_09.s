mov ax, lbl
mov bx, [lbl]
lbl: nop
add al, 256
mov cl, -129

xchg al
inc byte [bx]
dec byte [bx]
inc word [0x10]
dec word [bp+1]
xchg word [si+2]
xchg byte [0x10]
lea bp, [bp+di-1]
lea ax, [0x1234]
lds si, [bp+2]
les bx, [di]
mov ax, lbl
mov bx, [lbl]
lbl: nop

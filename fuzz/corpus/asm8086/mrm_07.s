lbl: mov al, [di+lbl]
mov al, [bp+si+lbl]
mov al, [bp+lbl]
mov al, [bx+D]
mov al, [D+3]
mov bx, [D+D]
D equ 4
D equ 4
mov al, [bx+D]
mul word [si]
not byte [0x100]
neg byte [bp+di+0x10]
div word [bx+si]
idiv byte [di]
imul word [0x2]
inc bl
dec cl
xchg cl

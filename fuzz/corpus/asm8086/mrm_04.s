mov ax, es
mov dx, ds
mov ds, ax
mov ss, sp
mov cs, ax
mov [0x10], cs
mov es, [0x10]
mov es, [bx]
mov [bx], ds
mov [bp+si+8], ss
mov word ds, ax
mov byte al, [bx]

jmp far 0x100, ds
call 0x1000:0x0100
je bx
je [lbl]
jne near cx
je far ax
loop cx
jcxz near [0x10]
mov ax, [bx+[si]]
jmp far lbl
call far 0, lbl
je far lbl:0

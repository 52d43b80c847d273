push byte ax
push byte es
shl byte ax, 1
shl word bl, 1
int byte 3
int far 3
shl byte [bx], word 1
inc byte [bx], word 1
jmp short lbl
jmp word lbl
call byte [bx]
ret near 4

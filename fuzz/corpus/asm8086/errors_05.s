mov [bx], 5
mov word [bx], 5
mov ds, 5
mov ds, es
mov al, es
mov 5, ax
call
call al
call ds
call [ax]
call 1, 2
in bl, dx

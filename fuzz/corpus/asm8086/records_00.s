call label
call 0x100
je label
jmp far label
jmp far 5:$
mov al, [bx+label]
mov bx, [si+2]
ret label
loop near $

lda [0x1234]
stax [de]
mov [hl], a
push psw
cpi (1+2)*3/4%5
in 0x10
out 0b101
call 0o17

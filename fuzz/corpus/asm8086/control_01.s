call far 0x1000:0x0100
jmp far 0x0100, 0x1000
call far 0x0100, 0x1000
jmp far 0x1234
jmp $
jmp $+2
start: nop
call start
jmp fwd
nop
fwd: nop
top: nop
nop
je top
loop top
top: nop
jmp far top, 0x1000
jmp far $, 0x1234
je 0
je short 0x10

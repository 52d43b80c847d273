call 0x100
jmp 5
call ax
call near ax
jmp bx
call [bx+si]
call [0x1234]
jmp [bp+2]
call near [di]
call far [bx]
jmp far [0x1234]
jmp far [bx+si+4]

loopnz $
loopne $
call $
jmp $
ret
retf
int 0x21
in al, dx
out dx, al
push ax
pop ax
jc 5

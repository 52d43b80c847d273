mov al, [bx+4+si]
mov al, [bx+si+di]
mov al, [si+bx+bp]
mov al, [bp+2+di]
mov al, [bx+(si-si)]
mov al, [bx*2]
mov al, [(bx+si)*2]
mov al, [bp/2+4]
shl word [bx+bp], 2
call far ax
jmp far bx
call far [bx], 5

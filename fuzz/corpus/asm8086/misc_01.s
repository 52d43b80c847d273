push sp
push word di
pop di
pop cx
push es
push cs
push ss
push ds
pop es
pop cs
pop ss
pop ds

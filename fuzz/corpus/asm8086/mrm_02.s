or word ax, 1
test bl, 5
test ax, 5
test [bx], ax
test ax, [bx]
test al, [0x10]
test [0x10], al
mov al, [0x10]
mov ax, [0x1234]
mov cl, 5
mov bh, 0xff
mov ax, 0x1234

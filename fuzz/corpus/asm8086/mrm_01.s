cmp si, di
add [0x1234], al
add [0x1234], ax
add al, [0x1234]
add si, [0x10]
add [bx+si], cl
add [bp+di+4], dx
add cl, [bx]
add dx, [si-2]
sub word [bx], ax
xor byte bl, 5
and al, byte 5

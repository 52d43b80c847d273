mov ax, 65536
add bx, -32769

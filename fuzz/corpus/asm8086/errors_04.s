ret byte 4
je word lbl
loop dword lbl
jmp far 1, near 2
je short 1, near 2
add al, bx
add ax, bl
add byte [bx], 5
add [bx], [si]
add ax, ds
add 5, al
add ax, [ax]

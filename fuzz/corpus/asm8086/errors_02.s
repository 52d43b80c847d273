cld near 1
add word al, 5
add byte ax, 5
add dword [bx], ax
add short al, 1
mov byte [bx], ax
mov byte es, ax
not byte bx
inc byte ax
lea ax, word [bx]
mul qword [bx]
in byte al, dx

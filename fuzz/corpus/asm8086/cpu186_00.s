        cpu 186
start:  enter 8, 0
        push byte -1
        push start
        imul ax, [bp+di+4], 300
        imul cx, 7
        shl word [bx+si], 3
        rol al, count
        bound si, [bp-4]
        rep insw
        leave
        ret
count   equ 1
        cpu 8086
        shl ax, 1

; Numbers in hexadecimal, through print_char.

        section text
        global print_hex

; ax: printed as four digits, the highest first. Keeps every register.
print_hex:
        push ax
        push bx
        push cx
        mov bx, ax
        mov cx, 4
.digit: push cx
        mov cl, 4
        rol bx, cl              ; the next digit into the low bits
        pop cx
        mov al, bl
        and al, 0x0f
        add al, '0'
        cmp al, '9'
        jbe .print
        add al, 'A' - '9' - 1
.print: call print_char
        loop .digit
        pop cx
        pop bx
        pop ax
        ret

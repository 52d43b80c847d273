; Decimal output through div: the factorials 1! to 8!, then signed and
; 32-bit by 16-bit divisions, each printed with DOS function 02h.
section text
start:  mov ax, 1
        mov cx, 1
.next:  mul cx
        push ax
        push cx
        call print_u16
        call space
        pop cx
        pop ax
        inc cx
        cmp cx, 9
        jne .next
        call newline
        mov ax, -1234
        push ax
        call print_s16
        call space
        pop ax
        cwd
        mov bx, 170
        idiv bx
        push dx
        call print_s16
        call space
        pop ax
        call print_s16
        call space
        mov dx, 1               ; 100000 = 0x186a0 in dx:ax
        mov ax, 0x86a0
        mov bx, 7
        div bx
        push dx
        call print_u16
        call space
        pop ax
        call print_u16
        call newline
        mov ax, 65535
        call print_u16
        call newline
        mov ax, 0x4c00
        int 0x21

; ax printed as a signed number.
print_s16:
        test ax, ax
        jns print_u16
        push ax
        mov dl, '-'
        mov ah, 2
        int 0x21
        pop ax
        neg ax
; ax printed as an unsigned number: digits pushed low first, popped high first.
print_u16:
        mov bx, 10
        xor cx, cx
.digit: xor dx, dx
        div bx
        push dx
        inc cx
        or ax, ax
        jnz .digit
.out:   pop dx
        add dl, '0'
        mov ah, 2
        int 0x21
        loop .out
        ret

space:  mov dl, ' '
        mov ah, 2
        int 0x21
        ret

newline:
        mov dl, 13
        mov ah, 2
        int 0x21
        mov dl, 10
        int 0x21
        ret

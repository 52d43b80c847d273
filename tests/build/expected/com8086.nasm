; The com8086 example written for nasm, modules in link order, to check the
; image's bytes with another assembler: main, strings, then the two helper
; modules that the filter pass keeps (beep is dropped).
        bits 16
        org 0x100
start:  mov si, banner
        call print_str
        mov si, ends_at
        call print_str
        mov ax, _end
        call print_hex
        call print_crlf
        mov ax, 0x4c00
        int 0x21

print_char:
        push ax
        push dx
        mov dl, al
        mov ah, 2
        int 0x21
        pop dx
        pop ax
        ret
print_str:
        push ax
.next:  lodsb
        or al, al
        jz .done
        call print_char
        jmp near .next
.done:  pop ax
        ret
print_crlf:
        push ax
        mov al, 13
        call print_char
        mov al, 10
        call print_char
        pop ax
        ret

print_hex:
        push ax
        push bx
        push cx
        mov bx, ax
        mov cx, 4
.digit: push cx
        mov cl, 4
        rol bx, cl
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

        align 2, db 0           ; data starts at the next multiple of 2
banner: db "Hello from the 8086!", 13, 10, 0
ends_at:
        db "This program ends at 0x", 0
_end    equ (($ - $$ + 1) & ~1) + 0x100     ; bss starts aligned to 2, and is empty

; Sieve of Eratosthenes below LIMIT over a byte table in bss, printing the
; primes and their count with DOS functions 02h and 09h.
LIMIT equ 200

section text
start:  mov di, flags            ; clear the table: bss is not cleared for us
        mov cx, LIMIT
        xor al, al
        cld
        rep stosb
        mov si, 2
        xor bp, bp               ; primes found
.test:  mov al, [si+flags]
        test al, al
        jnz .skip
        inc bp
        mov ax, si
        call print_u16
        mov dl, ' '
        mov ah, 2
        int 0x21
        mov ax, si               ; strike out si*si, si*si+si, ...
        mul si
        mov bx, ax
        mov al, 1
.mark:  cmp bx, LIMIT
        jae .skip
        mov [bx+flags], al
        add bx, si
        jmp .mark
.skip:  inc si
        cmp si, LIMIT
        jb .test
        mov dx, count_msg
        mov ah, 9
        int 0x21
        mov ax, bp
        call print_u16
        mov dx, crlf
        mov ah, 9
        int 0x21
        mov ax, 0x4c00
        int 0x21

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

section data
count_msg: db 13, 10, "count: $"
crlf:   db 13, 10, "$"

section bss
flags:  resb LIMIT

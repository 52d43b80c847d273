; 80186 instructions at work: imul and push with values, shifts by counts,
; enter and leave around a recursive sum, pusha and popa, bound. Prints
; i*100/8 for i = 1..8, the powers of two to 1024 and 0x1234 rotated by 4,
; the sums 1..10 and 1..100, and two pushed values.
        cpu 186
section text
start:  mov si, 1
.eighths:
        imul ax, si, 100
        shr ax, 3
        call print_u16
        inc si
        cmp si, 9
        jb .eighths
        call newline
        mov ax, 1
        mov cx, 10
.powers:
        shl ax, STEP            ; a count the linker knows: 1
        call print_u16
        loop .powers
        mov ax, 0x1234
        rol ax, 4
        call print_u16
        call newline
        push 10
        call sum
        call print_u16
        push byte 100
        call sum
        call print_u16
        call newline
        push byte -2
        pop ax
        call print_u16
        push 1000
        pop ax
        call print_u16
        mov si, 7
        bound si, [limits]      ; in 0..9: no interrupt
        imul ax, si, -3
        neg ax
        call print_u16
        call newline
        mov ax, 0x4c00
        int 0x21

; sum(n) = n + sum(n-1) in ax, the local word at [bp-2] holding n; removes n.
sum:    enter 2, 0
        mov ax, [bp+4]
        mov [bp-2], ax
        or ax, ax
        jz .done
        dec ax
        push ax
        call sum
        add ax, [bp-2]
.done:  leave
        ret 2

; ax in decimal and a blank; keeps every register.
print_u16:
        pusha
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
        mov dl, ' '
        int 0x21
        popa
        ret

newline:
        mov dl, 13
        mov ah, 2
        int 0x21
        mov dl, 10
        int 0x21
        ret

section data
limits: dw 0, 9
STEP    equ 1

; Recursion through the stack: arguments read at [bp+4] and above. Prints
; fib(0) to fib(20) computed naively, then the moves of the towers of Hanoi.
section text
start:  xor si, si
.fib:   push si
        call fib
        add sp, 2
        call print_u16
        mov dl, ' '
        mov ah, 2
        int 0x21
        inc si
        cmp si, 21
        jb .fib
        call newline
        mov ax, 'B'              ; hanoi(4, 'A', 'C', 'B'): via, to, from, n
        push ax
        mov ax, 'C'
        push ax
        mov ax, 'A'
        push ax
        mov ax, 4
        push ax
        call hanoi
        call newline
        mov ax, 0x4c00
        int 0x21

; fib(n) in ax; the caller removes n.
fib:    push bp
        mov bp, sp
        mov ax, [bp+4]
        cmp ax, 2
        jb .done
        dec ax
        push ax
        call fib
        add sp, 2
        push ax
        mov ax, [bp+4]
        sub ax, 2
        push ax
        call fib
        add sp, 2
        pop cx
        add ax, cx
.done:  pop bp
        ret

; hanoi(n, from, to, via) prints each move as "from>to"; removes its arguments.
hanoi:  push bp
        mov bp, sp
        mov ax, [bp+4]
        or ax, ax
        jz .done
        dec ax
        push word [bp+8]         ; hanoi(n-1, from, via, to)
        push word [bp+10]
        push word [bp+6]
        push ax
        call hanoi
        mov dl, [bp+6]
        mov ah, 2
        int 0x21
        mov dl, '>'
        int 0x21
        mov dl, [bp+8]
        int 0x21
        mov dl, ' '
        int 0x21
        mov ax, [bp+4]           ; hanoi(n-1, via, to, from)
        dec ax
        push word [bp+6]
        push word [bp+8]
        push word [bp+10]
        push ax
        call hanoi
.done:  pop bp
        ret 8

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

newline:
        mov dl, 13
        mov ah, 2
        int 0x21
        mov dl, 10
        int 0x21
        ret

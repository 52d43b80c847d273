; A tiny bytecode machine dispatched through jump tables in memory: near
; jumps and calls through [bx+table], a far call through a pointer filled
; at run time, and hexadecimal output through xlat.
OP_PUSH equ 0
OP_ADD  equ 1
OP_MUL  equ 2
OP_HEX  equ 3
OP_END  equ 4

section text
start:  mov ax, print_hex
        mov [far_ptr], ax
        mov [far_ptr+2], cs
        mov si, program
.next:  lodsb
        xor ah, ah
        mov bx, ax
        shl bx, 1
        jmp [bx+dispatch]

op_push:
        lodsw
        push ax
        jmp next_op
op_add: pop ax
        pop dx
        add ax, dx
        push ax
        jmp next_op
op_mul: pop ax
        pop dx
        mul dx
        push ax
        jmp next_op
op_hex: pop ax
        push ax
        call far [far_ptr]
        mov bl, 2                    ; print through the call table too
        xor bh, bh
        call [bx+services]
next_op:
        jmp start.next
op_end: pop ax
        call newline
        mov ax, 0x4c00
        int 0x21

; ax as four hexadecimal digits; a far procedure.
print_hex:
        mov cx, 4
.digit: push cx
        mov cl, 4
        rol ax, cl
        push ax
        and al, 0x0f
        mov bx, hex_digits
        xlat
        mov dl, al
        mov ah, 2
        int 0x21
        pop ax
        pop cx
        loop .digit
        retf

space:  mov dl, ' '
        mov ah, 2
        int 0x21
        ret

newline:
        mov dx, crlf
        mov ah, 9
        int 0x21
        ret

section data
dispatch:
        dw op_push, op_add, op_mul, op_hex, op_end
services:
        dw newline, space
; (2 + 3) * 0x1234, shown; then + 0xedcc, shown; then 0xbeef shown.
program:
        db OP_PUSH
        dw 2
        db OP_PUSH
        dw 3
        db OP_ADD, OP_PUSH
        dw 0x1234
        db OP_MUL, OP_HEX, OP_PUSH
        dw 0xedcc
        db OP_ADD, OP_HEX, OP_PUSH
        dw 0xbeef
        db OP_HEX, OP_END
hex_digits:
        db "0123456789abcdef"
crlf:   db 13, 10, "$"

section bss
far_ptr: resw 2

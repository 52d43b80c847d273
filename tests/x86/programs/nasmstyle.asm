; A program in nasm's own style: segment overrides in the brackets, registers
; anywhere in the sum, size keywords on immediates, a conditional jump out of
; short reach, string instructions with prefixes. It sorts a table of words,
; prints it in hex through DOS, then copies a message with rep movsb.
        org 100h

start:  mov ax, cs
        mov es, ax
        ; Bubble sort of count words at table.
        mov dx, count-1
outer:  xor bx, bx
        mov cx, dx
inner:  mov ax, [table+bx]
        cmp ax, [bx+table+2]
        jbe noswap
        xchg ax, [cs:table+bx+2]
        mov [es:bx+table], ax
noswap: add bx, byte 2
        loop inner
        dec dx
        jnz outer
        ; Print each word in hex.
        mov si, table
        mov cx, count
print:  lodsw
        call hex16
        mov dl, ' '
        call putc
        loop print
        call crlf
        ; Copy the message with rep movsb and print it.
        mov si, message
        mov di, buffer
        mov cx, message_end-message
        cld
        rep es movsb
        mov byte [di], '$'
        mov dx, buffer
        mov ah, 9
        int 21h
        ; A jump past the padding below: 0F 8x near without a cpu line.
        cmp word [table], strict word 3
        je far_away
        mov dx, failed
        mov ah, 9
        int 21h
far_away_back:
        mov ax, 4c00h
        int 21h

hex16:  push cx
        mov cx, 4
digit:  rol ax, 4
        push ax
        and al, 0fh
        add al, '0'
        cmp al, '9'
        jbe put
        add al, byte 7
put:    mov dl, al
        call putc
        pop ax
        loop digit
        pop cx
        ret

putc:   push ax
        mov ah, 2
        int 21h
        pop ax
        ret

crlf:   mov dl, 13
        call putc
        mov dl, 10
        jmp putc

        times 200 db 90h
far_away:
        mov dx, reached
        mov ah, 9
        int 21h
        jmp near far_away_back

table:  dw 0x4d2, 3, 0xbeef, 0x100, 42, 0xffff, 7
count   equ 7
message: db 'sorted and copied', 13, 10
message_end:
reached: db 'reached', 13, 10, '$'
failed: db 'failed', 13, 10, '$'
buffer: times 32 db 0

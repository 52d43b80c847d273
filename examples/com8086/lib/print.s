; Text output through DOS: one character, a zero-ended text, a line end.

        section text
        global print_char
        global print_str
        global print_crlf

; al: the character. Keeps every register.
print_char:
        push ax
        push dx
        mov dl, al
        mov ah, 2               ; DOS: write the character in dl
        int 0x21
        pop dx
        pop ax
        ret

; si: the text. Leaves si after its zero byte.
print_str:
        push ax
.next:  lodsb
        or al, al
        jz .done
        call print_char
        jmp .next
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

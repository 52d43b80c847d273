; A bell through print_char. No module of the example calls it, so the
; linker's filter pass leaves it out of the image.

        section text
        global beep

beep:   push ax
        mov al, 7
        call print_char
        pop ax
        ret

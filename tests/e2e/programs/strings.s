; String handling on the 8080: length, reversal through the stack, upper
; case in place, and comparison, with texts in the data section.
        extern putc
        extern newline
        extern print_str
        extern print_dec

        section text
start:  lxi sp, stack_top
        lxi h, greeting
        call print_str
        call newline
        lxi h, greeting
        call strlen
        call print_dec
        call newline
        lxi h, greeting
        call reverse
        call newline
        lxi h, greeting
        call upper
        lxi h, greeting
        call print_str
        call newline
        lxi h, word_a
        lxi d, word_b
        call compare
        adi '='
        call putc
        lxi h, word_a
        lxi d, word_a
        call compare
        adi '='
        call putc
        lxi h, word_b
        lxi d, word_a
        call compare
        adi '='
        call putc
        call newline
        hlt

; hl = length of the text at hl
strlen: lxi d, 0
.loop:  mov a, m
        ora a
        jz .done
        inx d
        inx h
        jmp .loop
.done:  xchg
        ret

; prints the text at hl backwards: every character goes onto the stack first
reverse:
        lxi b, 0
.push:  mov a, m
        ora a
        jz .pop
        push psw
        inx b
        inx h
        jmp .push
.pop:   mov a, b
        ora c
        rz
        pop psw
        push b
        call putc
        pop b
        dcx b
        jmp .pop

; turns a..z of the text at hl into A..Z
upper:  mov a, m
        ora a
        rz
        cpi 'a'
        jc .keep
        cpi 'z' + 1
        jnc .keep
        sui 'a' - 'A'
        mov m, a
.keep:  inx h
        jmp upper

; a = -1, 0 or 1 as the text at hl is below, equal to or above the one at de
compare:
        ldax d
        cmp m
        jnz .differ
        ora a
        rz
        inx h
        inx d
        jmp compare
.differ:
        mvi a, 1
        rc
        mvi a, -1
        ret

        section data
greeting:
        db "Hello, 8080 world!", 0
word_a: db "apple", 0
word_b: db "apply", 0

        section bss
        resb 64
stack_top:

; Arithmetic on the 8080: factorials by 16-bit multiplication, decimal
; output by division, BCD sums with daa, borrows across bytes.
        extern putc
        extern newline
        extern print_dec
        extern print_hex16
        extern mul16
        extern div16

        section text
start:  lxi sp, stack_top
        lxi h, 1
        mvi c, 1
fact:   push b
        mov e, c
        mvi d, 0
        call mul16
        pop b
        push h
        push b
        call print_dec
        mvi a, ' '
        call putc
        pop b
        pop h
        inr c
        mov a, c
        cpi 9
        jnz fact
        call newline

; 0x1234 + 0x5678 in BCD is 6912
        mvi a, 0x34
        adi 0x78
        daa
        mov l, a
        mvi a, 0x12
        aci 0x56
        daa
        mov h, a
        call print_hex16
        call newline

; 12345 * 5 / 7 = 8817, remainder 6
        lxi h, 12345
        lxi d, 5
        call mul16
        lxi d, 7
        call div16
        push d
        call print_dec
        mvi a, ' '
        call putc
        pop h
        call print_dec
        call newline

; 1000 - 1001 borrows through both bytes
        lxi h, 1000
        lxi d, 1001
        mov a, l
        sub e
        mov l, a
        mov a, h
        sbb d
        mov h, a
        call print_hex16
        call newline

; a constant folded by the linker from labels
        lxi h, stack_top - stack
        call print_dec
        call newline
        hlt

        section bss
stack:  resb 64
stack_top:

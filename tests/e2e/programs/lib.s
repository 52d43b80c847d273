; Output and arithmetic helpers shared by the test programs: characters go to
; the second serial port of the machine (data port 0x13).
SIO_DATA equ 0x13

        global putc
        global newline
        global print_str
        global print_dec
        global print_hex8
        global print_hex16
        global mul16
        global div16

        section text
; a: the character to send
putc:   out SIO_DATA
        ret

newline:
        mvi a, 10
        jmp putc

; hl: address of a text ending in a zero byte
print_str:
        mov a, m
        ora a
        rz
        call putc
        inx h
        jmp print_str

; hl = hl * de (low 16 bits); bc is used
mul16:  mov b, h
        mov c, l
        lxi h, 0
        mvi a, 16
.loop:  dad h
        xchg
        dad h
        xchg
        jnc .skip
        dad b
.skip:  dcr a
        jnz .loop
        ret

; hl = hl / de, de = hl % de (unsigned); bc is used
div16:  mov b, d
        mov c, e
        lxi d, 0
        mvi a, 16
        sta count
.loop:  dad h
        xchg
        jnc .zero
        dad h
        inx h
        jmp .cmp
.zero:  dad h
.cmp:   mov a, l
        sub c
        mov l, a
        mov a, h
        sbb b
        mov h, a
        jnc .fits
        dad b
        xchg
        jmp .next
.fits:  xchg
        inx h
.next:  lda count
        dcr a
        sta count
        jnz .loop
        ret

; hl: the number printed in decimal
print_dec:
        xra a
        sta digits
.div:   lxi d, 10
        call div16
        push d
        lda digits
        inr a
        sta digits
        mov a, h
        ora l
        jnz .div
.out:   pop d
        mov a, e
        adi '0'
        call putc
        lda digits
        dcr a
        sta digits
        jnz .out
        ret

; hl: printed as four hexadecimal digits
print_hex16:
        mov a, h
        call print_hex8
        mov a, l
; a: printed as two hexadecimal digits
print_hex8:
        push psw
        rrc
        rrc
        rrc
        rrc
        call hex_digit
        pop psw
hex_digit:
        ani 0x0f
        adi '0'
        cpi '9' + 1
        jc putc
        adi 7
        jmp putc

        section bss
count:  resb 1
digits: resb 1

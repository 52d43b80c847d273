; CP/M output helpers shared by the Z80 test programs: characters and texts
; through the BDOS (functions 2 and 9), numbers in decimal and hexadecimal.
; Every helper keeps bc, de, hl and ix.
BDOS    equ 5
CONOUT  equ 2           ; write the character in e
PRINT   equ 9           ; write the text at de up to a '$'

        global putc
        global puts
        global newline
        global print_dec
        global print_hex8
        global print_bin

        section text
; a: the character
putc:   push bc
        push de
        push hl
        ld e, a
        ld c, CONOUT
        call BDOS
        pop hl
        pop de
        pop bc
        ret

; de: a text ending in '$'
puts:   push bc
        push de
        push hl
        ld c, PRINT
        call BDOS
        pop hl
        pop de
        pop bc
        ret

newline:
        ld a, 13
        call putc
        ld a, 10
        jr putc

; hl: an unsigned number, printed in decimal without leading zeros. Each
; digit counts how often its power of ten can be taken away with sbc hl.
print_dec:
        push bc
        push de
        push hl
        push ix
        ld ix, powers
        ld b, 5
        ld c, 0                 ; bit 0: a digit has been printed
.digit: ld e, (ix+0)
        ld d, (ix+1)
        ld a, '0' - 1
.count: inc a
        or a                    ; no borrow into the first subtraction
        sbc hl, de
        jr nc, .count
        add hl, de
        cp '0'
        jr nz, .print
        bit 0, c
        jr nz, .print
        ld a, b                 ; the last digit is printed even when 0
        cp 1
        jr nz, .skip
        ld a, '0'
.print: call putc
        set 0, c
.skip:  inc ix
        inc ix
        djnz .digit
        pop ix
        pop hl
        pop de
        pop bc
        ret

; a: printed as two hexadecimal digits
print_hex8:
        push af
        rrca
        rrca
        rrca
        rrca
        call .nibble
        pop af
.nibble:
        and 0x0f
        add a, '0'
        cp '9' + 1
        jr c, .out
        add a, 'a' - '9' - 1
.out:   jp putc

; c: printed as eight binary digits, bit 7 first
print_bin:
        push bc
        ld b, 8
.bit:   ld a, '0'
        bit 7, c
        jr z, .zero
        inc a
.zero:  call putc
        rlc c
        djnz .bit
        pop bc
        ret

        section data
powers: dw 10000, 1000, 100, 10, 1

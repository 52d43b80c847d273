; 16-bit arithmetic: sbc hl with and without borrow, adc hl across the
; carry, neg, a multiplication by shift and add, a division by subtraction,
; and the second register set holding a value across the work.
        section text
start:  ld hl, 1000
        ld de, 1
        or a
        sbc hl, de
        call print_dec          ; 999
        call newline

        ld hl, 50000
        ld de, 30000
        or a
        sbc hl, de
        call print_dec          ; 20000
        call newline

        ld hl, 100
        ld de, 200
        or a
        sbc hl, de
        ld a, 'c'
        jr c, .borrow
        ld a, '-'
.borrow:
        call putc
        ld a, ' '
        call putc
        call print_dec          ; 65436
        call newline

        ld hl, 0xffff           ; adc: 0xffff + 1 carries, 0 + 0 + carry = 1
        ld de, 1
        or a
        adc hl, de
        ld hl, 0
        ld de, 0
        adc hl, de
        call print_dec
        call newline

        ld a, 5
        neg
        ld l, a
        ld h, 0
        call print_dec          ; 251
        call newline
        ld a, 0x80
        neg
        call print_hex8         ; 80
        call newline

        ld bc, 4242             ; kept in the second set
        exx
        ld hl, 123              ; hl = 123 * 45 by shift and add
        ld de, 45
        call multiply
        call print_dec          ; 5535
        call newline
        ld de, 7                ; 5535 / 7 = 790 rest 5
        call divide
        call print_dec
        ld a, ' '
        call putc
        ex de, hl
        call print_dec
        call newline
        exx
        ld h, b
        ld l, c
        call print_dec          ; 4242
        call newline
        ex af, af'
        jp 0

; hl = hl * de (low 16 bits)
multiply:
        ld b, h
        ld c, l
        ld hl, 0
        ld a, 16
.loop:  add hl, hl
        ex de, hl
        add hl, hl
        ex de, hl
        jr nc, .skip
        add hl, bc
.skip:  dec a
        jr nz, .loop
        ret

; hl = hl / de, de = the rest (unsigned), by repeated subtraction
divide: ld bc, 0
.loop:  or a
        sbc hl, de
        jr c, .done
        inc bc
        jr .loop
.done:  add hl, de
        ex de, hl
        ld h, b
        ld l, c
        ret

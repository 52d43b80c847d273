; A table of 4-byte records (code, count, price word) walked with ix; iy
; points at the best record so far. Prints each total, the sum and the best.
RECORD  equ 4           ; bytes in a record
COUNT   equ 4           ; records in the table

        section text
start:  ld ix, items
        ld iy, best
        ld b, COUNT
        ld hl, 0                ; the sum
.next:  push hl
        ld e, (ix+2)
        ld d, (ix+3)
        ld hl, 0
        ld a, (ix+1)
        or a
        jr z, .total
.mul:   add hl, de
        dec a
        jr nz, .mul
.total: ld a, (ix+0)
        call putc
        ld a, ':'
        call putc
        call print_dec
        call newline
        ld e, (iy+0)            ; a new best?
        ld d, (iy+1)
        push hl
        or a
        sbc hl, de
        pop hl
        jr c, .keep
        ld (iy+0), l
        ld (iy+1), h
        ld a, (ix+0)
        ld (iy+2), a
.keep:  ex de, hl
        pop hl
        add hl, de
        ld de, RECORD
        add ix, de
        djnz .next

        ld de, sum_text
        call puts
        call print_dec
        call newline
        ld de, best_text
        call puts
        ld a, (iy+2)
        call putc
        call newline
        jp 0

        section data
items:  db 'A', 3
        dw 250
        db 'B', 0
        dw 999
        db 'C', 7
        dw 1200
        db 'D', 2
        dw 9000
best:   dw 0
        db '?'
sum_text:  db "sum $"
best_text: db "best $"

; Block instructions: ldir copies a text, lddr shifts a buffer one place to
; the right inside itself, cpir finds a character, ldi and cpd step by hand.
        section text
start:  ld hl, source
        ld de, copy
        ld bc, source_end - source
        ldir
        ld de, copy
        call puts
        call newline

        ld hl, buf + 6          ; from the '$' backwards, one place up
        ld de, buf + 7
        ld bc, 7
        lddr
        ld a, '>'
        ld (buf), a
        ld de, buf
        call puts
        call newline

        ld hl, hay              ; where is the x?
        ld bc, hay_end - hay
        ld a, 'x'
        cpir
        jr nz, .none
        ld de, hay + 1          ; hl is one past the match
        or a
        sbc hl, de
        call print_dec
        call newline
.none:
        ld hl, hay              ; ldi until bc runs out: parity flag clear
        ld de, copy
        ld bc, 4
.copy:  ldi
        jp pe, .copy
        ld a, '$'
        ld (de), a
        ld de, copy
        call puts
        call newline

        ld hl, hay_end - 1      ; cpd from the end: the last 'h'
        ld bc, hay_end - hay
        ld a, 'h'
.back:  cpd
        jr z, .found
        jp pe, .back
.found: inc hl                  ; hl was stepped past the match
        ld de, hay
        or a
        sbc hl, de
        call print_dec
        call newline
        jp 0

        section data
source: db "Block moves work$"
source_end:
hay:    db "find the x here"
hay_end:
buf:    db "abcdef$", "$"
        section bss
copy:   resb 32

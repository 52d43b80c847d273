; Bit instructions: bit tests print a byte in binary, set and res build and
; clear a mask in a register, in memory and through ix; the shifts and
; rotates move it; djnz counts the set bits.
        section text
start:  ld c, 0b10110010
        call print_bin
        call newline

        ld c, 0                 ; set 0, 3 and 7, then clear 3
        set 0, c
        set 3, c
        set 7, c
        call print_bin
        call newline
        res 3, c
        call print_bin
        call newline

        ld hl, flags            ; memory through hl and through ix
        set 5, (hl)
        ld ix, flags - 1
        set 2, (ix+1)
        res 0, (ix+1)
        ld c, (hl)
        call print_bin
        call newline
        ld a, 'N'
        bit 5, (hl)
        jr z, .no
        ld a, 'Y'
.no:    call putc
        call newline

        ld c, 0b10010110        ; sra keeps the sign, srl brings in 0
        sra c
        call print_bin
        call newline
        srl c
        call print_bin
        call newline
        sla c
        call print_bin
        call newline
        sll c                   ; brings in a 1
        call print_bin
        call newline
        scf
        rr c                    ; the carry comes in at the top
        call print_bin
        call newline
        rlc c
        call print_bin
        call newline

        ld c, 0b01101101        ; count the set bits
        ld b, 8
        ld d, 0
.count: bit 0, c
        jr z, .clear
        inc d
.clear: rrc c
        djnz .count
        ld a, d
        call print_hex8
        call newline
        jp 0

        section data
flags:  db 0b00000001

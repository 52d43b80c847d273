; A CP/M program for the Z80: prints a greeting through the BDOS, counts
; down with djnz, and returns to CP/M.

BDOS    equ 5           ; the BDOS entry of every CP/M system
CONOUT  equ 2           ; function 2: write the character in e
PRINT   equ 9           ; function 9: write the text at de up to a '$'

        section text
start:  ld de, greeting
        ld c, PRINT
        call BDOS
        ld b, 3                 ; 3, 2, 1
.count: push bc                 ; the BDOS keeps no registers
        ld a, b
        add a, '0'
        ld e, a
        ld c, CONOUT
        call BDOS
        ld e, ' '
        ld c, CONOUT
        call BDOS
        pop bc
        djnz .count
        ld de, crlf
        ld c, PRINT
        call BDOS
        jp 0                    ; warm boot: back to the command prompt

        section data
greeting:
        db "Hello from the Z80!", 13, 10, "$"
crlf:   db 13, 10, "$"

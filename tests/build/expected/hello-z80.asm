; examples/hello-z80/hello.s for pasmo: the same bytes at 0x100.
BDOS    equ 5
CONOUT  equ 2
PRINT   equ 9

        org 100h
start:  ld de, greeting
        ld c, PRINT
        call BDOS
        ld b, 3
count:  push bc
        ld a, b
        add a, '0'
        ld e, a
        ld c, CONOUT
        call BDOS
        ld e, ' '
        ld c, CONOUT
        call BDOS
        pop bc
        djnz count
        ld de, crlf
        ld c, PRINT
        call BDOS
        jp 0
greeting:
        db "Hello from the Z80!", 13, 10, "$"
crlf:   db 13, 10, "$"

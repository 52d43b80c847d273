; Records of the Z80 assembler: values with a narrow range that only the
; linker knows (displacements, bit numbers, interrupt mode, ports, restart
; addresses) and relative jumps.
        section text
main:   ld a, (ix+DISP)
        ld (iy+DISP), 7
        set BIT, (ix+DISP)
        bit BIT, a
        im MODE
        rst RESTART
        in a, (PORT)
        out (PORT), a
        djnz main
        jr main
DISP    equ -3
BIT     equ 5
MODE    equ 1
RESTART equ 0x28
PORT    equ 0xfe

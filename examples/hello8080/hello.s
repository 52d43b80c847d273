; A CP/M program: prints a greeting through the BDOS and returns to CP/M.
; The command processor loads it at 0x100 and calls it there.

BDOS    equ 5           ; the BDOS entry of every CP/M system
PRINT   equ 9           ; function 9: print the text at DE up to a '$'

        section text
start:  mvi c, PRINT
        lxi d, greeting
        call BDOS
        jmp 0           ; warm boot: back to the command prompt

        section data
greeting:
        db "Hello from the 8080!", 13, 10, "$"

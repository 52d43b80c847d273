; Seed of the linker's fuzz target: org as the start, a gap, a page-aligned
; position, reservation regions above and below the code, and $$.
        org 0e000h
reset:  jmp main
        org 0e008h
        ret
        org ($+0ffh) & 0ff00h
main:   lxi h, var
        dw $ - $$
        org 8000h
var:    resb 2
        org 0e200h
        section data
        org 0e300h
tab:    db 1, 2
        dw $$

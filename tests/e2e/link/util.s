; Second module: show walks a text; its own local msg does not clash with
; the one of main.s, and its table points back at main's start.
        global show
        extern start

        section text
show:   mov a, m
        ora a
        rz
        inx h
        jmp show

        section data
msg:    db 0x55
table:  dw start, show, _end

; Entry of the program: prints the greeting of strings.s and its length,
; through the macros of cpm.inc. The length is a constant that only the
; linker knows: strings.s computes it from two positions.
        include "cpm.inc"
        include "cpm.inc"       ; a second time: the guard skips it

        section text
        global start
start:  print greeting
        print length_is
        mvi a, greeting_len
        call put_hex
        print crlf
        jmp 0                   ; warm boot: back to the command prompt

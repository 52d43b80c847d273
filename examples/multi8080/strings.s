; The texts of the program and put_hex, which writes A as two hex digits.
        include "cpm.inc"

        section text
        global put_hex
put_hex:
        push psw
        rrc
        rrc
        rrc
        rrc
        call .digit             ; the high four bits first
        pop psw
.digit: ani 0fh
        adi '0'
        cpi '9' + 1
        jc .put
        adi 'A' - '9' - 1
.put:   putc_a
        ret

        section data
        global greeting
        global greeting_len
        global length_is
        global crlf
greeting:
        db "Hello from two modules!", CR, LF, '$'
greeting_len equ $ - greeting - 3       ; without CR, LF and '$'
length_is:
        db "Its length is 0x$"
crlf:   db CR, LF, '$'

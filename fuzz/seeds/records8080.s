; Records of every kind the 8080 assembler writes: sections, reservations,
; repeats, constants, exports and expressions with every operator.
        global entry
        global table
SIZE    equ 10
later   equ 3
        section text
entry:  lxi h, table + SIZE * 2 - 1
        mvi a, (SIZE * 4) % 256
        rst entry + 2
        mvi b, SIZE / 3 % 2
        times 3 db 0x55
        jmp $ + 3
        section data
table:  dw entry, end - entry, __text_size__, _etext
        db "ab", 0
        section bss
buf:    resb 16
        resw 2
end:

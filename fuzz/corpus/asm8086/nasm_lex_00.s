;#KRELSYNTAX nasm
; nasm's lexical level: case, numbers, strings, labels and $.
[bits 16]
        cpu 8086
        org 100h
Start:  MOV AX, 'ab'
        mov bx, 0x1f + 1fh + $0f + 0h1f + 101b + 0b101 + 101y + 17o + 17q + 0o17 + 99d + 0d99 + 1_0
.loop   DEC BX
        jnz .loop
        INT 3
        int3
        mov dx, msg
..@tmp: dw .loop, $, $$
len     equ $ - msg
msg     db 'it', "is", `\x41\n\0`, 0
        dw 'abc', "d"
        dd 'abcde', Start
        times 3 dw $
        times 2 db 1, $-$$
Loop:   dw Loop, $abc
abc:    resb 2
[map all t.map]

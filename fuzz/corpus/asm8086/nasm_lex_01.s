;#KRELSYNTAX nasm
; kit words are names in nasm; brackets; errors must stop cleanly
rb: dw rb
macro   dw macro
if:     dw if
[global g]
g:      REP MOVSB
        ES MOV AL, [BX]
        LOCK INC BYTE [SI]
[extern e]
        use16
        incbin "1.inc", 1, 2
        times 4-($-$$) nop
        db 19h2
;#KRELFILE
abcdef

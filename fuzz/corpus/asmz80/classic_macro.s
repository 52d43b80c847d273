;#KRELSYNTAX classic
        DB 0,0
BASE:
LOOP    MACRO N,V
        LOCAL TOP
TOP:    LD B,N
        DJNZ TOP
        IF V GT 2
        EXITM
        ENDIF
        DB 'V&V',V
        ENDM
        MACRO PAIR, A1, A2
        DW A1&A2, %A1+1
        ENDM
        LOOP 3,1
        loop 4,5
        PAIR 1,2
        REPT 2
        IRP X,<1,<2,3>>
        DB X
        ENDM
        ENDM
        IRPC C,AB
        DB '&C'
        ENDM
        REPT BASE
        NOP
        ENDM

mov AX, 1
MOV ax, 1
Nop

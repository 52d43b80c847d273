ret 4
retf 4
ret far 4
retf far 4
ret 0xffff
ret -2
ret lbl
lbl: nop
int 3
int 1+2
int (9/3)
int 0
int 255

dec di
xchg ax
xchg bx
lds ax, [bx+si]
les di, [0x200]
lea si, [bx+4]
rcl ax, 1
rcr ax, 1
rol ax, 1
ror ax, 1
sal ax, 1
sar ax, 1

x:      dd 0x12345678, x, x+0x10000, -1
        dd SEG:x, (SEG+1):(x+2)
        resd 2
        rd 1
SEG     equ 0xf000

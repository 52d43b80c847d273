start:  db 1, 2
        ds 3
        ds 2, 0xff
        ds start+16-$, 'x'
        dd 0x12345678, start, 1:start
        resd 2
        rd 1

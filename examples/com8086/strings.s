; The texts of the program, each ended by a zero byte.

        section data
        global banner
        global ends_at
banner: db "Hello from the 8086!", 13, 10, 0
ends_at:
        db "This program ends at 0x", 0

; values the linker finishes: forward constants and labels in every field
        ld a, (ix+D)
        ld (iy-D), N
        bit B, (hl)
        set B, (ix+D)
        im M
        rst R
        in a, (P)
        out (P), a
        jr there
        djnz $-2
        jp nz, there
        ld hl, (there+2)
there:  ld (there), a
D equ 5
N equ 0x12
B equ 3
M equ 1
R equ 0x28
P equ 0xfe

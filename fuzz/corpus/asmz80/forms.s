nop
exx
daa
cpl
neg
ccf
scf
halt
di
ei
rlca
rla
rrca
rra
rld
rrd
reti
retn
ldi
ldir
ldd
lddr
cpi
cpir
cpd
cpdr
ini
inir
ind
indr
outi
otir
outd
otdr
ld b, c
ld a, a
ld h, l
ld e, a
ld a, 0x7f
ld c, -1
ld l, 255
ld d, (hl)
ld (hl), e
ld (hl), 0x42
ld a, (ix+5)
ld e, (iy-2)
ld h, (ix)
ld (ix+127), b
ld (iy-128), l
ld (ix+3), 0x99
ld (iy), 7
ld a, (bc)
ld a, (de)
ld a, (0x1234)
ld (bc), a
ld (de), a
ld (0x4321), a
ld a, i
ld a, r
ld i, a
ld r, a
ld ixh, a
ld b, ixl
ld iyl, iyh
ld ixh, 0x12
ld iyl, 3
ld bc, 0x1234
ld de, 1
ld hl, 0xffff
ld sp, 0x8000
ld ix, 0x2000
ld iy, -2
ld hl, (0x1234)
ld ix, (0x1234)
ld iy, (0x1234)
ld bc, (0x5678)
ld de, (0x5678)
ld sp, (0x5678)
ld (0x1234), hl
ld (0x1234), ix
ld (0x1234), iy
ld (0x9abc), bc
ld (0x9abc), de
ld (0x9abc), sp
ld sp, hl
ld sp, ix
ld sp, iy
push bc
push de
push hl
push af
push ix
push iy
pop bc
pop de
pop hl
pop af
pop ix
pop iy
ex af, af'
ex de, hl
ex (sp), hl
ex (sp), ix
ex (sp), iy
add a, b
add a, (hl)
add a, (ix+1)
add a, iyl
add a, 0x10
adc a, c
adc a, (iy-1)
adc a, 0xff
sub d
sub a, e
sub (hl)
sub (ix+2)
sub ixh
sub 1
sbc a, h
sbc a, (hl)
sbc a, 2
and l
and (iy+3)
and 0x0f
xor a
xor (hl)
xor 0x80
or b
or (ix)
or 0x01
cp a
cp (hl)
cp (iy+127)
cp 'A'
add b
cp a, 5
inc a
inc (hl)
inc (ix+4)
inc ixl
dec c
dec (hl)
dec (iy-4)
dec iyh
add hl, bc
add hl, de
add hl, hl
add hl, sp
add ix, bc
add ix, de
add ix, ix
add ix, sp
add iy, bc
add iy, iy
add iy, sp
adc hl, bc
adc hl, de
adc hl, hl
adc hl, sp
sbc hl, bc
sbc hl, de
sbc hl, hl
sbc hl, sp
inc bc
inc de
inc hl
inc sp
inc ix
inc iy
dec bc
dec de
dec hl
dec sp
dec ix
dec iy
im 0
im 1
im 2
rlc b
rlc (hl)
rlc (ix+1)
rrc c
rrc (iy-1)
rl d
rl (hl)
rr e
rr (ix)
sla h
sla (hl)
sra l
sra (iy+5)
sll a
sll (hl)
srl b
srl (ix-7)
bit 0, b
bit 7, a
bit 3, (hl)
bit 5, (ix+2)
bit 1, (iy-2)
set 0, c
set 6, (hl)
set 7, (iy+9)
res 2, d
res 4, (hl)
res 1, (ix)
jp 0x1234
jp nz, 0x1234
jp z, 0x1234
jp nc, 0x1234
jp c, 0x1234
jp po, 0x1234
jp pe, 0x1234
jp p, 0x1234
jp m, 0x1234
jp (hl)
jp (ix)
jp (iy)
call 0x1234
call nz, 0x1234
call z, 0x1234
call nc, 0x1234
call c, 0x1234
call po, 0x1234
call pe, 0x1234
call p, 0x1234
call m, 0x1234
ret
ret nz
ret z
ret nc
ret c
ret po
ret pe
ret p
ret m
rst 0x00
rst 0x08
rst 0x10
rst 0x18
rst 0x20
rst 0x28
rst 0x30
rst 0x38
jr $
jr $+2
jr nz, $
jr z, $+129
jr nc, $-126
jr c, $
djnz $
djnz $+5
in a, (0x10)
in a, (255)
in b, (c)
in a, (c)
in l, (c)
out (0x11), a
out (0), a
out (c), a
out (c), d
out (c), h

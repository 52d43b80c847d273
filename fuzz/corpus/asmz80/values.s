ld a, (5)
ld a, 5
ld a, (5)+1
ld a, (2)*(3)
ld a, ((5))
ld a, -(5)
ld hl, (0x10)+(0x20)
ld a, [5]
ld a, [hl]
ld [ix+2], a
ld a, (2+ix)
ld a, (ix+10-3)
ld a, (ix-0x80)
jp [hl]
ex [sp], hl
out [c], a
in a, [0x20]
cp 'a'
ld bc, 'AB'
jp $
ld (ix+1), $+1
nop
nop
jp $
jr $-3
here: djnz here
jr next
next: nop
ld hl, data
data: ld a, (data)
jr $+129
djnz $-126
jr nc, $+129
jr there
times 128 nop
there:
djnz $-127
ld ixh, ixl
ld iyl, a
add a, ixh
cp iyl
sll c
sll (ix+1)
jr x
ld a, x
ld (ix+5), 0x12

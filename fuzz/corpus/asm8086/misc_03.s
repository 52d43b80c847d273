shr byte [bp+2], cl
sal byte [bx+di], cl
rcl word [bp-1], 1
shl ax, (3-2)
ONE equ 1
shl ax, ONE

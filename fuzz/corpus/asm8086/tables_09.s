shl ax, 1
shr ax, 1
jo $
jno $
jb $
jnae $
jnb $
jae $
je $
jz $
jne $
jnz $

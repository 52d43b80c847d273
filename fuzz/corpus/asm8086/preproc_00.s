; include, conditionals, macros, h numbers and linked equ
macro PUT reg, v
  mov reg, v
%%x: jmp %%x
endm
if 1
  PUT al, 0dh
  PUT ax, [bx+si+0ah]
  mov dh, 0ch
else
  ! anything
endif
buf: resb 16
top equ buf + 16
  mov sp, top

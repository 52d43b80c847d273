; include, conditionals, macros, h numbers and linked equ
N equ 2
macro LOAD r, v
  mvi r, v
%%here: jmp %%here
endm
macro TWICE v
  LOAD b, v
  LOAD c, v + 1
endm
if N - 2
  db 1
elif N
  TWICE 0dh
  ifdef N
    db 1+2, 0FFh
  else
    db "skipped ! text
  endif
else
  db 3
endif
ifndef NOPE
msg: db "hi"
len equ $ - msg
  dw len * 2 + msg
endif
incbin "missing.bin", 0, 1

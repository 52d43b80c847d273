; include and incbin of the files after the marker lines (1.inc, 2.inc,
; 3.inc), with macros and conditionals in the source and in the files
include "1.inc"
start: OUT2 PORT, 'A'
ifdef DEBUG
  db "debug"
elif PORT - 1
  incbin "3.inc", 1, 2
else
  incbin "3.inc"
endif
msg: db 'Hi$', 0
  SHOW msg
ifndef NOPE
  include "2.inc"
endif

;#KRELFILE
PORT equ 2
macro OUT2 p, v
  mvi a, v
  out p
%%again: jnz %%again
endm
macro SHOW addr
  lxi d, addr
  mvi c, 9
  call 5
endm

;#KRELFILE
if 1
  SHOW start
  dw $ - start
endif

;#KRELFILE
ABCDEF

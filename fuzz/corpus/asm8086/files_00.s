; include and incbin of the files after the marker lines (1.inc, 2.inc,
; 3.inc), with macros and conditionals in the source and in the files
include "1.inc"
start: PRINT msg
ifdef DEBUG
  int 3
elif SIZE - 1
  incbin "3.inc", 2
else
  incbin "3.inc"
endif
  mov ax, 0x4c00
  int 0x21
msg: db 'Hello$'
ifndef NOPE
  include "2.inc"
endif

;#KRELFILE
SIZE equ 4
macro PRINT text
  mov dx, text
  mov ah, 9
  int 0x21
%%done: jmp word [bx+si]
endm

;#KRELFILE
if SIZE
  times SIZE db 0
  dw start, $ - start
endif

;#KRELFILE
0123456789

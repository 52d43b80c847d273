; include and incbin of the files after the marker lines (1.inc, 2.inc,
; 3.inc), with macros and conditionals in the source and in the files
include "1.inc"
start: LOADB b, 3
.count: push bc
  PUTC 'A'
  pop bc
  djnz .count
if COUNT - 2
  incbin "3.inc", 0, 4
elif COUNT
  incbin "3.inc"
else
  db "none"
endif
ifndef NOPE
  include "2.inc"
endif

;#KRELFILE
COUNT equ 3
macro LOADB r, v
  ld r, v
endm
macro PUTC ch
  ld e, ch
  ld c, 2
  call 5
endm

;#KRELFILE
ifdef COUNT
  db 'Hello$', 0
  jr $
endif

;#KRELFILE
WXYZ

;#KRELSYNTAX nasm
%imacro Im 1
db %1
%endmacro
im 1
IM 2
%macro cs 0
db 3
%endmacro
%ifmacro CS
db 0
%endif
%define x 1
%xdefine x x+1
db x
%assign neg -5
db neg, -neg
%if 'a' == 97
db 4
%endif
%macro reg 1
%ifidni %1, ax
db 0xa
%elifidn %1, bx
db 0xb
%else
db 0xc
%endif
%endmacro
reg AX
reg bx
reg BX
%assign i 0
%rep 3
  %assign j 0
  %rep 2
    db i*10+j
    %assign j j+1
  %endrep
  %assign i i+1
%endrep
%define N 3
times N db 0xee
%rep N-1
db 1
%endrep

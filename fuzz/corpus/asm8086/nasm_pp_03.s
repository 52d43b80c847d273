;#KRELSYNTAX nasm
%macro m 0
db 0xa0
%endmacro
%macro m 1
db 0xa1, %1
%endmacro
%macro m 2-3
db 0xa2, %0
%endmacro
m
m 5
m 1,2
m 1,2,3
%macro m 1
db 0xb1
%endmacro
m 7
%ifmacro m 1
db 1
%endif
%ifmacro m 4
db 2
%endif
%ifmacro m 2-5
db 3
%endif
%ifmacro m
db 4
%endif
%ifdef DD
db 5
%endif
%ifndef EE
db 6
%endif
x equ 1
%ifdef x
db 7
%endif

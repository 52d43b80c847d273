;#KRELSYNTAX nasm
%macro bytes 1-*
%rep %0
db %1
%rotate 1
%endrep
%endmacro
bytes 9,8,7
%macro back 1-*
%rep %0
%rotate -1
db %1
%endrep
%endmacro
back 1,2,3

;#KRELSYNTAX nasm
org 100h
db 1, 2
%assign pad 8-($-$$)
times pad db 0
%if $-$$ == 8
db 0xee
%else
db 0xdd
%endif
%ifn $-$$ == 9
db 0xcc
%endif

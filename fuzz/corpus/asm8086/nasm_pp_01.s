;#KRELSYNTAX nasm
%macro m 0
%endmacro
%ifidn a, a
db 1
%endif
%ifidn a ,a
db 0
%endif
%ifidni A, a
db 2
%endif
%ifnidn a, b
db 3
%endif
%ifempty
db 4
%endif
%ifnempty x
db 5
%endif
%ifnum 12
db 6
%endif
%ifstr 'x'
db 7
%endif
%ifid abc
db 8
%endif
%ifnid 12
db 9
%endif
%ifmacro m
db 10
%endif
%ifnmacro q
db 11
%endif

[org 0x100]
db 1
[section .data align=16]
d: dw d
[SECTION .text]
mov ax, d

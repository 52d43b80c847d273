db 1
section .n nobits start=0x100
x: resb 1
section .text
dw x

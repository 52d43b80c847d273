start: mvi a, 5
 lxi h, msg+2
 mov m, a
 rst 7
 add b
.x: jmp .x
 dw $-start, -2
 times 3 db 0
X equ 5
 dw X*2
 resw 3
 section bss
 global start
 extern far

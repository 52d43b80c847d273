; Records of the 8086 assembler: jumps and calls, data, repeats and bss.
        global main
        section text
main:   mov ax, msg
        mov bx, [count]
        call sub1
        jz short .done
        jmp .done
.done:  int 0x21
sub1:   add ax, count - msg
        loop sub1
        ret
        section data
msg:    db "hi", 13, 10, '$'
count:  dw 0x1234
        times 4 dw $
        section bss
        resb 32

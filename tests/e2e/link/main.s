; First module: the entry, a text in data and a counter in bss; it uses the
; exported show of util.s and the sizes that the linker defines.
        global start
        extern show

        section text
start:  lxi h, msg
        call show
        lxi d, count
        lxi b, __data_size__
.stop:  jmp .stop

        section data
msg:    db "hi", 0

        section bss
count:  resw 1

; A table sort on the 8080: sixteen-bit words in the data section sorted in
; place by insertion sort with unsigned compares, printed before and after.
        extern putc
        extern newline
        extern print_dec

        section text
start:  lxi sp, stack_top
        call show
        call sort
        call show
        hlt

; insertion sort of table[0..COUNT-1]
sort:   mvi a, 1
        sta i
.outer: lda i
        cpi COUNT
        rnc
        call addr           ; hl = &table[i]
        mov e, m
        inx h
        mov d, m            ; de = key
        lda i
        sta j
.inner: lda j
        ora a
        jz .place
        dcr a
        call addr           ; hl = &table[j-1]
        mov c, m
        inx h
        mov b, m            ; bc = table[j-1]
        ; stop when table[j-1] <= key, that is key - bc does not borrow
        mov a, e
        sub c
        mov a, d
        sbb b
        jnc .place
        inx h               ; hl = &table[j]
        mov m, c
        inx h
        mov m, b
        lda j
        dcr a
        sta j
        jmp .inner
.place: lda j
        call addr
        mov m, e
        inx h
        mov m, d
        lda i
        inr a
        sta i
        jmp .outer

; hl = table + 2 * a
addr:   mov l, a
        mvi h, 0
        dad h
        push d
        lxi d, table
        dad d
        pop d
        ret

show:   xra a
.next:  push psw
        call addr
        mov a, m
        inx h
        mov h, m
        mov l, a
        call print_dec
        mvi a, ' '
        call putc
        pop psw
        inr a
        cpi COUNT
        jnz .next
        jmp newline

        section data
table:  dw 500, 3, 65535, 42, 1000, 0, 42, 7, 32768, 12, 999, 1
table_end:
COUNT   equ 12

        section bss
i:      resb 1
j:      resb 1
        resb 32
stack_top:

; String instructions with repeat and segment prefixes: copy, upper-casing
; with lodsb/stosb, search, compare, fill, and a copy through another segment.
section text
start:  cld
        push ds
        pop es
        mov si, hello                ; buf = hello, then '$'
        mov di, buf
        mov cx, hello_end-hello
        rep movsb
        mov al, '$'
        stosb
        call print_buf
        mov si, buf                  ; upper-case buf in place
        mov di, buf
.up:    lodsb
        cmp al, '$'
        je .up_done
        cmp al, 'a'
        jb .store
        cmp al, 'z'
        ja .store
        sub al, 0x20
.store: stosb
        jmp .up
.up_done:
        call print_buf
        mov di, buf                  ; length of buf: scan for the '$'
        mov cx, 0xffff
        mov al, '$'
        repne scasb
        not cx
        dec cx
        mov al, cl
        call print_digits
        mov si, hello                ; first difference of hello and there
        mov di, there
        mov cx, hello_end-hello
        repe cmpsb
        mov ax, hello_end-hello
        sub ax, cx
        dec ax
        call print_digits
        mov di, buf                  ; buf = five words "*-", then '$'
        mov ax, '-*'
        mov cx, 5
        rep stosw
        mov al, '$'
        stosb
        call print_buf
        mov ax, ds                   ; hello to es:0 in a segment 4 KiB on
        add ax, 0x100
        mov es, ax
        mov si, hello
        xor di, di
        mov cx, hello_end-hello
        rep movsb
        xor si, si                   ; and back to buf with es:si reads
        mov di, buf
        mov cx, hello_end-hello
.back:  es lodsb
        mov [di], al
        inc di
        loop .back
        mov al, '$'
        mov [di], al
        call print_buf
        mov ax, 0x4c00
        int 0x21

print_buf:
        mov dx, buf
        mov ah, 9
        int 0x21
        mov dx, crlf
        int 0x21
        ret

; al (0..99) as two decimal digits and a line break.
print_digits:
        aam
        add ax, '00'
        push ax
        mov dl, ah
        mov ah, 2
        int 0x21
        pop dx
        mov ah, 2
        int 0x21
        mov dx, crlf
        mov ah, 9
        int 0x21
        ret

section data
hello:  db "hello, world"
hello_end:
there:  db "hello, there"
crlf:   db 13, 10, "$"

section bss
buf:    resb 64

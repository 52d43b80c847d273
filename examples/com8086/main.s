; Entry of the .COM program: DOS loads it at 0x100 and starts at its first
; byte, so this module must come first on the linker's command line.

        section text
        global start
start:  mov si, banner
        call print_str
        mov si, ends_at
        call print_str
        mov ax, _end            ; set by the linker: the end of the program
        call print_hex
        call print_crlf
        mov ax, 0x4c00          ; DOS: end the program with status 0
        int 0x21

in al, dx
in ax, dx
in al, 0x60
in ax, 0x60
in al, 255
out dx, al
out dx, ax
out 0x20, al
out 0x20, ax
PORT equ 5
in al, PORT
out PORT, al
in al, 255
push ax

xor al, 1
xor bx, 1
xor cl, dl
div bl
idiv cx
imul dl
mul bl
neg ax
not word bx
inc ax
inc di
dec ax

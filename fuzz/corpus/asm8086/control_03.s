loop short 3
top: nop
loop near top
je 127
je -128
je 128
je -129
loop 255
je fwd
resb 127
fwd: nop
nop
jz fwd
resb 128
fwd: nop
back: resb 126
jcxz back
back: resb 127
loopne back
back: resb 128
nop
  jnz short back

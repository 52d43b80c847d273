repne
repnz
rep movsb
repe cmpsb
repz scasw
repne scasb
repnz cmpsw
es lodsb
cs mov al, [bx]
ss mov [bp+2], ax
lock rep es movsb
adc al, 1

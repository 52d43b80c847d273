int 'A'
int 256

int 'A'
int -128

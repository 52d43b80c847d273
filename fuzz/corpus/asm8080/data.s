msg: db "hi", 0

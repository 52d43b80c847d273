start:  db 1, 2
        if $ - start > 3 == 0
          db 1 <= 2, 3 != 4
        elif later >= 2
          error "too far"
        else
          times 2 db 0
        endif
later:  dw later < start

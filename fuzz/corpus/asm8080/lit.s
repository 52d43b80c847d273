db 'AB', '\n', "a\tb"
;comment
	nop

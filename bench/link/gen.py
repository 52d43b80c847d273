#!/usr/bin/env python3
"""Generates a link of many 8080 modules with cross-module references.

Usage: gen.py DIR MODULES LINES_PER_MODULE
Module i exports f<i> and v<i>, calls the functions of two other modules,
reads their data, and has local loops, a data table and a bss buffer. Module
0 reaches every other module through the calls of i to i + 1, so all stay.
"""
import os
import sys

out_dir, modules, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(modules):
    nxt, far = (i + 1) % modules, (i * 7 + 3) % modules
    src = [
        '; generated module %d' % i,
        '        global f%d' % i,
        '        global v%d' % i,
        '        extern f%d' % nxt,
        '        extern v%d' % far,
        '        section text',
        'f%d:' % i,
    ]
    body = 0
    while len(src) < lines - 12:
        body += 1
        src += [
            '.l%d:    mvi b, %d' % (body, body % 200 + 1),
            '        lxi h, v%d + %d' % (far, body % 8),
            '        mov a, m',
            '        add b',
            '        sta buf%d + %d' % (i, body % 16),
            '        dcr b',
            '        jnz .l%d' % body,
            '        lxi d, table%d' % i,
            '        call f%d' % nxt,
            '        jz .l%d' % (body + 1),
        ]
    src += [
        '.l%d:    ret' % (body + 1),
        '        section data',
        'v%d:     db %d, %d, %d, %d' % (i, i % 256, (i + 1) % 256, (i + 2) % 256, (i + 3) % 256),
        '        dw f%d, v%d, table%d_end - table%d' % (nxt, far, i, i),
        'table%d: times 16 db 0x55' % i,
        'table%d_end:' % i,
        '        section bss',
        'buf%d:   resb 16' % i,
    ]
    with open(os.path.join(out_dir, 'm%04d.s' % i), 'w') as f:
        f.write('\n'.join(src) + '\n')

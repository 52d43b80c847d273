#!/usr/bin/env python3
"""Writes a large Z80 source: labels, local labels, constants, expressions,
data and every instruction group, LINES lines in all (default 200000). The
shape follows bench/asm8080/gen.py line for line, so that the two
assemblers read programs of the same kind."""
import random
import sys

lines_wanted = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
rng = random.Random(80)
regs = "bcdehla"
out = []
n = 0
while len(out) < lines_wanted:
    n += 1
    out.append(f"K{n} equ {rng.randint(0, 200)}")
    out.append(f"func{n}:")
    out.append(f".loop: ld a, (K{n}*2+1) % 256")
    for _ in range(10):
        r = rng.random()
        if r < 0.2:
            out.append(f"    ld {rng.choice(regs)}, {rng.choice(regs)}")
        elif r < 0.3:
            out.append(f"    ld {rng.choice(regs)}, (ix+{rng.randint(-128, 127)})")
        elif r < 0.45:
            out.append(f"    ld hl, table{n} + {rng.randint(0, 15)}")
        elif r < 0.55:
            out.append(f"    add a, {rng.choice(['b', 'c', '(hl)', '(iy+3)'])}")
        elif r < 0.6:
            out.append(f"    bit {rng.randint(0, 7)}, {rng.choice(regs)}")
        elif r < 0.7:
            out.append(f"    jr nz, .loop")
        elif r < 0.8:
            out.append(f"    call func{rng.randint(1, n)}")
        elif r < 0.9:
            out.append(f"    cp (K{n} + {rng.randint(0, 50)}) % 256 ; compare")
        else:
            out.append(f"    push {rng.choice(['bc', 'de', 'hl', 'af', 'ix'])}")
    out.append("    ret")
    out.append(f"table{n}: db \"entry {n}\", 0, {rng.randint(0, 255)}, .loop")
    out.append(f"    dw func{n}, $ - table{n}, K{n}")
    out.append("    times 4 db 0")
sys.stdout.write("\n".join(out[:lines_wanted]) + "\n")

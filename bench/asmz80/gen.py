#!/usr/bin/env python3
"""Writes a large Z80 source: labels, local labels, constants, expressions,
data and every instruction group, LINES lines in all (default 200000). The
shape is that of bench/asm8080/gen.py (both write through asm_source.py),
so that the two assemblers read programs of the same kind."""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import asm_source  # noqa: E402

regs = "bcdehla"


def instruction(rng, n):
    r = rng.random()
    if r < 0.2:
        return f"ld {rng.choice(regs)}, {rng.choice(regs)}"
    elif r < 0.3:
        return f"ld {rng.choice(regs)}, (ix+{rng.randint(-128, 127)})"
    elif r < 0.45:
        return f"ld hl, table{n} + {rng.randint(0, 15)}"
    elif r < 0.55:
        return f"add a, {rng.choice(['b', 'c', '(hl)', '(iy+3)'])}"
    elif r < 0.6:
        return f"bit {rng.randint(0, 7)}, {rng.choice(regs)}"
    elif r < 0.7:
        return "jr nz, .loop"
    elif r < 0.8:
        return f"call func{rng.randint(1, n)}"
    elif r < 0.9:
        return f"cp (K{n} + {rng.randint(0, 50)}) % 256 ; compare"
    else:
        return f"push {rng.choice(['bc', 'de', 'hl', 'af', 'ix'])}"


asm_source.write(80, lambda n: f"ld a, (K{n}*2+1) % 256", instruction)

#!/usr/bin/env python3
"""Writes a large 8080 source: labels, local labels, constants, expressions,
data and every instruction group, LINES lines in all (default 200000)."""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import asm_source  # noqa: E402

regs = "bcdehla"


def instruction(rng, n):
    r = rng.random()
    if r < 0.3:
        return f"mov {rng.choice(regs)}, {rng.choice(regs)}"
    elif r < 0.45:
        return f"lxi h, table{n} + {rng.randint(0, 15)}"
    elif r < 0.6:
        return f"add {rng.choice(regs + 'm')}"
    elif r < 0.7:
        return "jnz .loop"
    elif r < 0.8:
        return f"call func{rng.randint(1, n)}"
    elif r < 0.9:
        return f"cpi (K{n} + {rng.randint(0, 50)}) % 256 ; compare"
    else:
        return f"push {rng.choice(['b', 'd', 'h', 'psw'])}"


asm_source.write(8080, lambda n: f"mvi a, K{n}*2+1", instruction)

#!/usr/bin/env python3
"""Writes the Z80 source of gen.py's shape in the period's style, in the
forms that -syntax classic, pasmo and z80asm all read alike: upper case,
ORG 100H, EQU constants, plain labels for the local ones, DEFB, DEFW and
DEFS; LINES lines in all (default 20000: the image must fit in 64 KiB)."""
import io
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import asm_source  # noqa: E402

regs = "BCDEHLA"


def instruction(rng, n):
    r = rng.random()
    if r < 0.2:
        return f"LD {rng.choice(regs)},{rng.choice(regs)}"
    elif r < 0.3:
        d = rng.randint(-128, 127)
        return f"LD {rng.choice(regs)},(IX{d:+d})"
    elif r < 0.45:
        return f"LD HL,TABLE{n}+{rng.randint(0, 15)}"
    elif r < 0.55:
        return f"ADD A,{rng.choice(['B', 'C', '(HL)', '(IY+3)'])}"
    elif r < 0.6:
        return f"BIT {rng.randint(0, 7)},{rng.choice(regs)}"
    elif r < 0.7:
        return f"JR NZ,LOOP{n}"
    elif r < 0.8:
        return f"CALL FUNC{rng.randint(1, n)}"
    elif r < 0.9:
        return f"CP K{n}+{rng.randint(0, 50)}     ; compare"
    else:
        return f"PUSH {rng.choice(['BC', 'DE', 'HL', 'AF', 'IX'])}"


def period(text):
    """asm_source's lines in the period's spelling, up to the last whole
    function (a function cut short would name its table before it)."""
    lines, n = [], 0
    for line in text.splitlines():
        head, _, rest = line.partition(" ")
        if head.startswith("K") and rest.startswith("equ"):
            n = int(head[1:])
            line = f"{head}: EQU{rest[3:]}"
        elif head.startswith("func"):
            line = "FUNC" + head[4:]
        elif head == ".loop:":
            line = f"LOOP{n}: {rest}"
        elif head.startswith("table"):
            line = f"TABLE{n}: DEFB 'ENTRY {n}',0,{rest.split(', ')[2]},LOOP{n}-FUNC{n}"
        elif line.startswith("    dw"):
            line = f"    DEFW FUNC{n},$-TABLE{n},K{n}"
        elif line == "    times 4 db 0":
            line = "    DEFS 4,0"
        elif line == "    ret":
            line = "    RET"
        lines.append(line)
    while lines and lines[-1] != "    DEFS 4,0":
        lines.pop()
    return "\n".join(lines) + "\n"


if len(sys.argv) < 2:
    sys.argv.append("20000")
out, sys.stdout = sys.stdout, io.StringIO()
asm_source.write(80, lambda n: f"LD A,K{n}+1", instruction)
text, sys.stdout = sys.stdout.getvalue(), out
sys.stdout.write("    ORG 100H\n" + period(text))

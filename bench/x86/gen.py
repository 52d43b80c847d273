#!/usr/bin/env python3
"""Writes one large 8086 program twice: KIT.s for krelasm-8086 (LINES lines,
default 200000) and NASM.asm, its translation for nasm -f bin that makes the
same encoding choices. The instruction mix is the differential test's.
With "optimize" the translation leaves nasm its own choices (for nasm -Ox,
cpu 8086) and the program uses constants defined after their use, so that
it can be compared with krelasm-8086 -O; it assembles without -O as well.
With "nasm-syntax" the program is the one the kit reads as nasm's source
itself (krelasm-8086 -syntax nasm): its distances in dd are scaled so that
their products fit the linker's 32-bit values.
Usage: gen.py KIT.s NASM.asm [LINES [optimize|nasm-syntax]]"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "x86"))
import differential  # noqa: E402

kit_path, nasm_path = sys.argv[1], sys.argv[2]
lines = int(sys.argv[3]) if len(sys.argv) > 3 else 200000
optimize = len(sys.argv) > 4 and sys.argv[4] == "optimize"
differential.OPT = optimize
if len(sys.argv) > 4 and sys.argv[4] == "nasm-syntax":
    differential.SPREAD = "0x101"
instances, consts = differential.make_chunk(random.Random(8086), lines, padding=False)
tail = "".join("cst%d equ %d\n" % (i, v) for i, v in enumerate(consts))
with open(kit_path, "w") as kit:
    kit.write("".join("L%d: %s\n" % (i, src) for i, (src, _) in enumerate(instances)))
    kit.write(tail)
with open(nasm_path, "w") as nasm:
    nasm.write("%sbits 16\norg 0\n" % ("cpu 8086\n" if optimize else ""))
    for i, (_, translation) in enumerate(instances):
        nasm.write("L%d:\n" % i)
        nasm.write("".join("    %s\n" % line for line in translation))
    nasm.write("L%d:\n" % len(instances))
    nasm.write(tail)

"""The shape of the large generated sources of the assembler benches: per
function a constant, a label, a local label, ten instructions, a return and
data, LINES lines in all (the first argument, default 200000). Each
processor's gen.py gives the instructions."""
import random
import sys


def write(seed, loop, instruction):
    """Writes the source to stdout; loop(n) is the instruction of the local
    label of function n, instruction(rng, n) one of the ten that follow."""
    lines_wanted = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
    rng = random.Random(seed)
    out = []
    n = 0
    while len(out) < lines_wanted:
        n += 1
        out.append(f"K{n} equ {rng.randint(0, 200)}")
        out.append(f"func{n}:")
        out.append(f".loop: {loop(n)}")
        for _ in range(10):
            out.append(f"    {instruction(rng, n)}")
        out.append("    ret")
        out.append(f"table{n}: db \"entry {n}\", 0, {rng.randint(0, 255)}, .loop")
        out.append(f"    dw func{n}, $ - table{n}, K{n}")
        out.append("    times 4 db 0")
    sys.stdout.write("\n".join(out[:lines_wanted]) + "\n")

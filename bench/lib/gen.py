#!/usr/bin/env python3
"""Writes N independent 8080 library modules (m0000.s ...), each one global
routine with LINES lines of code and a string in data, and main.s, which
calls USED of them spread over the whole set."""
import sys

out, count, lines, used = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
for i in range(count):
    body = [f"        section text", f"        global f{i:04d}", f"f{i:04d}:"]
    for k in range(lines):
        body.append(f"        mvi a, {(i + k) % 256}" if k % 3 == 0 else
                    f"        lxi h, s{i:04d}+{k % 8}" if k % 3 == 1 else "        add m")
    body += ["        ret", "        section data", f's{i:04d}:  db "module {i}", 0']
    with open(f"{out}/m{i:04d}.s", "w") as f:
        f.write("\n".join(body) + "\n")
step = max(1, count // used)
calls = "\n".join(f"        call f{i * step:04d}" for i in range(used))
with open(f"{out}/main.s", "w") as f:
    f.write(f"        section text\n        global start\nstart:\n{calls}\n        hlt\n")

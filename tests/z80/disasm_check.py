#!/usr/bin/env python3
"""Reads the bytes of a Z80 case table back with an independent disassembler:
the bytes of every one-line case are laid one after the other from address 0,
and z80dasm must find each case's instruction, with the same operands, at
the place where the case begins.

Usage: disasm_check.py CASE_FILE [z80dasm]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from case_bytes import cases  # noqa: E402

# The disassembler's names where they differ from the kit's.
MNEMONICS = {"sli": "sll"}
# Arithmetic that may be written with or without its first operand a.
ALU = {"add", "adc", "sub", "sbc", "and", "xor", "or", "cp"}


def number(text):
    """The value of a number as either side writes it, or None."""
    text = text.strip()
    m = re.fullmatch(r"(-?)(0x[0-9a-f]+|0b[01]+|[0-9]+|[0-9][0-9a-f]*h|'.')", text)
    if not m:
        return None
    sign, body = -1 if m.group(1) else 1, m.group(2)
    if body.startswith("'"):
        v = ord(body[1])
    elif body.endswith("h") and not body.startswith("0x"):
        v = int(body[:-1], 16)
    elif body.startswith("0b"):
        v = int(body[2:], 2)
    elif body.startswith("0x"):
        v = int(body, 16)
    elif len(body) > 1 and body.startswith("0"):
        v = int(body, 8)
    else:
        v = int(body)
    return sign * v


def operand(text):
    if re.fullmatch(r"\s*'.'\s*", text):
        return ("value", ord(text.strip()[1]))
    text = text.strip().lower().replace("[", "(").replace("]", ")")
    m = re.fullmatch(r"\((ix|iy)\s*(?:([+-])\s*(.+))?\)", text)
    if m:
        d = number(m.group(3)) if m.group(3) else 0
        return (m.group(1), -d if m.group(2) == "-" else d)
    m = re.fullmatch(r"\$\s*(?:([+-])\s*(\d+))?", text)
    if m:
        k = int(m.group(2)) if m.group(2) else 0
        return ("$", -k if m.group(1) == "-" else k)
    m = re.fullmatch(r"\((.+)\)", text)
    if m and number(m.group(1)) is not None:
        return ("mem", number(m.group(1)) & 0xFFFF)
    v = number(text)
    if v is not None:
        return ("value", v)
    return text


def same(a, b):
    if isinstance(a, tuple) and isinstance(b, tuple) and a[0] == b[0] == "value":
        return (a[1] - b[1]) % (0x100 if max(a[1], b[1]) < 0x100 else 0x10000) == 0
    return a == b


def normal(text):
    # an (ix+d) shift, res or set that copies to a register comes as
    # `rlc (ix+5) & ld b,(ix+5)`: the kit writes `rlc (ix+5), b`
    m = re.fullmatch(r"(.*\S)\s*&\s*ld\s+(\w+)\s*,.*", text.strip())
    if m:
        text = "%s, %s" % (m.group(1), m.group(2))
    parts = text.strip().split(None, 1)
    mnemonic = MNEMONICS.get(parts[0].lower(), parts[0].lower())
    ops = [operand(o) for o in parts[1].split(",")] if len(parts) > 1 else []
    if mnemonic in ALU and len(ops) == 2 and ops[0] == "a":
        ops = ops[1:]
    return mnemonic, ops


def disassembly(z80dasm, image, work):
    """Address -> instruction text."""
    path = os.path.join(work, "image.bin")
    with open(path, "wb") as f:
        f.write(image)
    p = subprocess.run([z80dasm, "-a", "-g", "0", path], capture_output=True, text=True, check=True)
    found = {}
    for line in p.stdout.splitlines():
        m = re.match(r"\t(\S.*?)\t+(?:;(\S.*?)\t+)?;([0-9a-f]{4})$", line)
        if m:
            # undocumented forms come as defb with the instruction as comment
            found[int(m.group(3), 16)] = m.group(2) if m.group(1).startswith("defb") and m.group(2) \
                else m.group(1)
    return found


def main():
    case_file = sys.argv[1]
    z80dasm = sys.argv[2] if len(sys.argv) > 2 else "z80dasm"
    if not shutil.which(z80dasm):
        print("z80dasm is not installed")
        return 77
    table = cases(case_file)
    image, starts = b"", []
    for n, src, bs in table:
        starts.append(len(image))
        image += bs
    with tempfile.TemporaryDirectory() as work:
        found = disassembly(z80dasm, image, work)
    failures = 0
    for (n, src, bs), at in zip(table, starts):
        text = found.get(at)
        if text is None:
            print("%s:%d: %s: no instruction begins at 0x%04x" % (case_file, n, src, at))
            failures += 1
            continue
        want, got = normal(src), normal(text)
        if want[0] != got[0] or len(want[1]) != len(got[1]) or \
                not all(same(a, b) for a, b in zip(want[1], got[1])):
            print("%s:%d: %s: disassembled as %s" % (case_file, n, src, text))
            failures += 1
    print("%d cases read back, %d differ" % (len(table), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

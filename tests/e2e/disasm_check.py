#!/usr/bin/env python3
"""Checks the expected bytes of a case table of 8080 instruction forms against
an independent disassembler: the bytes of every one-line case are loaded at
0x100 one after the other, and the Altair simulator's disassembly must name
the case's instruction with the same operands at the same place.

Usage: disasm_check.py CASE_FILE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from case_bytes import cases  # noqa: E402

# Register pair names as the disassembler writes them.
PAIRS = {'bc': 'b', 'de': 'd', 'hl': 'h'}


def operands(text):
    """Operands as a list of register names and integers."""
    ops = []
    for op in filter(None, (o.strip() for o in text.split(','))):
        op = op.lower()
        if re.fullmatch(r'[0-9a-f]+h', op):
            ops.append(int(op[:-1], 16))
        elif re.fullmatch(r'0x[0-9a-f]+|[0-9]+', op):
            ops.append(int(op, 0))
        else:
            ops.append(PAIRS.get(op, op))
    return ops


def normal(text):
    parts = text.strip().split(None, 1)
    mnemonic = parts[0].lower()
    ops = operands(parts[1]) if len(parts) > 1 else []
    if mnemonic == 'rst':  # the disassembler names the restart by address
        ops = [ops[0] * 8 if ops[0] < 8 else ops[0]]
    return mnemonic, ops


def main():
    case_file = sys.argv[1]
    if not shutil.which('altairz80'):
        print('altairz80 is not installed')
        return 77
    table = cases(case_file)
    work = tempfile.mkdtemp()
    try:
        image = b''.join(code for _, _, code in table)
        with open(os.path.join(work, 't.bin'), 'wb') as f:
            f.write(image)
        end = 0x100 + len(image) - 1
        with open(os.path.join(work, 'd.sim'), 'w') as f:
            f.write('set cpu 8080\nload t.bin 100\nexamine -m 100-%x\nquit\n' % end)
        sim = subprocess.run(['altairz80', 'd.sim'], cwd=work, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=60)
    finally:
        shutil.rmtree(work)
    listing = {}
    for line in sim.stdout.splitlines():
        m = re.match(r'\s*([0-9A-F]+):\s+(.*)', line)
        if m:
            listing[int(m.group(1), 16)] = m.group(2)
    failures = 0
    at = 0x100
    for n, src, code in table:
        got = listing.get(at)
        if got is None or normal(got) != normal(src):
            print('%s:%d: %s disassembles as %s' % (case_file, n, src, got))
            failures += 1
        at += len(code)
    print('%d forms checked, %d differ' % (len(table), failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

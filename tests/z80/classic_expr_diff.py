#!/usr/bin/env python3
"""Differential test of the classic syntax's expressions: random expressions
of 16-bit values, written as dw items, assembled and linked by the kit with
-syntax classic and by pasmo --nocase, compared byte for byte. Each source
holds every expression twice: once of numbers, which the assembler folds,
and once of labels defined after it (a label plus a number makes each
operand), which the linker computes.

The expressions keep to what both read alike: a prefix operator (unary
minus, NOT, HIGH, LOW) takes a parenthesized operand and stands in
parentheses itself, as pasmo reads those operators at other levels; binary
operators mix freely, their levels being the same in both.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

BINARY = ["+", "-", "*", "/", "mod", "%", "shl", "shr", "<<", ">>", "and", "&", "or", "|", "xor",
          "eq", "=", "ne", "!=", "lt", "<", "le", "<=", "gt", ">", "ge", ">="]
PREFIX = ["-", "not", "~", "high", "low"]
VALUES = [0, 1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF]


def number(v):
    return "0%Xh" % v if v > 9 else str(v)


def expression(rng, depth, leaf):
    """An expression and whether it divides by a value that may be 0."""
    if depth == 0 or rng.random() < 0.25:
        return leaf(rng.choice(VALUES) if rng.random() < 0.7 else rng.randrange(0x10000))
    if rng.random() < 0.2:
        return "(%s (%s))" % (rng.choice(PREFIX), expression(rng, depth - 1, leaf))
    op = rng.choice(BINARY)
    left = expression(rng, depth - 1, leaf)
    right = expression(rng, depth - 1, leaf)
    if op in ("/", "mod", "%"):
        right = "((%s) or 1)" % right  # never a division by zero
    text = "%s %s %s" % (left, op, right)
    return "(%s)" % text if rng.random() < 0.5 else text


def run(cmd, cwd):
    return subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--asm", required=True)
    ap.add_argument("--link", required=True)
    ap.add_argument("--seed", type=int, default=23)
    ap.add_argument("--items", type=int, default=400)
    args = ap.parse_args()
    if not shutil.which("pasmo"):
        print("pasmo not installed: skipped")
        return 77
    rng = random.Random(args.seed)
    folded = [expression(rng, 4, number) for _ in range(args.items)]
    # The labels' expressions: every number n is lab + (n - lab), with lab
    # the address after all the words.
    lab = 4 * args.items
    late_rng = random.Random(args.seed)
    late = [expression(late_rng, 4, lambda v: "(lab+%s)" % number((v - lab) & 0xFFFF))
            for _ in range(args.items)]
    lines = [" org 0"] + [" dw %s" % e for e in folded] + [" dw %s" % e for e in late] + ["lab:"]
    source = "\n".join(lines) + "\n"
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "t.s"), "w") as f:
            f.write(source)
        r = run(["pasmo", "--nocase", "t.s", "ref.bin"], tmp)
        if r.returncode != 0:
            print("pasmo refused the source:", r.stdout, r.stderr)
            return 1
        r = run([args.asm, "-syntax", "classic", "-o", "t.obj", "t.s"], tmp)
        if r.returncode != 0 or r.stderr:
            print("the kit's assembler:", r.stderr)
            return 1
        r = run([args.link, "-o", "t.bin", "t.obj"], tmp)
        if r.returncode != 0 or r.stderr:
            print("the kit's linker:", r.stderr)
            return 1
        ref = open(os.path.join(tmp, "ref.bin"), "rb").read()
        got = open(os.path.join(tmp, "t.bin"), "rb").read()
    bad = 0
    for i in range(2 * args.items):
        a, b = ref[2 * i:2 * i + 2], got[2 * i:2 * i + 2]
        if a != b:
            bad += 1
            if bad <= 10:
                print("line %i: pasmo %s, kit %s: %s" % (i + 2, a.hex(), b.hex(), lines[i + 1]))
    if len(ref) != len(got):
        print("image sizes differ: pasmo %i, kit %i" % (len(ref), len(got)))
        bad += 1
    print("%i expressions, %i differ" % (2 * args.items, bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Differential test of nasm's expressions under -syntax nasm: random
expressions of every operator over numbers, equ constants and distances of
labels (defined before and after the line, so that the linker computes them)
in db, dw and dd lines, assembled by nasm -f bin and by the kit, the images
compared byte for byte and the lines that warn compared too.

A line nasm refuses must be refused by the kit as well (each is tried alone).
A line the kit stops at while nasm takes it is allowed only with the kit's
stated limits (a value of the linker beyond 32 bits, <=> on one, a <=>
that gives less within ?:); they are
counted. So is the one known gap the other way: nasm stops at a divisor
that is 0 in its first pass, where a label not yet defined is unknown; the
linker stops only at a divisor that is 0 in its output pass.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

BINARY = ["+", "-", "*", "/", "//", "%", "%%", "<<", ">>", "<<<", ">>>", "&", "|", "^",
          "=", "==", "!=", "<>", "<", "<=", ">", ">=", "<=>", "&&", "||", "^^"]
UNARY = ["-", "+", "~", "!"]
LIMITS = ("link-time value exceeds 32 bits", "value beyond 32 bits in an expression computed by the linker",
          "`<=>' of a value the linker computes is not supported", "`<=>' giving less within `?:' is not supported")


def leaf(rng, linked):
    r = rng.random()
    if linked and r < 0.35:
        a, b = rng.sample(["a0", "a1", "b0", "b1", "b2"], 2)
        return "(%s-%s)" % (a, b)
    if r < 0.5:
        return str(rng.randint(0, 20))
    if r < 0.6:
        return rng.choice(["c1", "c2", "c3"])
    if r < 0.8:
        return "(1 << %d)" % rng.choice([15, 16, 31, 32, 33, 40, 62, 63])
    return str(rng.choice([255, 256, 65535, 65536, 0x7fffffff, 0xffffffff, 123456789]))


def expr(rng, depth, linked):
    if depth == 0 or rng.random() < 0.25:
        return leaf(rng, linked)
    r = rng.random()
    if r < 0.15:
        return rng.choice(UNARY) + expr(rng, depth - 1, linked)
    if r < 0.25:
        return "(%s ? %s : %s)" % (expr(rng, depth - 1, linked), expr(rng, depth - 1, linked),
                                   expr(rng, depth - 1, linked))
    text = "%s %s %s" % (expr(rng, depth - 1, linked), rng.choice(BINARY), expr(rng, depth - 1, linked))
    return "(%s)" % text if rng.random() < 0.5 else text


def program(lines):
    head = ["c1 equ 7", "c2 equ -3", "c3 equ 1 << 35", "a0: db 1", "a1: db 2, 3"]
    tail = ["b0: db 4", "b1: times 5 db 0", "b2:"]
    return head, tail


def run(cmd):
    return subprocess.run(cmd, capture_output=True, text=True)


def nasm_build(nasm, src, path):
    open(path, "w").write(src)
    r = run([nasm, "-f", "bin", path, "-o", path + ".bin"])
    return r, (open(path + ".bin", "rb").read() if r.returncode == 0 else None)


def kit_build(asm, link, src, path):
    open(path, "w").write(src)
    r = run([asm, "-syntax", "nasm", path, "-o", path + ".o"])
    if r.returncode != 0:
        return r.stderr, None
    l = run([link, "-align", "1", path + ".o", "-o", path + ".k"])
    if l.returncode != 0:
        return r.stderr + l.stderr, None
    return r.stderr + l.stderr, open(path + ".k", "rb").read()


def lines_of(text, what):
    """The line numbers of the messages of a kind in stderr (nasm's and the kit's)."""
    found = []
    for m in re.finditer(r"^[^:\n]+:(\d+)(?::\d+)?:? (\w+):", text, re.M):
        if m.group(2) == what:
            found.append(int(m.group(1)))
    return sorted(found)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--asm", required=True)
    ap.add_argument("--link", required=True)
    ap.add_argument("--nasm", default="nasm")
    ap.add_argument("--seed", type=int, default=22)
    ap.add_argument("--programs", type=int, default=40)
    ap.add_argument("--lines", type=int, default=60)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    failures = 0
    compared = refused = limited = gaps = 0
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "t.asm")
        for n in range(args.programs):
            head, tail = program(None)
            body = []
            for _ in range(args.lines):
                linked = rng.random() < 0.5
                body.append("%s %s" % (rng.choice(["db", "dw", "dd"]), expr(rng, rng.randint(1, 4), linked)))
            # The lines nasm refuses: each must stop the kit too.
            while True:
                src = "\n".join(head + body + tail) + "\n"
                r, image = nasm_build(args.nasm, src, path)
                if image is not None:
                    break
                bad = set(l - len(head) - 1 for l in lines_of(r.stderr, "error"))
                bad = {i for i in bad if 0 <= i < len(body)}
                if not bad:
                    print("nasm refuses the frame:", r.stderr, file=sys.stderr)
                    return 1
                for i in sorted(bad, reverse=True):
                    alone = "\n".join(head + [body[i]] + tail) + "\n"
                    ra, _ = nasm_build(args.nasm, alone, path)
                    if ra.returncode != 0:
                        err, kimage = kit_build(args.asm, args.link, alone, path)
                        refused += 1
                        if kimage is not None and "division by zero" in ra.stderr:
                            gaps += 1
                        elif kimage is not None:
                            failures += 1
                            print("FAIL: nasm refuses, the kit takes: %s\n  nasm: %s" % (body[i], ra.stderr.strip()))
                    del body[i]
            # The lines the kit stops at within its limit are left out.
            while True:
                src = "\n".join(head + body + tail) + "\n"
                err, kimage = kit_build(args.asm, args.link, src, path)
                if kimage is not None:
                    break
                last = err.strip().splitlines()[-1] if err.strip() else ""
                m = re.match(r"^[^:]+:(\d+)", last)
                i = int(m.group(1)) - len(head) - 1 if m else -1
                if not any(t in last for t in LIMITS) and 0 <= i < len(body):
                    # Lines left out move the labels after them: nasm may
                    # refuse this line now too.
                    rn, _ = nasm_build(args.nasm, src, path)
                    if rn.returncode != 0 and i + len(head) + 1 in lines_of(rn.stderr, "error"):
                        refused += 1
                        del body[i]
                        continue
                if not any(t in last for t in LIMITS) or not 0 <= i < len(body):
                    failures += 1
                    print("FAIL: the kit stops where nasm takes it: %s\n  %s" % (body[i] if 0 <= i < len(body) else "?", last))
                    break
                limited += 1
                del body[i]
            if kimage is None:
                continue
            src = "\n".join(head + body + tail) + "\n"
            r, image = nasm_build(args.nasm, src, path)
            compared += len(body)
            if image != kimage:
                failures += 1
                print("FAIL: images differ in program %d" % n)
                for i, line in enumerate(body):
                    one = "\n".join(head + [line] + tail) + "\n"
                    _, a = nasm_build(args.nasm, one, path)
                    _, b = kit_build(args.asm, args.link, one, path)
                    if a != b:
                        print("  %s\n    nasm %s\n    kit  %s" % (line, a.hex() if a else a, b.hex() if b else b))
                        break
                continue
            nw, kw = lines_of(r.stderr, "warning"), lines_of(err, "warning")
            if nw != kw:
                failures += 1
                print("FAIL: warnings differ in program %d: nasm lines %s, kit lines %s" % (n, nw, kw))
                for i in sorted(set(nw) ^ set(kw)):
                    print("  line %d: %s" % (i, (head + body + tail)[i - 1]))
    print("%d lines compared, %d refused by both, %d stopped by the kit's limits, %d divisions nasm refuses"
          " in its first pass, %d failures" % (compared, refused, limited, gaps, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

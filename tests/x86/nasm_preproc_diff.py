#!/usr/bin/env python3
"""nasm's preprocessor against nasm -f bin, over generated programs.

Each program mixes single-line macros (with and without parameters, %xdefine,
%undef), %assign, multi-line macros (ranges, defaults, greedy parameters,
%0, %rotate, overloads), %rep with %exitrep, the %if family and the string
directives, with values drawn at random, forward uses of $ left out. The
kit's image (krelasm-8086 -syntax nasm, krellink-bin -align 1) must equal
nasm's byte for byte; a program nasm refuses is drawn again.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

OPS = ["+", "-", "*", "&", "|", "^", "<<", ">>"]
CMPS = ["==", "!=", "<", "<=", ">", ">="]


class Gen:
    def __init__(self, rnd):
        self.r = rnd
        self.defines = []  # names of parameterless single-line macros with a numeric body
        self.funcs = []    # (name, parameter count)
        self.macros = []   # (name, min, max, greedy)
        self.n = 0
        self.in_call = False

    def fresh(self, stem):
        self.n += 1
        return "%s%d" % (stem, self.n)

    def atom(self, depth):
        r = self.r
        c = r.randrange(6)
        if c == 0 and self.defines:
            return r.choice(self.defines)
        if c == 1 and self.funcs and depth < 3 and not self.in_call:
            # (a macro is not expanded in its own arguments, in nasm: no calls there)
            name, k = r.choice(self.funcs)
            self.in_call = True
            args = ", ".join(self.expr(depth + 1) for _ in range(k))
            self.in_call = False
            return "%s(%s)" % (name, args)
        if c == 2 and depth < 3:
            op = r.choice(OPS)
            # Shifts by small counts: values stay within 32 bits, where the
            # kit's expressions and nasm's agree whatever the width.
            right = str(r.randrange(8)) if op in ("<<", ">>") else self.expr(depth + 1)
            return "(%s %s %s)" % (self.expr(depth + 1), op, right)
        return str(r.randrange(0, 40))

    def expr(self, depth=0):
        e = self.atom(depth)
        if self.r.random() < 0.3 and depth < 3:
            e = "%s %s %s" % (e, self.r.choice(OPS[:3]), self.atom(depth + 1))
        return e

    def byte(self):
        return "(%s) & 0xff" % self.expr()

    def cond(self):
        r = self.r
        c = r.randrange(7)
        if c == 0:
            return "%%if %s %s %s" % (self.expr(), r.choice(CMPS), self.expr())
        if c == 1:
            return "%%ifn %s" % self.expr()
        if c == 2:
            name = r.choice(self.defines + ["nodef%d" % r.randrange(3)])
            return "%%if%sdef %s" % (r.choice(["", "n"]), name)
        if c == 3:
            a, b = r.choice(["ax", "bx", "AX"]), r.choice(["ax", "bx", "BX"])
            return "%%if%s %s, %s" % (r.choice(["idn", "idni", "nidn", "nidni"]), a, b)
        if c == 4:
            return "%%if%s %s" % (r.choice(["num", "str", "id", "nnum", "nid"]),
                                  r.choice(["12", "'s'", "abc", "", "1x"]))
        if c == 5 and self.macros:
            return "%%if%smacro %s" % (r.choice(["", "n"]), r.choice(self.macros)[0])
        return "%%if%sempty %s" % (r.choice(["", "n"]), r.choice(["", "x"]))

    # A branch or a %rep body may not be read: what it defines is forgotten
    # after it, and what it undefines is taken as gone.
    def snapshot(self):
        return (list(self.defines), list(self.funcs))

    def inner(self, depth, out, before, gone):
        self.block(depth, out)
        gone.update(set(before[0]) - set(self.defines))
        self.defines = [d for d in before[0] if d not in gone]
        self.funcs = list(before[1])

    def block(self, depth, out):
        r = self.r
        for _ in range(r.randrange(1, 6)):
            c = r.randrange(10)
            if c == 0:
                name = self.fresh("d")
                kind = r.choice(["%define", "%xdefine", "%assign"])
                out.append("%s %s %s" % (kind, name, self.expr()))
                self.defines.append(name)
            elif c == 1:
                name = self.fresh("f")
                k = r.randrange(1, 3)
                ps = ["p%d" % i for i in range(k)]
                body = " + ".join("(%s)" % p for p in ps) + " + %d" % r.randrange(9)
                out.append("%%define %s(%s) %s" % (name, ", ".join(ps), body))
                self.funcs.append((name, k))
            elif c == 2 and self.defines:
                name = r.choice(self.defines)
                out.append("%%undef %s" % name)
                self.defines.remove(name)
            elif c == 3 and depth < 2:
                out.append("%%rep %d" % r.randrange(0, 4))
                before, gone = self.snapshot(), set()
                self.inner(depth + 1, out, before, gone)
                if r.random() < 0.3:
                    out.append("%%if %s > 10" % self.expr())
                    out.append("%exitrep")
                    out.append("%endif")
                out.append("%endrep")
            elif c == 4 and depth < 2:
                before, gone = self.snapshot(), set()
                out.append(self.cond())
                self.inner(depth + 1, out, before, gone)
                for _ in range(r.randrange(3)):
                    out.append(self.cond().replace("%if", "%elif", 1))
                    self.inner(depth + 1, out, before, gone)
                if r.random() < 0.5:
                    out.append("%else")
                    self.inner(depth + 1, out, before, gone)
                out.append("%endif")
                self.defines = [d for d in before[0] if d not in gone]
            elif c == 5 and self.macros:
                name, lo, hi, greedy = r.choice(self.macros)
                n = r.randrange(lo, hi + 1 + (2 if greedy else 0))
                out.append("%s %s" % (name, ", ".join(str(r.randrange(50)) for _ in range(n))))
            elif c == 6:
                s = "".join(r.choice("abcxyz") for _ in range(r.randrange(1, 6)))
                v = self.fresh("s")
                at = r.randrange(1, len(s) + 3)
                d = r.choice(["%%strlen %s '%s'" % (v, s), "%%substr %s '%s' %d,%d" % (v, s, at, r.choice([-1, 0, 1, 2, 3])),
                              "%%strcat %s '%s', '%s'" % (v, s, s[::-1])])
                out.append(d)
                out.append("db %s, 0" % v)
            else:
                out.append("db " + ", ".join(self.byte() for _ in range(r.randrange(1, 4))))

    def macro(self, out):
        r = self.r
        name = self.fresh("m")
        lo = r.randrange(0, 3)
        hi = lo + r.randrange(0, 3)
        greedy = r.random() < 0.2 and hi > 0
        defaults = [str(r.randrange(9)) for _ in range(hi - lo)] if r.random() < 0.7 else []
        counts = "%d" % lo + ("-%d" % hi if hi != lo else "") + ("+" if greedy else "")
        out.append("%%macro %s %s %s" % (name, counts, ", ".join(defaults)))
        out.append("db %0")
        if hi > 0:
            out.append("%%rep %%0")
            out.append("db %1")
            out.append("%%rotate %d" % r.choice([1, -1, 2]))
            out.append("%endrep")
            out.append("db %%{%d}" % r.randrange(1, hi + 1) if defaults or lo == hi else "db 0")
        out.append("%endmacro")
        # Only calls with enough arguments (defaults fill up to the maximum).
        self.macros.append((name, lo if defaults or lo == hi else hi, hi, greedy))

    def program(self):
        out = []
        for _ in range(self.r.randrange(0, 3)):
            self.macro(out)
        self.block(0, out)
        return "\n".join(out) + "\n"


def run(cmd, cwd):
    return subprocess.run(cmd, capture_output=True, text=True, cwd=cwd)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--asm", required=True)
    ap.add_argument("--link", required=True)
    ap.add_argument("--nasm", default="nasm")
    ap.add_argument("--seed", type=int, default=22)
    ap.add_argument("--programs", type=int, default=300)
    args = ap.parse_args()
    rnd = random.Random(args.seed)
    compared = 0
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(args.programs * 3):
            if compared == args.programs:
                break
            src = Gen(rnd).program()
            with open(os.path.join(tmp, "t.asm"), "w") as f:
                f.write(src)
            n = run([args.nasm, "-f", "bin", "-w-all", "t.asm", "-o", "n.bin"], tmp)
            if n.returncode != 0:
                continue
            k = run([args.asm, "-syntax", "nasm", "t.asm", "-o", "t.o"], tmp)
            if k.returncode == 0:
                k = run([args.link, "-align", "1", "t.o", "-o", "k.bin"], tmp)
            want = open(os.path.join(tmp, "n.bin"), "rb").read()
            got = open(os.path.join(tmp, "k.bin"), "rb").read() if k.returncode == 0 else None
            if got != want:
                print("program %d differs:\n%s" % (i, src), file=sys.stderr)
                print(k.stderr, file=sys.stderr)
                print("nasm: %s\nkit:  %s" % (want.hex(), got.hex() if got is not None else "-"), file=sys.stderr)
                return 1
            compared += 1
    if compared < args.programs // 2:
        print("only %d programs compared" % compared, file=sys.stderr)
        return 1
    print("%d programs equal nasm's images" % compared)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Differential test of the classic syntax's macros: random programs of
macros with parameters, LOCAL labels, REPT blocks (nested, with counts from
parameters), IF with EXITM, and macros that call macros, in names of mixed
letter case, assembled by krelasm-z80 -syntax classic and by pasmo --nocase,
compared byte for byte.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile


def mixed(rng, name):
    return "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in name)


class Gen:
    def __init__(self, rng):
        self.rng = rng
        self.macros = []  # (name, params)

    def value(self, params):
        """A value 0..100 of the parameters and numbers."""
        if params and self.rng.random() < 0.7:
            p = mixed(self.rng, self.rng.choice(params))
            return self.rng.choice([p, "%s+1" % p, "%s/2" % p, "%s-%s" % (p, p)])
        return str(self.rng.randint(0, 100))

    def body_line(self, params, locals_, depth):
        r = self.rng.random()
        if r < 0.25:
            return [" db %s" % self.value(params)]
        if r < 0.35:
            return [" dw %s*3" % self.value(params)]
        if r < 0.45:
            return [" ld %s,%s" % (self.rng.choice("abcdehl"), self.value(params))]
        if r < 0.55 and locals_:
            lab = mixed(self.rng, self.rng.choice(locals_))
            return [" %s %s" % (self.rng.choice(["jr", "jp", "djnz"]), lab)]
        if r < 0.65 and depth < 2:
            count = self.rng.choice(["0", "1", "2", "3"] + ["%s/40" % p for p in params])
            lines = [" rept %s" % count]
            for _ in range(self.rng.randint(1, 3)):
                lines += self.body_line(params, locals_, depth + 1)
            return lines + [" endm"]
        if r < 0.75 and params and depth == 0:
            p = mixed(self.rng, self.rng.choice(params))
            return [" if %s > %d" % (p, self.rng.randint(0, 100)), " exitm", " endif"]
        if r < 0.85 and self.macros and depth == 0:
            return [self.call()]
        return [" nop"]

    def call(self):
        name, params = self.rng.choice(self.macros)
        args = ", ".join(str(self.rng.randint(0, 100)) for _ in params)
        return " %s %s" % (mixed(self.rng, name), args)

    def macro(self, index):
        name = "mac%d" % index
        params = ["p%d%s" % (index, c) for c in "xyz"[: self.rng.randint(0, 3)]]
        locals_ = ["lp%d%s" % (index, c) for c in "ab"[: self.rng.randint(0, 2)]]
        head = ["%s macro %s" % (mixed(self.rng, name), ", ".join(mixed(self.rng, p) for p in params))]
        if self.rng.random() < 0.3:
            head = [" macro %s%s" % (mixed(self.rng, name), "".join(", " + p for p in params))]
        lines = list(head)
        if locals_:
            lines.append(" local %s" % ", ".join(locals_))
        items = [self.body_line(params, locals_, 0) for _ in range(self.rng.randint(1, 6))]
        # The labels stand between the statements and blocks, once each,
        # before any EXITM (a jump to one it skipped finds no label).
        for lab in locals_:
            exits = [i for i, item in enumerate(items) if " exitm" in item]
            at = self.rng.randint(0, exits[0] if exits else len(items))
            items.insert(at, ["%s: nop" % mixed(self.rng, lab)])
        for item in items:
            lines += item
        lines.append(" endm")
        self.macros.append((name, params))
        return lines

    def program(self):
        lines = []
        for i in range(self.rng.randint(1, 6)):
            lines += self.macro(i)
        for _ in range(self.rng.randint(1, 12)):
            if self.rng.random() < 0.2:
                lines += [" rept %d" % self.rng.randint(0, 3), self.call(), " endm"]
            else:
                lines.append(self.call())
        return "\n".join(lines) + "\n"


def run(cmd, cwd):
    return subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--asm", required=True)
    ap.add_argument("--link", required=True)
    ap.add_argument("--pasmo", default="pasmo")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--programs", type=int, default=300)
    args = ap.parse_args()
    if not shutil.which(args.pasmo):
        print("pasmo not installed: skipped")
        return 77
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory() as work:
        for n in range(args.programs):
            text = Gen(rng).program()
            with open(os.path.join(work, "t.asm"), "w") as f:
                f.write(text)
            ref = run([args.pasmo, "--nocase", "t.asm", "ref.bin"], work)
            if ref.returncode != 0:
                print("program %d: pasmo failed:\n%s%s" % (n, ref.stdout, ref.stderr))
                print(text)
                return 1
            kit = run([args.asm, "-syntax", "classic", "-o", "t.o", "t.asm"], work)
            if kit.returncode == 0:
                kit = run([args.link, "-align", "1", "-o", "kit.bin", "t.o"], work)
            if kit.returncode != 0:
                print("program %d: the kit failed:\n%s" % (n, kit.stderr))
                print(text)
                return 1
            with open(os.path.join(work, "ref.bin"), "rb") as f:
                want = f.read()
            with open(os.path.join(work, "kit.bin"), "rb") as f:
                got = f.read()
            if got != want:
                print("program %d: images differ\n pasmo %s\n kit   %s" % (n, want.hex(" "), got.hex(" ")))
                print(text)
                return 1
    print("%d programs match pasmo" % args.programs)
    return 0


if __name__ == "__main__":
    sys.exit(main())

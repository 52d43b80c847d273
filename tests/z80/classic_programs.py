#!/usr/bin/env python3
"""Differential test of -syntax classic on whole programs in the period's
style: one generated text is given unchanged to the kit (krelasm-z80 -syntax
classic, krellink-bin without options), to pasmo --nocase and, for the text
that z80asm reads the same, to z80asm; the images must agree byte for byte.

The instructions are the random instances of differential.py in pasmo's
spelling. Between them stand the period's other forms: words in any letter
case, every number form, the data directives with strings, constants (EQU,
DEFL set again), IF/ELSE, macros with LOCAL, REPT, IRP, and ORG forward
with a gap; labels are used before and after their definition.

Each chunk makes two programs: one with every form, checked against pasmo,
and one with the forms z80asm reads as pasmo does (labels with a colon, no
macros, no $ # & % numbers), checked against both. z80asm writes no gap for
an ORG forward, so its image is compared with the kit's without the gaps.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import differential  # noqa: E402

# The macros every program of all forms defines: a register load, a loop
# with a LOCAL label, a pair of bytes.
MACROS = """PUTR MACRO RG,VL
 LD RG,VL
 DB VL+1
 ENDM
WAIT MACRO CNT
 LOCAL LP
 LD B,CNT
LP: DJNZ LP
 ENDM
PAIR MACRO X1,X2
 DB X1,X2
 DW X2
 ENDM
"""
BASE = 0x100


def recase(rng, text, keep_names=False):
    """Each word outside quotes in upper, lower or mixed case; with
    keep_names, the generated names (L1, K2) and 0x numbers as they are."""
    out, quote, word = [], None, []

    def flush():
        if word:
            w = "".join(word)
            if keep_names and ((w[0] in "LKV" and w[1:].isdigit()) or w in differential.LATE or
                               w.lower().startswith("0x")):
                out.append(w)
                word.clear()
                return
            k = rng.randrange(4)
            out.append(w.upper() if k < 2 else w.lower() if k == 2 else
                       "".join(c.upper() if rng.randrange(2) else c.lower() for c in w))
            word.clear()

    for ch in text:
        if quote:
            out.append(ch)
            if ch == quote:
                quote = None
        elif ch in "'\"" and not (word and "".join(word).lower() == "af"):
            flush()
            quote = ch
            out.append(ch)
        elif ch.isalnum() or ch in "_$":
            word.append(ch)
        else:
            flush()
            out.append(ch)
    flush()
    return "".join(out)


class Period:
    """The forms between the instructions, in all forms or in the shared ones."""

    def __init__(self, rng, shared, macros):
        self.rng = rng
        self.shared = shared
        self.macros = macros and not shared
        self.consts = {}  # name -> value, defined before the point reached
        self.count = 0

    def number(self, v, later=False):
        """v (0..255 or a word) in one of the period's number forms; later:
        an operand after a comma, where & and % begin numbers too."""
        forms = ["dec", "hex", "bin", "q", "o", "d"]
        if not self.shared:
            forms += ["dollar", "hash", "cx", "lead0"]
            if later:
                forms += ["amp", "pct"]
        f = self.rng.choice(forms)
        if f == "dec":
            return "%d" % v
        if f == "hex":
            return "0%XH" % v
        if f == "bin":
            return "{:b}B".format(v)
        if f == "q":
            return "%oQ" % v
        if f == "o":
            return "%oO" % v
        if f == "d":
            return "%dD" % v
        if f == "dollar":
            return "$%X" % v
        if f == "hash":
            return "#%X" % v
        if f == "amp":
            return "&%X" % v
        if f == "cx":
            return "0x%X" % v
        if f == "pct":
            return "%{:b}".format(v)
        return "0%d" % v  # a leading 0 is decimal

    def byte(self, later=False):
        k = self.rng.randrange(6)
        if k == 0 and self.consts:
            name = self.rng.choice(sorted(self.consts))
            return "%s+%s" % (name, self.number(self.rng.randint(0, 20)))
        if k == 1:
            return "'%s'" % self.rng.choice("AZaz09!?#")
        return self.number(self.rng.randint(0, 255), later)

    def string(self):
        text = "".join(self.rng.choice("ABCxyz 019;,") for _ in range(self.rng.randint(1, 6)))
        if self.shared or self.rng.randrange(2):
            return '"%s"' % text
        return "'%s'" % text.replace("'", "''") if self.rng.randrange(3) else "'it''s'"

    def data(self, g):
        k = self.rng.randrange(6)
        if k == 0:
            items = [self.byte(i > 0) for i in range(self.rng.randint(1, 4))]
            return [" %s %s" % (self.rng.choice(["DB", "DEFB"]), ", ".join(items))]
        if k == 1:
            return [" DEFM %s" % self.string()]
        if k == 2 and not self.shared:
            items = [self.rng.choice([self.string(), self.byte(), '"O"+80H'])
                     for _ in range(self.rng.randint(1, 3))]
            return [" DB %s" % ", ".join(items)]
        if k == 3:
            items = [self.rng.choice([g.label(), "%s+%d" % (g.label(), self.rng.randint(1, 99)),
                                      self.number(self.rng.randint(0, 65535))])
                     for _ in range(self.rng.randint(1, 2))]
            return [" %s %s" % (self.rng.choice(["DW", "DEFW"]), ", ".join(items))]
        if k == 4:
            n = self.rng.randint(1, 3)
            return [" %s %d,%s" % (self.rng.choice(["DS", "DEFS"]), n, self.byte())]
        return [" DB %s" % self.byte()]

    def constant(self):
        self.count += 1
        name = "K%d" % self.count
        v = self.rng.randint(0, 255)
        self.consts[name] = v
        return ["%s%s EQU %s" % (name, ":" if self.shared else "", self.number(v))]

    def variable(self):
        self.count += 1
        name = "V%d" % self.count
        v = self.rng.randint(0, 200)
        return ["%s DEFL %s" % (name, self.number(v)), " DB %s" % name,
                "%s DEFL %s+%d" % (name, name, self.rng.randint(1, 50)), " DB %s" % name]

    def condition(self, g):
        if not self.consts:
            return self.data(g)
        name = self.rng.choice(sorted(self.consts))
        v = self.consts[name]
        limit = self.rng.randint(0, 255)
        if self.shared:
            cond = "%s %s %d" % (name, self.rng.choice(["<", ">", "=", "!="]), limit)
        else:
            cond = "%s %s %d" % (name, self.rng.choice(["LT", "GT", "EQ", "NE", "<", ">", "=", "LE", "GE"]),
                                 limit)
        lines = [" IF %s" % cond] + self.data(g)
        if self.rng.randrange(2):
            lines += [" ELSE"] + self.data(g)
        if self.rng.randrange(4) == 0:
            lines += [" IF %s AND 1" % name if not self.shared else " IF %s > %d" % (name, v - 1)]
            lines += self.data(g) + [" ENDIF"]
        return lines + [" ENDIF"]

    def macro(self, g):
        k = self.rng.randrange(5)
        if k == 0:
            return [" PUTR %s,%s" % (self.rng.choice("BCDEHLA"), self.number(self.rng.randint(0, 200)))]
        if k == 1:
            return [" WAIT %d" % self.rng.randint(1, 255)]
        if k == 2:
            return [" PAIR %s,%s" % (self.byte(), self.byte())]
        if k == 3:
            return [" REPT %d" % self.rng.randint(0, 3)] + self.data(g) + [" ENDM"]
        items = [self.number(self.rng.randint(0, 60)) for _ in range(self.rng.randint(1, 3))]
        return [" IRP X,%s" % ",".join(items), " DB X*2", " ENDM"]

    def item(self, g):
        kinds = [self.data, self.data, self.constant, self.condition]
        if not self.shared:
            kinds.append(self.variable)
        if self.macros:
            kinds += [self.macro, self.macro]
        f = self.rng.choice(kinds)
        return f(g) if f in (self.data, self.condition, self.macro) else f()


def make_program(rng, size, shared, macros):
    """The text and the gaps (label number, length) of one program."""
    g = differential.Gen(rng, size)
    funcs = [f for f, w in differential.GENERATORS for _ in range(w)]
    period = Period(rng, shared, macros)
    lines = [" ORG 100H"]
    if period.macros:
        lines += MACROS.splitlines()
    gaps = []
    for i in range(size):
        g.index = i
        while True:
            inst = rng.choice(funcs)(g)
            if not shared or inst.ref == inst.z80asm:
                break
        r = rng.randrange(40)
        if r == 0 and i > 0:
            # a gap: the label stands before the ORG, an instruction after it
            # (pasmo's image begins at its first byte, not at the first ORG)
            n = rng.randint(1, 3)
            gaps.append((i, n))
            lines += ["L%d:" % i, " ORG $+%d" % n, " NOP"]
            continue
        lines.append("L%d: %s" % (i, inst.ref))
        if r < 4:
            lines += period.item(g)
    lines += ["%s%s EQU %d" % (k, ":" if shared else "", v) for k, v in differential.LATE.items()]
    # z80asm compares names with their letter case: its text keeps them
    return "".join(recase(rng, line, shared) + "\n" for line in lines), gaps


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=300)
    if p.returncode != 0:
        raise RuntimeError("%s failed (%d):\n%s%s" % (cmd[0], p.returncode, p.stdout, p.stderr))
    return p


def symbols(path):
    """Label number -> address, from the kit's symbol file."""
    found = {}
    for line in open(path):
        parts = line.split()
        if len(parts) >= 2 and parts[1][:1] in "Ll" and parts[1][1:].isdigit():
            found[int(parts[1][1:])] = int(parts[0].lstrip("$"), 16)
    return found


def report(name, text, kit, ref, addresses):
    at = next((i for i in range(min(len(ref), len(kit))) if ref[i] != kit[i]), min(len(ref), len(kit)))
    n = max((i for i, a in addresses.items() if a - BASE <= at), default=0)
    lines = text.splitlines()
    first = next((k for k, line in enumerate(lines) if line.upper().startswith("L%d:" % n)), 0)
    sys.stderr.write("%s differs at 0x%04x (sizes %d, %d), after label L%d:\n%s\n  kit   %s\n  %-5s %s\n" % (
        name, BASE + at, len(kit), len(ref), n, "\n".join(lines[first:first + 6]),
        kit[at:at + 12].hex(" "), name, ref[at:at + 12].hex(" ")))


def check(args, work, text, gaps, shared):
    with open(os.path.join(work, "p.asm"), "w") as f:
        f.write(text)
    run([args.asm, "-syntax", "classic", "-o", "p.obj", "p.asm"], work)
    run([args.link, "-o", "kit.bin", "-sym", "kit.sym", "p.obj"], work)
    kit = open(os.path.join(work, "kit.bin"), "rb").read()
    addresses = symbols(os.path.join(work, "kit.sym"))
    run([args.pasmo, "--nocase", "p.asm", "pasmo.bin"], work)
    ref = open(os.path.join(work, "pasmo.bin"), "rb").read()
    if ref != kit:
        report("pasmo", text, kit, ref, addresses)
        return False
    if not shared:
        return True
    run([args.z80asm, "-o", "z80asm.bin", "p.asm"], work)
    ref = open(os.path.join(work, "z80asm.bin"), "rb").read()
    closed = bytearray(kit)
    for label, n in reversed(gaps):
        at = addresses[label] - BASE
        del closed[at:at + n]
    if ref != bytes(closed):
        report("z80asm", text, bytes(closed), ref, {})
        return False
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--asm", required=True)
    ap.add_argument("--link", required=True)
    ap.add_argument("--pasmo", default="pasmo")
    ap.add_argument("--z80asm", default="z80asm")
    ap.add_argument("--seed", type=int, default=23)
    ap.add_argument("--programs", type=int, default=20)
    ap.add_argument("--size", type=int, default=1500, help="instructions in each program")
    ap.add_argument("--no-macros", action="store_true", help="programs without macros, REPT and IRP")
    ap.add_argument("--keep", help="folder for the generated files (default: temporary)")
    args = ap.parse_args()
    for name in ("asm", "link", "pasmo", "z80asm"):
        path = getattr(args, name)
        if os.sep in path:
            setattr(args, name, os.path.abspath(path))
    for tool in (args.pasmo, args.z80asm):
        if not shutil.which(tool):
            print("%s is not installed" % tool)
            return 77
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory() as tmp:
        work = args.keep or tmp
        os.makedirs(work, exist_ok=True)
        for number in range(args.programs):
            shared = number % 2 == 1
            text, gaps = make_program(rng, args.size, shared, not args.no_macros)
            if not check(args, work, text, gaps, shared):
                sys.stderr.write("program %d, seed %d\n" % (number, args.seed))
                return 1
    print("%d programs of %d instructions match pasmo (and z80asm for those it reads)" % (
        args.programs, args.size))
    return 0


if __name__ == "__main__":
    sys.exit(main())

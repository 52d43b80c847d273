#!/usr/bin/env python3
"""Differential test of krelasm-z80: random instances of every instruction
form, assembled and linked by the kit and by two independent Z80 assemblers
(pasmo and z80asm), compared byte for byte.

Each instance is one kit source line with its translation for the other
assemblers: values the kit folds in its own way (octal, binary, parentheses
around a part of an immediate) are given to them as plain numbers. z80asm
mis-encodes the index halves in arithmetic and inc/dec, so for those forms its
translation spells the bytes of the published encoding out with db. Every
instance is labelled L<n> in all sources; the kit's symbol file maps a
difference back to its instance.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

R8 = ["b", "c", "d", "e", "h", "l", "a"]
R8_CODE = {"b": 0, "c": 1, "d": 2, "e": 3, "h": 4, "l": 5, "a": 7}
HALVES = {"ix": ["ixh", "ixl"], "iy": ["iyh", "iyl"]}
HALF_CODE = {"ixh": 4, "ixl": 5, "iyh": 4, "iyl": 5}
PREFIX = {"ix": 0xDD, "iy": 0xFD}
PAIRS = ["bc", "de", "hl", "sp"]
CONDS = ["nz", "z", "nc", "c", "po", "pe", "p", "m"]
JR_CONDS = ["nz", "z", "nc", "c"]
ALU = {"add": 0x80, "adc": 0x88, "sub": 0x90, "sbc": 0x98, "and": 0xA0, "xor": 0xA8,
       "or": 0xB0, "cp": 0xB8}
ROTATES = ["rlc", "rrc", "rl", "rr", "sla", "sra", "sll", "srl"]
SIMPLE = ["nop", "exx", "daa", "cpl", "neg", "ccf", "scf", "halt", "di", "ei", "rlca",
          "rla", "rrca", "rra", "rld", "rrd", "reti", "retn", "ldi", "ldir", "ldd",
          "lddr", "cpi", "cpir", "cpd", "cpdr", "ini", "inir", "ind", "indr", "outi",
          "otir", "outd", "otdr"]
# How far (in instances) a relative jump or a label difference reaches: at
# most four bytes an instance keeps them within a signed byte.
REACH = 25
# Constants defined after the instances, so the kit leaves them to the linker.
LATE = {"KBIT": 5, "KPORT": 0x40, "KDISP": 7}


class Instance:
    """A kit line, its pasmo line and its z80asm line."""

    def __init__(self, kit, ref=None, z80asm=None):
        self.kit = kit
        self.ref = ref if ref is not None else kit
        self.z80asm = z80asm if z80asm is not None else self.ref


class Gen:
    def __init__(self, rng, size):
        self.rng = rng
        self.size = size
        self.index = 0

    def pick(self, seq):
        return self.rng.choice(seq)

    def near_label(self):
        lo = max(0, self.index - REACH)
        hi = min(self.size - 1, self.index + REACH)
        return "L%d" % self.rng.randint(lo, hi)

    def label(self):
        return "L%d" % self.rng.randrange(self.size)

    def number(self, lo, hi):
        """(kit text, reference text) of a number."""
        v = self.rng.randint(lo, hi)
        if v < 0:
            return "%d" % v, "%d" % v
        style = self.rng.randrange(6)
        if style == 0:
            return "0x%x" % v, "0x%x" % v
        if style == 1:
            return "0x%X" % v, "0%Xh" % v
        if style == 2:
            return "0b{:b}".format(v), "%d" % v
        if style == 3 and v > 0:
            return "0%o" % v, "%d" % v  # the kit's octal
        return "%d" % v, "%d" % v

    def imm8(self):
        kind = self.rng.randrange(7)
        if kind == 0:
            c = self.pick("AZaz09!?#")
            return "'%s'" % c, "'%s'" % c
        if kind == 1:
            a, b = self.rng.randint(0, 9), self.rng.randint(0, 9)
            return "(%d+%d)*3" % (a, b), "%d" % ((a + b) * 3)
        if kind == 2:
            a, b = sorted([self.index, self.rng.randint(self.index, min(self.size - 1, self.index + REACH))])
            return "L%d-L%d" % (b, a), "L%d-L%d" % (b, a)
        return self.number(-128, 255)

    def imm16(self):
        kind = self.rng.randrange(7)
        if kind == 0:
            lab = self.label()
            return lab, lab
        if kind == 1:
            lab, n = self.label(), self.rng.randint(1, 300)
            return "%s+%d" % (lab, n), "%s+%d" % (lab, n)
        if kind == 2:
            a, b = self.label(), self.label()
            return "%s-%s" % (a, b), "%s-%s" % (a, b)
        if kind == 3:
            n = self.rng.randint(0, 50)
            return "$+%d" % n, "$+%d" % n
        return self.number(-32768, 65535)

    def address(self):
        k, r = self.imm16()
        return "(%s)" % k, "(%s)" % r

    def disp(self):
        """An index displacement: (kit text, reference text), '' for none."""
        kind = self.rng.randrange(6)
        if kind == 0:
            return "", ""
        if kind == 1:
            return ("+KDISP", "+KDISP") if self.rng.randrange(2) else ("-KDISP", "-KDISP")
        v = self.rng.randint(-128, 127)
        return ("+%d" % v, "+%d" % v) if v >= 0 else ("%d" % v, "%d" % v)

    def indexed(self):
        """(kit, pasmo, z80asm) of an (ix+d) operand."""
        reg = self.pick(["ix", "iy"])
        k, r = self.disp()
        z = r if r else "+0"
        if self.rng.randrange(4) == 0:
            return "[%s%s]" % (reg, k), "(%s%s)" % (reg, r), "(%s%s)" % (reg, z)
        return "(%s%s)" % (reg, k), "(%s%s)" % (reg, r), "(%s%s)" % (reg, z)


def hexbytes(bs):
    return "db " + ", ".join("0x%02x" % b for b in bs)


def loads8(g):
    form = g.rng.randrange(12)
    if form == 0:
        a, b = g.pick(R8), g.pick(R8)
        return Instance("ld %s, %s" % (a, b))
    if form == 1:
        k, r = g.imm8()
        reg = g.pick(R8)
        return Instance("ld %s, %s" % (reg, k), "ld %s, %s" % (reg, r))
    if form == 2:
        reg = g.pick(R8)
        return Instance("ld %s, (hl)" % reg)
    if form == 3:
        reg = g.pick(R8)
        return Instance("ld (hl), %s" % reg)
    if form == 4:
        k, r = g.imm8()
        return Instance("ld (hl), %s" % k, "ld (hl), %s" % r)
    if form == 5:
        reg = g.pick(R8)
        k, r, z = g.indexed()
        if g.rng.randrange(2):
            return Instance("ld %s, %s" % (reg, k), "ld %s, %s" % (reg, r), "ld %s, %s" % (reg, z))
        return Instance("ld %s, %s" % (k, reg), "ld %s, %s" % (r, reg), "ld %s, %s" % (z, reg))
    if form == 6:
        k, r, z = g.indexed()
        vk, vr = g.imm8()
        return Instance("ld %s, %s" % (k, vk), "ld %s, %s" % (r, vr), "ld %s, %s" % (z, vr))
    if form == 7:
        m = g.pick(["(bc)", "(de)"])
        return Instance("ld a, %s" % m) if g.rng.randrange(2) else Instance("ld %s, a" % m)
    if form == 8:
        k, r = g.address()
        return Instance("ld a, %s" % k, "ld a, %s" % r) if g.rng.randrange(2) else \
            Instance("ld %s, a" % k, "ld %s, a" % r)
    if form == 9:
        return Instance(g.pick(["ld a, i", "ld a, r", "ld i, a", "ld r, a"]))
    # the index halves, which z80asm gets wrong: spelled out for it
    idx = g.pick(["ix", "iy"])
    regs = ["b", "c", "d", "e", "a"] + HALVES[idx]
    code = dict(R8_CODE, **HALF_CODE)
    if form == 10:
        a, b = g.pick(HALVES[idx]), g.pick(regs)
        if g.rng.randrange(2):
            a, b = b, a
        return Instance("ld %s, %s" % (a, b), None, hexbytes([PREFIX[idx], 0x40 | code[a] << 3 | code[b]]))
    k, r = g.imm8()
    half = g.pick(HALVES[idx])
    return Instance("ld %s, %s" % (half, k), "ld %s, %s" % (half, r),
                    hexbytes([PREFIX[idx], 0x06 | code[half] << 3]) + ", " + r)


def loads16(g):
    form = g.rng.randrange(7)
    k, r = g.imm16()
    if form == 0:
        reg = g.pick(PAIRS + ["ix", "iy"])
        return Instance("ld %s, %s" % (reg, k), "ld %s, %s" % (reg, r))
    ak, ar = g.address()
    reg = g.pick(PAIRS + ["ix", "iy"])
    if form in (1, 2):
        return Instance("ld %s, %s" % (reg, ak), "ld %s, %s" % (reg, ar))
    if form in (3, 4):
        return Instance("ld %s, %s" % (ak, reg), "ld %s, %s" % (ar, reg))
    if form == 5:
        return Instance("ld sp, %s" % g.pick(["hl", "ix", "iy"]))
    return Instance("%s %s" % (g.pick(["push", "pop"]), g.pick(["bc", "de", "hl", "af", "ix", "iy"])))


def exchange(g):
    if g.rng.randrange(6) == 0:
        return Instance("ex [sp], hl", "ex (sp), hl")
    return Instance(g.pick(["ex af, af'", "ex de, hl", "ex (sp), hl", "ex (sp), ix", "ex (sp), iy"]))


def alu(g):
    m = g.pick(sorted(ALU))
    lead = "a, " if m in ("add", "adc", "sbc") or g.rng.randrange(3) == 0 else ""
    # the others write `a, ` only for add, adc and sbc
    zlead = "a, " if m in ("add", "adc", "sbc") else ""
    form = g.rng.randrange(5)
    if form == 0:
        reg = g.pick(R8)
        return Instance("%s %s%s" % (m, lead, reg), "%s %s%s" % (m, zlead, reg))
    if form == 1:
        return Instance("%s %s(hl)" % (m, lead), "%s %s(hl)" % (m, zlead))
    if form == 2:
        k, r, z = g.indexed()
        return Instance("%s %s%s" % (m, lead, k), "%s %s%s" % (m, zlead, r), "%s %s%s" % (m, zlead, z))
    if form == 3:
        k, r = g.imm8()
        return Instance("%s %s%s" % (m, lead, k), "%s %s%s" % (m, zlead, r))
    idx = g.pick(["ix", "iy"])
    half = g.pick(HALVES[idx])
    return Instance("%s %s%s" % (m, lead, half), "%s %s%s" % (m, zlead, half),
                    hexbytes([PREFIX[idx], ALU[m] | HALF_CODE[half]]))


def incdec(g):
    m = g.pick(["inc", "dec"])
    form = g.rng.randrange(5)
    if form == 0:
        return Instance("%s %s" % (m, g.pick(R8 + ["(hl)"])))
    if form == 1:
        k, r, z = g.indexed()
        return Instance("%s %s" % (m, k), "%s %s" % (m, r), "%s %s" % (m, z))
    if form in (2, 3):
        return Instance("%s %s" % (m, g.pick(PAIRS + ["ix", "iy"])))
    idx = g.pick(["ix", "iy"])
    half = g.pick(HALVES[idx])
    base = 0x04 if m == "inc" else 0x05
    return Instance("%s %s" % (m, half), None, hexbytes([PREFIX[idx], base | HALF_CODE[half] << 3]))


def arith16(g):
    form = g.rng.randrange(3)
    if form == 0:
        return Instance("add hl, %s" % g.pick(PAIRS))
    if form == 1:
        idx = g.pick(["ix", "iy"])
        return Instance("add %s, %s" % (idx, g.pick(["bc", "de", idx, "sp"])))
    return Instance("%s hl, %s" % (g.pick(["adc", "sbc"]), g.pick(PAIRS)))


def rotate(g):
    m = g.pick(ROTATES)
    zm = "sli" if m == "sll" else m
    form = g.rng.randrange(3)
    if form == 0:
        reg = g.pick(R8 + ["(hl)"])
        return Instance("%s %s" % (m, reg), None, "%s %s" % (zm, reg))
    k, r, z = g.indexed()
    return Instance("%s %s" % (m, k), "%s %s" % (m, r), "%s %s" % (zm, z))


def bits(g):
    m = g.pick(["bit", "set", "res"])
    if g.rng.randrange(6) == 0:
        nk = nr = "KBIT"
    else:
        n = g.rng.randint(0, 7)
        nk, nr = ("%d" % n, "%d" % n) if g.rng.randrange(2) else ("0b{:b}".format(n), "%d" % n)
    form = g.rng.randrange(3)
    if form == 0:
        reg = g.pick(R8 + ["(hl)"])
        return Instance("%s %s, %s" % (m, nk, reg), "%s %s, %s" % (m, nr, reg))
    k, r, z = g.indexed()
    return Instance("%s %s, %s" % (m, nk, k), "%s %s, %s" % (m, nr, r), "%s %s, %s" % (m, nr, z))


def jumps(g):
    form = g.rng.randrange(9)
    k, r = g.imm16()
    if form == 0:
        return Instance("jp %s" % k, "jp %s" % r)
    if form == 1:
        c = g.pick(CONDS)
        return Instance("jp %s, %s" % (c, k), "jp %s, %s" % (c, r))
    if form == 2:
        return Instance(g.pick(["jp (hl)", "jp (ix)", "jp (iy)"]))
    if form == 3:
        return Instance("call %s" % k, "call %s" % r)
    if form == 4:
        c = g.pick(CONDS)
        return Instance("call %s, %s" % (c, k), "call %s, %s" % (c, r))
    if form == 5:
        return Instance("ret" if g.rng.randrange(3) == 0 else "ret %s" % g.pick(CONDS))
    if form == 6:
        n = g.rng.randrange(8) * 8
        return Instance("rst 0x%02x" % n, "rst %d" % n)
    if form == 7:
        return Instance("im %d" % g.rng.randrange(3))
    return Instance(g.pick(SIMPLE))


def relative(g):
    target = g.near_label() if g.rng.randrange(4) else "$%+d" % g.rng.randint(-min(60, g.index), 60)
    form = g.rng.randrange(3)
    if form == 0:
        return Instance("jr %s" % target)
    if form == 1:
        return Instance("jr %s, %s" % (g.pick(JR_CONDS), target))
    return Instance("djnz %s" % target)


def ports(g):
    form = g.rng.randrange(4)
    if form == 0 or form == 1:
        if g.rng.randrange(5) == 0:
            pk = pr = "KPORT"
        else:
            pk, pr = g.number(0, 255)
        return Instance("in a, (%s)" % pk, "in a, (%s)" % pr) if form == 0 else \
            Instance("out (%s), a" % pk, "out (%s), a" % pr)
    reg = g.pick(R8)
    return Instance("in %s, (c)" % reg) if form == 2 else Instance("out (c), %s" % reg)


def space(g):
    """ds: up to four bytes of zero or of a value; the count also from the
    instance's own label and $, which the linker computes."""
    n = g.rng.randint(0, 4)
    count = "%d" % n if g.rng.randrange(2) else "L%d+%d-$" % (g.index, n)
    if g.rng.randrange(3) == 0:
        return Instance("ds %s" % count)
    vk, vr = g.imm8()
    return Instance("ds %s, %s" % (count, vk), "ds %s, %s" % (count, vr))


GENERATORS = [(loads8, 6), (loads16, 4), (exchange, 1), (alu, 5), (incdec, 2), (arith16, 2),
              (rotate, 2), (bits, 3), (jumps, 4), (relative, 3), (ports, 2), (space, 1)]


def make_chunk(rng, size):
    g = Gen(rng, size)
    funcs = [f for f, w in GENERATORS for _ in range(w)]
    out = []
    for i in range(size):
        g.index = i
        out.append(rng.choice(funcs)(g))
    return out


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=300)
    if p.returncode != 0:
        raise RuntimeError("%s failed (%d):\n%s%s" % (cmd[0], p.returncode, p.stdout, p.stderr))
    return p


def read_symbols(path):
    """Instance number -> address, from the kit's symbol file."""
    addresses = {}
    for line in open(path):
        parts = line.split()
        if len(parts) >= 2 and parts[1].startswith("L") and parts[1][1:].isdigit():
            addresses[int(parts[1][1:])] = int(parts[0].lstrip("$"), 16)
    return addresses


def write_sources(work, instances):
    late_kit = ["%s equ %d" % kv for kv in LATE.items()]
    late_ref = ["%s: equ %d" % kv for kv in LATE.items()]
    with open(os.path.join(work, "kit.s"), "w") as f:
        f.write("".join("L%d: %s\n" % (i, x.kit) for i, x in enumerate(instances)))
        f.write("\n".join(late_kit) + "\n")
    with open(os.path.join(work, "pasmo.asm"), "w") as f:
        f.write("".join("L%d: %s\n" % (i, x.ref) for i, x in enumerate(instances)))
        f.write("\n".join(late_ref) + "\n")
    with open(os.path.join(work, "z80asm.asm"), "w") as f:
        f.write("".join("L%d: %s\n" % (i, x.z80asm) for i, x in enumerate(instances)))
        f.write("\n".join(late_ref) + "\n")


def period_source(text):
    """A pasmo source as a period listing writes it: upper case outside quotes."""
    out, quote = [], None
    for ch in text:
        if quote:
            quote = None if ch == quote else quote
        elif ch in "'\"" and not (out and out[-1].isalnum()):
            quote = ch
        else:
            ch = ch.upper()
        out.append(ch)
    return "".join(out)


def check_chunk(args, work, number, instances):
    write_sources(work, instances)
    if args.classic:
        # The kit reads pasmo's own source, in upper case, with -syntax classic.
        with open(os.path.join(work, "pasmo.asm")) as f:
            text = f.read()
        with open(os.path.join(work, "kit.s"), "w") as f:
            f.write(period_source(text))
        run([args.asm, "-syntax", "classic", "-o", "kit.obj", "kit.s"], work)
    else:
        run([args.asm, "-o", "kit.obj", "kit.s"], work)
    run([args.link, "-o", "kit.bin", "-sym", "kit.sym", "-align", "1", "kit.obj"], work)
    kit = open(os.path.join(work, "kit.bin"), "rb").read()
    addresses = read_symbols(os.path.join(work, "kit.sym"))
    ok = True
    for name, cmd, out, source in (
            ("pasmo", [args.pasmo, "pasmo.asm", "pasmo.bin"], "pasmo.bin", "ref"),
            ("z80asm", [args.z80asm, "-o", "z80asm.bin", "z80asm.asm"], "z80asm.bin", "z80asm")):
        run(cmd, work)
        ref = open(os.path.join(work, out), "rb").read()
        if ref == kit:
            continue
        at = next((i for i in range(min(len(ref), len(kit))) if ref[i] != kit[i]), min(len(ref), len(kit)))
        n = max((i for i, a in addresses.items() if a <= at), default=0)
        start = addresses.get(n, 0)
        end = addresses.get(n + 1, len(kit))
        sys.stderr.write("chunk %d, instance %d (0x%04x): %s\n  kit    %s: %s\n  %-6s %s: %s\n" % (
            number, n, start, instances[n].kit, instances[n].kit, kit[start:end].hex(" "),
            name, getattr(instances[n], source), ref[start:end].hex(" ")))
        ok = False
    return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--asm", required=True)
    ap.add_argument("--link", required=True)
    ap.add_argument("--pasmo", default="pasmo")
    ap.add_argument("--z80asm", default="z80asm")
    ap.add_argument("--seed", type=int, default=80)
    ap.add_argument("--instances", type=int, default=60000)
    ap.add_argument("--chunk", type=int, default=5000)
    ap.add_argument("--classic", action="store_true",
                    help="assemble pasmo's source in upper case with -syntax classic")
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
        done = number = 0
        while done < args.instances:
            size = min(args.chunk, args.instances - done)
            if not check_chunk(args, work, number, make_chunk(rng, size)):
                sys.stderr.write("seed %d\n" % args.seed)
                return 1
            done += size
            number += 1
    print("%d instances match pasmo and z80asm" % done)
    return 0


if __name__ == "__main__":
    sys.exit(main())

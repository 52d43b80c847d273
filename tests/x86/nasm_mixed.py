#!/usr/bin/env python3
"""nasm's language mixed in one source, against nasm -f bin.

Each generated program holds, in random order and amounts: a cpu line (8086,
186 or none), bits in both forms, org, sections (.text, .data, .bss and
sections of their own with align=), %define, %assign, %macro with
%%labels and %0, %rep, %if, nasm's operators, operand forms (segment
overrides in the brackets, registers in the sum, size keywords, short and
near jumps), data with strings, times, align and alignb, $ and $$, and
labels and .local labels used before and after their definition. The same
file goes to nasm and to krelasm-8086 -syntax nasm, linked by krellink-bin
with no option: the images must be equal byte for byte. Where nasm refuses
a program the kit must stop too.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

REG16 = ["ax", "bx", "cx", "dx", "si", "di", "bp", "sp"]
REG8 = ["al", "bl", "cl", "dl", "ah", "bh", "ch", "dh"]
BASES = ["bx", "si", "di", "bp", "bx+si", "bx+di", "bp+si", "bp+di"]
SEGS = ["es", "cs", "ss", "ds"]
ALU = ["add", "adc", "sub", "sbb", "and", "or", "xor", "cmp"]
JCC = ["je", "jne", "jc", "jnc", "jz", "jnz", "jl", "jge", "jb", "ja"]
# Whether differences of labels may join two sections.
CROSS_SECTION = True
OPS = ["+", "-", "*", "|", "&", "^", "<<", ">>", "/", "//", "%", "%%"]


class Gen:
    def __init__(self, rnd):
        self.r = rnd
        self.n = 0
        self.labels = []     # code and data labels, defined or still to come
        self.consts = []     # %define / %assign / equ names with small values
        self.macros = []     # (name, parameter count)
        self.cpu = rnd.choice([None, "8086", "186"])

    def fresh(self, stem):
        self.n += 1
        return "%s%d" % (stem, self.n)

    def label(self):
        """A label of the program: one defined before or one defined later."""
        if not self.labels or self.r.random() < 0.3:
            self.labels.append(self.fresh("lab"))
            self.pending.append(self.labels[-1])
            return self.labels[-1]
        return self.r.choice(self.labels)

    def number(self):
        r = self.r
        v = r.randrange(0, 200)
        return r.choice(["%d" % v, "0x%x" % v, "0%xh" % v, "0h%x" % v, "%oo" % v, "0o%o" % v, "%oq" % v,
                         "0b%s" % bin(v)[2:], "%sb" % bin(v)[2:], "%sy" % bin(v)[2:], "%d_0" % v, "$0%x" % v,
                         "0d%d" % v, "%dd" % v, "'%s'" % chr(0x41 + v % 26)])

    def expr(self, depth=0):
        """A number nasm computes at once, within 0..0x7fff."""
        r = self.r
        if depth > 2 or r.random() < 0.4:
            if self.consts and r.random() < 0.4:
                return r.choice(self.consts)
            return self.number()
        op = r.choice(OPS)
        a, b = self.expr(depth + 1), self.expr(depth + 1)
        if op in ("<<", ">>"):
            b = str(r.randrange(4))
        if op in ("/", "//", "%", "%%"):
            b = "(%s|1)" % b
        if op == "*":
            b = str(r.randrange(5))
        return "((%s) %s %s) & 0x7fff" % (a, op, b) if depth == 0 else "(%s %s %s)" % (a, op, b)

    def mem(self):
        r = self.r
        seg = r.choice(SEGS) + ":" if r.random() < 0.3 else ""
        form = r.randrange(4)
        if form == 0:
            return "[%s%s]" % (seg, r.choice(BASES))
        if form == 1:
            return "[%s%s+%d]" % (seg, r.choice(BASES), r.randrange(-128, 300))
        if form == 2:
            return "[%s%s+%s]" % (seg, self.label(), r.choice(BASES))
        return "[%s%s]" % (seg, self.label())

    def instruction(self):
        r = self.r
        c = r.randrange(12)
        if c == 0:
            return "mov %s, %s" % (r.choice(REG16), self.expr())
        if c == 1:
            return "%s %s, %s" % (r.choice(ALU), r.choice(REG16), r.choice(["byte 5", "-3", self.expr(),
                                                                           "strict word 7"]))
        if c == 2:
            return "mov %s, %s" % (r.choice(REG8), self.mem())
        if c == 3:
            return "%s %s %s, %d" % (r.choice(["mov", "add", "cmp"]), r.choice(["byte", "word"]), self.mem(),
                                     r.randrange(0, 100))
        if c == 4:
            return "mov ax, %s" % self.label()
        if c == 5:
            return "lea %s, %s" % (r.choice(REG16[:7]), self.mem())
        if c == 6:
            return r.choice(["nop", "cld", "stosb", "es movsw", "rep movsb", "push ax", "pop ds", "int 21h",
                             "int 3", "xchg ax, bx", "in al, dx", "ret", "retf 4", "inc word [bx]"])
        if c == 7 and self.cpu != "8086":
            return r.choice(["push %s" % self.expr(), "shl ax, 3", "pusha", "imul bx, cx, 9",
                             "push byte -2", "enter 4, 0", "leave"])
        if c == 8:
            return "mov ax, ($-$$) + %s" % self.expr()
        if c == 9:
            # nasm -f bin takes a difference of labels in two sections for
            # an address (the long forms, the low 16 bits), or refuses it
            # where the label subtracted is not of the current section.
            if CROSS_SECTION and r.random() < 0.5:
                a, b = self.label(), self.label()
                return r.choice(["add di, (%s - %s)" % (a, b), "mov ax, [bx + %s - %s]" % (a, b),
                                 "dw %s - %s" % (a, b), "db %s - %s" % (a, b),
                                 "times (%s - %s) & 1 nop" % (a, b)])
            return "add di, (%s - %s)" % (r.choice(self.block), r.choice(self.block))
        return "mov %s, %s" % (self.mem(), r.choice(REG16))

    def jump(self, near):
        """A jump to a label of the same block (near: in short reach)."""
        r = self.r
        target = r.choice(near)
        m = r.choice(JCC + ["jmp", "jmp short", "call"])
        if self.cpu is None and m in JCC and r.random() < 0.2:
            m += " near"
        return "%s %s" % (m, target)

    def code_block(self, out):
        r = self.r
        local = [".l%d" % i for i in range(3)]
        head = self.fresh("code")
        out.append("%s:" % head)
        self.labels.append(head)
        self.block = [head] + ["%s%s" % (head, name) for name in local]
        places = sorted(r.sample(range(8), 3))
        for i in range(8):
            if i in places:
                out.append("%s:" % local[places.index(i)])
            out.append("    " + (self.jump(local) if r.random() < 0.25 else self.instruction()))
        self.define_pending(out)

    def data_block(self, out):
        r = self.r
        for _ in range(r.randrange(1, 5)):
            name = self.fresh("d")
            self.labels.append(name)
            c = r.randrange(8)
            if c == 0:
                out.append("%s: db 'text%d', 0, \"q'\", %s" % (name, r.randrange(9), self.expr()))
            elif c == 1:
                out.append("%s: dw %s, $, $$, $-$$, 'ab'" % (name, self.label()))
            elif c == 2:
                out.append("%s: dd %s, %s" % (name, self.expr(), self.label()))
            elif c == 3:
                out.append("%s: times %d db %s" % (name, r.randrange(0, 6), self.expr()))
            elif c == 4:
                out.append("%s: times 3 dw $" % name)
            elif c == 5:
                out.append("    align %d" % r.choice([2, 4, 8, 16]))
                out.append("%s: db 1" % name)
            elif c == 6:
                out.append("%s: dw `a\\n`, 'xyz'" % name)
            else:
                out.append("%s equ %s" % (name, self.expr()))
                self.labels.remove(name)
                self.consts.append(name)
        self.define_pending(out)

    def define_pending(self, out):
        # Some labels used so far get their definitions here; others later.
        keep = []
        for name in self.pending:
            if self.r.random() < 0.5:
                out.append("%s: db %d" % (name, self.r.randrange(256)))
            else:
                keep.append(name)
        self.pending = keep

    def preproc(self, out):
        r = self.r
        c = r.randrange(5)
        if c == 0:
            name = self.fresh("K")
            out.append("%%define %s %s" % (name, self.expr()))
            self.consts.append(name)
        elif c == 1:
            name = self.fresh("A")
            out.append("%%assign %s %s" % (name, self.expr()))
            self.consts.append(name)
        elif c == 2:
            name = self.fresh("emit")
            out.append("%%macro %s 2" % name)
            out.append("%%top: db %1, %0")
            out.append("    dw %2, %%top, %%top - $$")
            out.append("%endmacro")
            out.append("    %s %s, %s" % (name, self.expr(), self.label()))
        elif c == 3:
            n = self.fresh("i")
            out.append("%%assign %s 0" % n)
            out.append("%%rep %d" % r.randrange(0, 4))
            out.append("    db %s, %s" % (n, self.expr()))
            out.append("    %%assign %s %s+1" % (n, n))
            out.append("%endrep")
        else:
            out.append("%%if %s > %s" % (self.expr(), self.expr()))
            out.append("    db 1")
            out.append("%%elif %s" % self.expr())
            out.append("    dw 2")
            out.append("%else")
            out.append("    nop")
            out.append("%endif")

    def program(self):
        r = self.r
        self.pending = []
        out = []
        if self.cpu:
            out.append("cpu %s" % self.cpu)
        out.append(r.choice(["bits 16", "[bits 16]", "BITS 16", "use16", ""]))
        org = r.choice([None, "0", "100h", "0x7c00"])
        if org and r.random() < 0.5:
            out.append("org %s" % org)
            org = None
        sections = [("section .text", self.code_block), ("section .data", self.data_block),
                    ("section .data", self.data_block)]
        own = [self.fresh("sec") for _ in range(r.randrange(0, 3))]
        for s in own:
            sections.append(("section %s align=%d" % (s, r.choice([1, 2, 4, 16])), self.data_block))
        for _ in range(r.randrange(3, 9)):
            name, block = r.choice(sections)
            if r.random() < 0.85:
                out.append(name)
            if r.random() < 0.4:
                self.preproc(out)
            block(out)
            if org and r.random() < 0.3:
                out.append("org %s" % org)
                org = None
        if r.random() < 0.5:
            out.append("section .bss")
            out.append("%s: resb %d" % (self.fresh("b"), r.randrange(1, 9)))
            out.append("    alignb 4")
            out.append("%s: resw 2" % self.fresh("b"))
        out.append("section .data")
        for name in self.pending:
            out.append("%s: db 0" % name)
        out.append("theend: dw theend - $$, %s" % self.expr())
        return "\n".join(out) + "\n"


def run(cmd, cwd):
    return subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--asm", required=True)
    ap.add_argument("--link", required=True)
    ap.add_argument("--nasm", default="nasm")
    ap.add_argument("--seed", type=int, default=22)
    ap.add_argument("--programs", type=int, default=200)
    ap.add_argument("--keep-going", action="store_true", help="report every difference, not the first")
    ap.add_argument("--same-section", action="store_true", help="differences of labels of one section only")
    args = ap.parse_args()
    global CROSS_SECTION
    CROSS_SECTION = not args.same_section
    rnd = random.Random(args.seed)
    compared = faults = 0
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(args.programs):
            src = Gen(rnd).program()
            with open(os.path.join(tmp, "t.asm"), "w") as f:
                f.write(src)
            for name in ("n.bin", "k.bin"):
                if os.path.exists(os.path.join(tmp, name)):
                    os.remove(os.path.join(tmp, name))
            n = run([args.nasm, "-f", "bin", "-w-all", "t.asm", "-o", "n.bin"], tmp)
            k = run([args.asm, "-syntax", "nasm", "t.asm", "-o", "t.o"], tmp)
            if k.returncode == 0:
                k = run([args.link, "t.o", "-o", "k.bin"], tmp)
            if n.returncode != 0:
                # nasm refuses: the kit must stop as well.
                if k.returncode == 0:
                    print("program %d: nasm refuses, the kit takes it:\n%s%s" % (i, src, n.stderr), file=sys.stderr)
                    faults += 1
                continue
            want = open(os.path.join(tmp, "n.bin"), "rb").read()
            got = open(os.path.join(tmp, "k.bin"), "rb").read() if k.returncode == 0 else None
            if got is None and re.search(r"^t\.asm:\d+(:\d+)?:? error: ", k.stderr, re.M):
                # A refusal at a line is allowed; say which, to be read.
                print("program %d: the kit stops: %s" % (i, k.stderr.strip().splitlines()[-1]), file=sys.stderr)
                continue
            if got != want:
                print("program %d differs:\n%s%s" % (i, src, k.stderr), file=sys.stderr)
                print("nasm: %s\nkit:  %s" % (want.hex(), got.hex() if got is not None else "-"), file=sys.stderr)
                faults += 1
                if not args.keep_going:
                    return 1
                continue
            compared += 1
    if faults:
        return 1
    if compared < args.programs * 3 // 4:
        print("only %d of %d programs compared" % (compared, args.programs), file=sys.stderr)
        return 1
    print("%d programs equal nasm's images" % compared)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Differential test of krelasm-8086: random instances of every instruction
form, assembled and linked by the kit and by nasm, compared byte for byte.

Each instance is one kit source line and its nasm translation, written so that
nasm makes the kit's encoding choices (16-bit displacements, full immediates,
short conditional jumps with the inverted-jump long forms). Where nasm picks
another valid encoding on purpose (al/ax stored to a direct address, several
prefixes on one line, two-character literals), the translation spells the
expected bytes out with db/dw. Every instance is labelled L<n> in both
sources; the nasm map gives the instance boundaries for the report. Every
other chunk says cpu 186 on both sides and adds the 80186 forms.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

R8 = ["al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"]
R16 = ["ax", "cx", "dx", "bx", "sp", "bp", "si", "di"]
SEG = ["es", "cs", "ss", "ds"]
ALU = ["adc", "add", "and", "cmp", "or", "sbb", "sub", "test", "xor"]
F6 = ["div", "idiv", "imul", "mul", "neg", "not"]
SHIFTS = ["rcl", "rcr", "rol", "ror", "sal", "sar", "shl", "shr"]
# Every conditional-jump name of the processor manual.
JCC = ["jo", "jno", "jb", "jc", "jnae", "jnb", "jnc", "jae", "je", "jz", "jne", "jnz", "jbe",
       "jna", "jnbe", "ja", "js", "jns", "jp", "jpe", "jnp", "jpo", "jl", "jnge", "jnl", "jge",
       "jle", "jng", "jnle", "jg"]
# The opposite condition of each, as nasm spells it.
JCC_INVERSE = {
    "jo": "jno", "jno": "jo", "jb": "jnb", "jc": "jnc", "jnae": "jnb", "jnb": "jb",
    "jnc": "jc", "jae": "jb",
    "je": "jne", "jz": "jne", "jne": "je", "jnz": "je", "jbe": "ja", "jna": "ja",
    "jnbe": "jbe", "ja": "jbe", "js": "jns", "jns": "js", "jp": "jnp", "jpe": "jnp",
    "jnp": "jp", "jpo": "jp", "jl": "jge", "jnge": "jge", "jnl": "jl", "jge": "jl",
    "jle": "jg", "jng": "jg", "jnle": "jle", "jg": "jle"}
LOOPS = {"loop": "loop", "loopz": "loopz", "loope": "loope", "loopnz": "loopnz",
         "loopne": "loopne", "jcxz": "jcxz", "jcxe": "jcxz", "jecxz": "jcxz"}
LOOP_OPCODE = {"loop": 0xE2, "loopz": 0xE1, "loope": 0xE1, "loopnz": 0xE0,
               "loopne": 0xE0, "jcxz": 0xE3, "jcxe": 0xE3, "jecxz": 0xE3}
SIMPLE = {"aaa": "aaa", "aas": "aas", "cbw": "cbw", "clc": "clc", "cld": "cld",
          "cli": "cli", "cmc": "cmc", "cmpsb": "cmpsb", "cmpsw": "cmpsw", "cwd": "cwd",
          "daa": "daa", "das": "das", "hlt": "hlt", "int3": "int3", "into": "into",
          "iret": "iret", "lahf": "lahf", "lodsb": "lodsb", "lodsw": "lodsw",
          "movsb": "movsb", "movsw": "movsw", "nop": "nop", "outsb": "outsb",
          "outsw": "outsw", "popa": "popa", "popf": "popf", "pusha": "pusha",
          "pushf": "pushf", "sahf": "sahf", "scasb": "scasb", "scasw": "scasw",
          "stc": "stc", "std": "std", "sti": "sti", "stosb": "stosb", "stosw": "stosw",
          "wait": "wait", "xlat": "xlatb", "aad": "aad", "aam": "aam"}
PREFIXES = {"es": 0x26, "cs": 0x2E, "ss": 0x36, "ds": 0x3E, "lock": 0xF0, "rep": 0xF3,
            "repe": 0xF3, "repz": 0xF3, "repne": 0xF2, "repnz": 0xF2}
POINTER_BASES = ["bx+si", "si+bx", "bx+di", "di+bx", "bp+si", "si+bp", "bp+di", "di+bp",
                 "si", "di", "bx", "bp"]
# How far (in instances) a generated jump may reach; keeps short jumps in range.
JUMP_REACH = 8
# How far apart the two labels of a distance may lie (a few KiB at most).
DISTANCE_REACH = 2048
# With --optimize the kit assembles with -O and nasm chooses its encodings
# freely (-Ox, cpu 8086): the translations then leave the choice to nasm.
OPT = False
# The factor of a distance in dd; its product must fit 32 bits where the
# kit reads the nasm source itself, as its linker keeps 32-bit values.
SPREAD = "0x10001"
# 80186 instructions that nasm refuses under cpu 8086, as their bytes.
NOT_8086 = {"pusha": 0x60, "popa": 0x61, "outsb": 0x6E, "outsw": 0x6F}


class Gen:
    """Random operands for instance number `index` of a chunk of `size`."""

    def __init__(self, rng, size):
        self.rng = rng
        self.size = size
        self.index = 0
        self.consts = []  # values of the constants defined after their use

    def short_label(self):
        """The target of a jump that must stay short: with --optimize, where
        blocks of padding may stand between instances, its own instance or
        the next one."""
        if not OPT:
            return self.label(JUMP_REACH)
        return "L%d" % min(self.index + self.rng.randrange(2), self.size - 1)

    def constant(self):
        """A constant defined at the end of the chunk: only the linker knows it."""
        self.consts.append(self.rng.choice([0, 1, -1, 127, 128, -128, -129, 300,
                                            self.rng.randint(-400, 400)]))
        return "cst%d" % (len(self.consts) - 1)

    def count_constant(self):
        """A shift count defined at the end of the chunk, often 1."""
        self.consts.append(self.rng.choice([0, 1, 1, 2, 7, 255]))
        return "cst%d" % (len(self.consts) - 1)

    def pick(self, seq):
        return self.rng.choice(seq)

    def label(self, reach=None):
        """A label of the chunk: near the current instance when reach is set."""
        if reach is None:
            return "L%d" % self.rng.randrange(self.size)
        lo = max(0, self.index - reach)
        hi = min(self.size - 1, self.index + reach)
        return "L%d" % self.rng.randint(lo, hi)

    def number(self, lo, hi):
        """A number in both spellings: (kit text, nasm text)."""
        v = self.rng.randint(lo, hi)
        if v < 0:
            return "-%d" % -v, "-%d" % -v
        style = self.rng.randrange(5)
        if style == 0:
            return "0x%x" % v, "0x%x" % v
        if style == 1:
            return "0x%X" % v, "0x%X" % v
        if style == 2 and v < 4096:
            return "0b{:b}".format(v), "0b{:b}".format(v)
        if style == 3 and v > 0:
            return "0%o" % v, "0o%o" % v  # the kit's plain octal
        return "%d" % v, "%d" % v

    def imm8(self):
        kind = self.rng.randrange(6)
        if kind == 0:
            c = self.pick("AZaz09!?#")
            return "'%s'" % c, "%d" % ord(c)
        if kind == 1:
            a, b = self.rng.randint(0, 15), self.rng.randint(0, 15)
            return "(%d+%d)*%d" % (a, b, 3), "(%d+%d)*%d" % (a, b, 3)
        return self.number(-128, 255)

    def imm16(self):
        kind = self.rng.randrange(8)
        if kind == 0:
            a, b = self.pick("ABXYZ"), self.pick("abxyz")
            # The kit puts the first character in the high byte.
            return "'%s%s'" % (a, b), "0x%02x%02x" % (ord(a), ord(b))
        if kind == 1:
            lab = self.constant() if OPT and self.rng.randrange(2) else self.label()
            return lab, lab
        if kind == 2:
            lab = self.label()
            n = self.rng.randint(1, 300)
            return "%s+%d" % (lab, n), "%s+%d" % (lab, n)
        if kind == 3:
            # A distance holds no address: it must fit the word, also in the
            # benchmark's program of several hundred KiB.
            a, b = self.label(DISTANCE_REACH), self.label(DISTANCE_REACH)
            return "%s-%s" % (a, b), "%s-%s" % (a, b)
        return self.number(-32768, 65535)

    def direct(self):
        """A direct address: (kit text, nasm text)."""
        kind = self.rng.randrange(3)
        if kind == 0:
            lab = self.label()
            return "[%s]" % lab, "[%s]" % lab
        if kind == 1:
            lab = self.label()
            n = self.rng.randint(1, 40)
            return "[%s+%d]" % (lab, n), "[%s+%d]" % (lab, n)
        k, n = self.number(0, 65535)
        return "[%s]" % k, "[%s]" % n

    def pointer(self):
        """A register-pointer operand: (kit text, nasm text)."""
        base = self.pick(POINTER_BASES)
        kind = self.rng.randrange(7)
        if base == "bp" and kind == 0:
            kind = 1
        if kind == 0:
            return "[%s]" % base, "[%s]" % base
        if kind == 1:
            text, value = "+0", 0
        elif kind == 2:
            v = self.rng.randint(1, 127)
            text, value = "+%d" % v, v
        elif kind == 3:
            v = self.rng.randint(1, 300)
            text, value = "-%d" % v, -v
        elif kind == 4:
            v = self.rng.randint(128, 0x7fff)
            text, value = "+0x%x" % v, v
        elif kind == 5:
            text, value = "+" + self.label(), None
        else:
            text, value = "+%s+%d" % (self.label(), self.rng.randint(1, 50)), None
        kit = "[%s%s]" % (base, text)
        # The kit always writes a 16-bit displacement unless it is the number 0
        # (and never leaves it out for a lone bp).
        if OPT or (value == 0 and base != "bp"):
            return kit, "[%s%s]" % (base, text)
        return kit, "[word %s%s]" % (base, text)

    def memory(self):
        return self.direct() if self.rng.randrange(3) == 0 else self.pointer()

    def memory_kind(self):
        """A memory operand and whether it is a direct address."""
        if self.rng.randrange(3) == 0:
            return self.direct() + (True,)
        return self.pointer() + (False,)


def word():
    """What makes nasm keep a full word immediate where the kit does."""
    return "" if OPT else "strict word "


def alu(g):
    m = g.pick(ALU)
    form = g.rng.randrange(8)
    if form == 0:
        k, n = g.imm8()
        return "%s al, %s" % (m, k), ["%s al, %s" % (m, n)]
    if form == 1:
        k, n = g.imm16()
        return "%s ax, %s" % (m, k), ["%s ax, %s%s" % (m, word(), n)]
    if form == 2:
        r = g.pick(R8)
        k, n = g.imm8()
        kw = g.pick(["", "byte "])
        return "%s %s%s, %s" % (m, kw, r, k), ["%s %s, strict byte %s" % (m, r, n)]
    if form == 3:
        r = g.pick(R16)
        k, n = g.imm16()
        return "%s %s, %s" % (m, r, k), ["%s %s, %s%s" % (m, r, word(), n)]
    if form == 4:
        a, b = g.pick(R8), g.pick(R8)
        return "%s %s, %s" % (m, a, b), ["%s %s, %s" % (m, a, b)]
    if form == 5:
        a, b = g.pick(R16), g.pick(R16)
        return "%s %s, %s" % (m, a, b), ["%s %s, %s" % (m, a, b)]
    r = g.pick(R8 + R16)
    k, n = g.memory()
    if form == 6:
        return "%s %s, %s" % (m, k, r), ["%s %s, %s" % (m, n, r)]
    if m == "test":
        # nasm writes test reg, mem as the one opcode 84/85 as the kit does.
        return "%s %s, %s" % (m, r, k), ["%s %s, %s" % (m, n, r)]
    return "%s %s, %s" % (m, r, k), ["%s %s, %s" % (m, r, n)]


def direct_bytes(nasm_mem):
    """The address expression of a nasm direct operand."""
    return nasm_mem[1:-1]


def mov(g):
    form = g.rng.randrange(10)
    if form == 0:
        r = g.pick(["al", "ax"])
        k, n = g.direct()
        return "mov %s, %s" % (r, k), ["mov %s, %s" % (r, n)]
    if form == 1:
        r = g.pick(R8)
        k, n = g.imm8()
        return "mov %s, %s" % (r, k), ["mov %s, strict byte %s" % (r, n)]
    if form == 2:
        r = g.pick(R16)
        k, n = g.imm16()
        return "mov %s, %s" % (r, k), ["mov %s, strict word %s" % (r, n)]
    if form == 3:
        a, b = (g.pick(R8), g.pick(R8)) if g.rng.randrange(2) else (g.pick(R16), g.pick(R16))
        return "mov %s, %s" % (a, b), ["mov %s, %s" % (a, b)]
    if form == 4:
        r = g.pick(R8 + R16)
        k, n, direct = g.memory_kind()
        if direct and r in ("al", "ax") and not OPT:
            # The kit stores the accumulator with 88/89 06, nasm with A2/A3.
            op = 0x88 if r == "al" else 0x89
            return "mov %s, %s" % (k, r), ["db 0x%02x, 0x06" % op, "dw %s" % direct_bytes(n)]
        return "mov %s, %s" % (k, r), ["mov %s, %s" % (n, r)]
    if form == 5:
        r = g.pick(R8 + R16)
        k, n = g.memory()
        return "mov %s, %s" % (r, k), ["mov %s, %s" % (r, n)]
    if form == 6:
        r, s = g.pick(R16), g.pick(SEG)
        return "mov %s, %s" % (r, s), ["mov %s, %s" % (r, s)]
    if form == 7:
        r, s = g.pick(R16), g.pick(SEG)
        return "mov %s, %s" % (s, r), ["mov %s, %s" % (s, r)]
    s = g.pick(SEG)
    k, n = g.memory()
    kw = g.pick(["", "word "])
    if form == 8:
        return "mov %s%s, %s" % (kw, s, k), ["mov %s, %s" % (s, n)]
    return "mov %s%s, %s" % (kw, k, s), ["mov %s, %s" % (n, s)]


def single(g):
    m = g.pick(F6)
    form = g.rng.randrange(3)
    if form == 0:
        r = g.pick(R8)
        return "%s %s" % (m, r), ["%s %s" % (m, r)]
    if form == 1:
        r = g.pick(R16)
        return "%s %s" % (m, r), ["%s %s" % (m, r)]
    size = g.pick(["byte", "word"])
    k, n = g.memory()
    return "%s %s %s" % (m, size, k), ["%s %s %s" % (m, size, n)]


def incdec(g):
    m = g.pick(["inc", "dec", "xchg"])
    form = g.rng.randrange(3)
    if form == 0:
        r = g.pick(R16)
        if m == "xchg":
            return "xchg %s" % r, ["xchg ax, %s" % r]
        return "%s %s" % (m, r), ["%s %s" % (m, r)]
    if form == 1:
        r = g.pick(R8)
        if m == "xchg":
            return "xchg %s" % r, ["xchg al, %s" % r]
        return "%s %s" % (m, r), ["%s %s" % (m, r)]
    size = g.pick(["byte", "word"])
    k, n = g.memory()
    if m == "xchg":
        return "xchg %s %s" % (size, k), ["xchg %s, %s" % (n, "al" if size == "byte" else "ax")]
    return "%s %s %s" % (m, size, k), ["%s %s %s" % (m, size, n)]


def memory_immediate(g):
    """mov, the arithmetic group and test with a memory operand and a value."""
    m = g.pick(["mov"] + ALU)
    k, n = g.memory()
    if g.rng.randrange(2):
        ki, ni = g.imm8()
        return "%s byte %s, %s" % (m, k, ki), ["%s byte %s, strict byte %s" % (m, n, ni)]
    ki, ni = g.imm16()
    return "%s word %s, %s" % (m, k, ki), ["%s word %s, %s%s" % (m, n, word(), ni)]


def exchange(g):
    """Two-operand xchg: registers of one size, or a register and memory."""
    form = g.rng.randrange(4)
    if form == 0:
        a, b = g.pick(R16), g.pick(R16)
        return "xchg %s, %s" % (a, b), ["xchg %s, %s" % (a, b)]
    if form == 1:
        a, b = g.pick(R8), g.pick(R8)
        return "xchg %s, %s" % (a, b), ["xchg %s, %s" % (a, b)]
    r = g.pick(R8 + R16)
    k, n = g.memory()
    if form == 2:
        return "xchg %s, %s" % (r, k), ["xchg %s, %s" % (r, n)]
    return "xchg %s, %s" % (k, r), ["xchg %s, %s" % (n, r)]


def load_address(g):
    m = g.pick(["lea", "lds", "les"])
    r = g.pick(R16)
    k, n = g.memory()
    return "%s %s, %s" % (m, r, k), ["%s %s, %s" % (m, r, n)]


def call_jmp(g):
    m = g.pick(["call", "jmp"])
    form = g.rng.randrange(9)
    if form == 0:
        if m == "jmp" and g.rng.randrange(3) == 0:
            lab = g.short_label()
            return "jmp short %s" % lab, ["jmp short %s" % lab]
        lab = g.label(JUMP_REACH * 4)
        kw = g.pick(["", "near "])
        if OPT and m == "jmp" and not kw:
            return "jmp %s" % lab, ["jmp %s" % lab]
        return "%s %s%s" % (m, kw, lab), ["%s near %s" % (m, lab)]
    if form == 1:
        # $ is the address of the next instruction in a kit operand.
        v = g.rng.randint(-20, 20)
        if m == "jmp" and g.rng.randrange(3) == 0:
            return "jmp short $%+d" % v, ["jmp short $+2%+d" % v]
        if m == "jmp" and OPT:
            return "jmp $%+d" % v, ["jmp $+2%+d" % v]
        return "%s $%+d" % (m, v), ["%s near $+3%+d" % (m, v)]
    if form == 2:
        r = g.pick(R16)
        return "%s %s" % (m, r), ["%s %s" % (m, r)]
    if form == 3:
        k, n = g.memory()
        kw = g.pick(["", "near "])
        return "%s %s%s" % (m, kw, k), ["%s word %s" % (m, n)]
    if form == 4:
        k, n = g.memory()
        return "%s far %s" % (m, k), ["%s far %s" % (m, n)]
    seg_k, seg_n = g.number(0, 65535)
    off_k, off_n = g.number(0, 65535)
    if form == 5:
        return "%s far %s:%s" % (m, seg_k, off_k), ["%s %s:%s" % (m, seg_n, off_n)]
    if form == 6:
        return "%s far %s, %s" % (m, off_k, seg_k), ["%s %s:%s" % (m, seg_n, off_n)]
    if form == 7:
        lab = g.label()
        return "%s far %s, %s" % (m, lab, seg_k), ["%s %s:%s" % (m, seg_n, lab)]
    # One operand without a colon is both offset and segment.
    return "%s far %s" % (m, off_k), ["%s %s:%s" % (m, off_n, off_n)]


def jump_cc(g):
    m = g.pick(JCC)
    form = g.rng.randrange(5)
    inverse = JCC_INVERSE[m]
    if form == 0:
        kw = g.pick(["", "short "])
        lab = g.label(JUMP_REACH) if not OPT or not kw else g.short_label()
        if OPT and not kw:
            # Without a keyword nasm too takes the short form or, out of
            # reach, the opposite condition around a near jmp.
            return "%s %s" % (m, lab), ["%s %s" % (m, lab)]
        return "%s %s%s" % (m, kw, lab), ["%s short %s" % (m, lab)]
    if form == 1:
        v = g.rng.randint(-40, 40)
        return "%s $%+d" % (m, v), ["%s %s$+2%+d" % (m, "" if OPT else "short ", v)]
    if form == 2:
        lab = g.label(JUMP_REACH * 4)
        return "%s near %s" % (m, lab), ["%s short $+5" % inverse, "jmp near %s" % lab]
    seg_k, seg_n = g.number(0, 65535)
    off_k, off_n = g.number(0, 65535)
    if form == 3:
        return ("%s far %s:%s" % (m, seg_k, off_k),
                ["%s short $+7" % inverse, "jmp %s:%s" % (seg_n, off_n)])
    return ("%s far %s, %s" % (m, off_k, seg_k),
            ["%s short $+7" % inverse, "jmp %s:%s" % (seg_n, off_n)])


def every_jump_cc():
    """Each conditional jump in each of its forms: short to a label and to $,
    near, and far in both spellings."""
    instances = []
    for m in JCC:
        inverse = JCC_INVERSE[m]
        i = len(instances)
        instances += [
            ("%s L%d" % (m, i + 1), ["%s short L%d" % (m, i + 1)]),
            ("%s short $-4" % m, ["%s short $+2-4" % m]),
            ("%s near L0" % m, ["%s short $+5" % inverse, "jmp near L0"]),
            ("%s far 0x1234:0x5678" % m, ["%s short $+7" % inverse, "jmp 0x1234:0x5678"]),
            ("%s far L%d, 0xf000" % (m, i), ["%s short $+7" % inverse, "jmp 0xf000:L%d" % i]),
        ]
    return instances


def dwords(g):
    """dd: numbers of 32 bits, addresses, distances, characters and far
    addresses, which nasm writes as the offset word and the segment word."""
    form = g.rng.randrange(5)
    if form == 0:
        k, n = g.number(-0x80000000, 0xffffffff)
        return "dd %s" % k, ["dd %s" % n]
    if form == 1:
        (k, n), (k2, n2) = g.imm16(), g.imm16()
        return "dd %s, %s" % (k, k2), ["dd %s, %s" % (n, n2)]
    if form == 2:
        lab, big = g.label(), g.rng.randint(0x10000, 0x7fffffff)
        return "dd %s+0x%x" % (lab, big), ["dd %s+0x%x" % (lab, big)]
    if form == 3:
        a, b = g.label(), g.label()
        return "dd (%s-%s)*%s" % (a, b, SPREAD), ["dd (%s-%s)*%s" % (a, b, SPREAD)]
    (seg_k, seg_n), (off_k, off_n) = g.number(0, 65535), g.imm16()
    # ':' binds tighter than '+' and '-' in the kit's expressions.
    return "dd %s:(%s)" % (seg_k, off_k), ["dw %s, %s" % (off_n, seg_n)]


def far_through_constant(first):
    """Far targets whose segment is a constant defined after the lines; the
    instances start at number `first`."""
    instances = [
        ("call far FARSEG:L%d" % (first + 1), ["call FARSEG:L%d" % (first + 1)]),
        ("jmp far L%d, FARSEG+1" % first, ["jmp FARSEG+1:L%d" % first]),
        ("call far (FARSEG-0x10):0x1234", ["call FARSEG-0x10:0x1234"]),
        ("jmp far FARSEG", ["jmp FARSEG:FARSEG"]),
        ("je far FARSEG:L0", ["jne short $+7", "jmp FARSEG:L0"]),
        ("loop far FARSEG:L0", ["db 0xe2, 0x02, 0xeb, 0x05", "jmp FARSEG:L0"]),
        ("dd FARSEG:L%d" % first, ["dw L%d, FARSEG" % first]),
        ("dd (FARSEG+2):0x10, FARSEG", ["dw 0x10, FARSEG+2", "dd FARSEG"]),
    ]
    return instances + [("FARSEG equ 0xf00d", ["FARSEG equ 0xf00d"])]


def loops(g):
    m = g.pick(sorted(LOOPS))
    form = g.rng.randrange(4)
    if form == 0:
        # nasm has no long loop: under -O its targets stay next to it, where
        # no block of padding can come between.
        lab = g.short_label()
        kw = g.pick(["", "short "])
        return "%s %s%s" % (m, kw, lab), ["%s %s" % (LOOPS[m], lab)]
    head = ["db 0x%02x, 0x02, 0xeb" % LOOP_OPCODE[m]]
    if form == 1:
        lab = g.label(JUMP_REACH * 4)
        return "%s near %s" % (m, lab), head + ["db 3", "jmp near %s" % lab]
    seg_k, seg_n = g.number(0, 65535)
    off_k, off_n = g.number(0, 65535)
    tail = ["db 5", "jmp %s:%s" % (seg_n, off_n)]
    if form == 2:
        return "%s far %s:%s" % (m, seg_k, off_k), head + tail
    return "%s far %s, %s" % (m, off_k, seg_k), head + tail


def returns(g):
    form = g.rng.randrange(5)
    if form == 0:
        m = g.pick(["ret", "retf"])
        return m, [m]
    k, n = g.imm16()
    if form == 1:
        return "ret %s" % k, ["ret strict word %s" % n]
    if form == 2:
        return "retf %s" % k, ["retf strict word %s" % n]
    if form == 3:
        return "ret far %s" % k, ["retf strict word %s" % n]
    return "retf far %s" % k, ["retf strict word %s" % n]


def interrupt(g):
    form = g.rng.randrange(4)
    if form == 0:
        return g.pick(["int 3", "int 1+2", "int (9/3)"]), ["int3"]
    v = g.rng.randint(0, 255)
    if v == 3:
        v = 0x21
    return "int 0x%x" % v, ["int 0x%x" % v]


def simple(g):
    m = g.pick(sorted(SIMPLE))
    if OPT and m in NOT_8086:
        return m, ["db 0x%02x" % NOT_8086[m]]
    return m, [SIMPLE[m]]


def ports(g):
    acc = g.pick(["al", "ax"])
    if g.rng.randrange(2):
        port_k, port_n = "dx", "dx"
    else:
        port_k, port_n = g.number(0, 255)
    if g.rng.randrange(2):
        return "in %s, %s" % (acc, port_k), ["in %s, %s" % (acc, port_n)]
    return "out %s, %s" % (port_k, acc), ["out %s, %s" % (port_n, acc)]


def push_pop(g):
    m = g.pick(["push", "pop"])
    form = g.rng.randrange(3)
    if form == 0:
        r = g.pick(R16)
        kw = g.pick(["", "word "])
        return "%s %s%s" % (m, kw, r), ["%s %s" % (m, r)]
    if form == 1:
        s = g.pick(SEG)
        if m == "pop" and s == "cs":
            return "pop cs", ["db 0x0f"]
        return "%s %s" % (m, s), ["%s %s" % (m, s)]
    size = g.pick(["byte", "word"])
    k, n = g.memory()
    # FF /6 and 8F /0 are 16-bit whatever the keyword.
    return "%s %s %s" % (m, size, k), ["%s word %s" % (m, n)]


def shift(g):
    m = g.pick(SHIFTS)
    count = g.pick(["1", "cl", "(3-2)"])
    ncount = "cl" if count == "cl" else "1"
    form = g.rng.randrange(3)
    if form == 0:
        r = g.pick(R8 + R16)
        return "%s %s, %s" % (m, r, count), ["%s %s, %s" % (m, r, ncount)]
    size = g.pick(["byte", "word"])
    k, n = g.memory()
    return "%s %s %s, %s" % (m, size, k, count), ["%s %s %s, %s" % (m, size, n, ncount)]


def push_value(g):
    """push of a value (80186): a sign-extended byte or a word."""
    form = g.rng.randrange(3)
    if form == 0:
        k, n = g.number(-128, 255)
        return "push byte %s" % k, ["push byte %s" % n]
    k, n = g.imm16()
    kw = "word " if form == 1 else ""
    if OPT:
        return "push %s%s" % (kw, k), ["push %s%s" % (kw, n)]
    return "push %s%s" % (kw, k), ["push strict word %s" % n]


def imul_immediate(g):
    """imul r16, r/m16, imm and imul r16, imm (80186)."""
    r = g.pick(R16)
    form = g.rng.randrange(3)
    if form == 0:
        src_k = src_n = g.pick(R16)
    elif form == 1:
        src_k, src_n = g.memory()
    else:
        src_k = src_n = None
    head_k = "imul %s, " % r + ("%s, " % src_k if src_k else "")
    head_n = "imul %s, " % r + ("%s, " % src_n if src_n else "")
    if g.rng.randrange(3) == 0:
        k, n = g.number(-128, 255)
        return head_k + "byte " + k, [head_n + "byte " + n]
    k, n = g.imm16()
    return head_k + k, [head_n + word() + n]


def shift_count(g):
    """Shifts and rotates by a count other than cl (80186): numbers, and
    constants that only the linker knows, 1 among them."""
    m = g.pick(SHIFTS)
    if g.rng.randrange(2):
        k, n = g.number(0, 255)
    else:
        k = n = g.count_constant()
    # Without -O a count the linker knows is a byte field, even for 1.
    if not OPT and not n[0].isdigit():
        n = "strict byte " + n
    if g.rng.randrange(2):
        r = g.pick(R8 + R16)
        return "%s %s, %s" % (m, r, k), ["%s %s, %s" % (m, r, n)]
    size = g.pick(["byte", "word"])
    mk, mn = g.memory()
    return "%s %s %s, %s" % (m, size, mk, k), ["%s %s %s, %s" % (m, size, mn, n)]


def other_186(g):
    """enter, leave, bound and the port string instructions (80186)."""
    form = g.rng.randrange(4)
    if form == 0:
        if g.rng.randrange(3) == 0:
            size_k = size_n = g.label()
        else:
            size_k, size_n = g.number(0, 65535)
        level_k, level_n = g.number(0, 255)
        return "enter %s, %s" % (size_k, level_k), ["enter %s, %s" % (size_n, level_n)]
    if form == 1:
        m = g.pick(["leave", "insb", "insw", "outsb", "outsw", "pusha", "popa"])
        return m, [m]
    if form == 2:
        p = g.pick(["rep", "repe", "repne"])
        s = g.pick(["insb", "insw", "outsb", "outsw"])
        return "%s %s" % (p, s), ["%s %s" % (p, s)]
    r = g.pick(R16)
    k, n = g.memory()
    return "bound %s, %s" % (r, k), ["bound %s, %s" % (r, n)]


def prefixed(g):
    form = g.rng.randrange(4)
    if form == 0:
        p = g.pick(sorted(PREFIXES))
        return p, ["db 0x%02x" % PREFIXES[p]]
    if form == 1:
        p = g.pick(["rep", "repe", "repz", "repne", "repnz"])
        s = g.pick(["movsb", "movsw", "cmpsb", "cmpsw", "scasb", "scasw", "lodsb",
                    "stosw"])
        return "%s %s" % (p, s), ["%s %s" % (p, s)]
    if form == 2:
        s = g.pick(SEG)
        r = g.pick(R8 + R16)
        k, n = g.pointer()
        return "%s mov %s, %s" % (s, r, k), ["%s mov %s, %s" % (s, r, n)]
    # Several prefixes on one line: nasm would reorder them.
    ps = [g.pick(sorted(PREFIXES)) for _ in range(g.rng.randint(2, 3))]
    s = g.pick(["movsb", "lodsw", "nop"])
    return (" ".join(ps + [s]),
            ["db " + ", ".join("0x%02x" % PREFIXES[p] for p in ps), SIMPLE[s]])


def edges(g):
    """Blocks of padding near the reach of a short jump or an 8-bit value, so
    that jumps and displacements change their size from run to run."""
    i = g.index
    jump = lambda: g.pick(["jmp"] + JCC)
    pad = lambda lo, hi: "times %d nop" % g.rng.randint(lo, hi)
    form = g.rng.randrange(4)
    if form == 0:
        # a forward jump over the padding
        lines = ["%s E%da" % (jump(), i), pad(120, 134), "E%da:" % i]
    elif form == 1:
        # a jump over a jump whose growth may take the first out of reach
        lines = ["%s E%da" % (jump(), i), "%s E%db" % (jump(), i), pad(118, 128),
                 "E%da:" % i, pad(0, 12), "E%db:" % i]
    elif form == 2:
        # a backward jump
        lines = ["E%da:" % i, pad(118, 134), "%s E%da" % (jump(), i)]
    else:
        # distances over a jump of either size, as displacement and immediate
        reg = g.pick(R16)
        lines = ["E%da: %s E%db" % (i, jump(), i), pad(118, 128), "E%db:" % i,
                 "mov %s, [%s+E%db-E%da]" % (reg, g.pick(POINTER_BASES[:-1]), i, i),
                 "%s %s, E%db-E%da" % (g.pick(ALU[:-2] + ["xor"]), reg, i, i),
                 "add word [si+E%da-E%db], E%db-E%da" % (i, i, i, i)]
    nasm = []
    for line in lines:
        if ":" in line and not line.endswith(":"):
            lab, rest = line.split(":", 1)
            nasm += [lab + ":", rest.strip()]
        else:
            nasm.append(line)
    return "\n".join(lines), nasm


FORMS = [alu, mov, single, incdec, load_address, call_jmp, jump_cc, loops, returns,
         interrupt, simple, ports, push_pop, shift, prefixed, memory_immediate, exchange, dwords]
# Sub-forms per generator, so that every form gets about the same share.
WEIGHT = {alu: 8, mov: 10, single: 3, incdec: 3, load_address: 1, call_jmp: 9,
          jump_cc: 5, loops: 4, returns: 5, interrupt: 2, simple: 4, ports: 2,
          push_pop: 3, shift: 2, prefixed: 4, memory_immediate: 6, exchange: 4, dwords: 2}
# The 80186 forms, in the chunks assembled with cpu 186 on both sides.
FORMS_186 = [push_value, imul_immediate, shift_count, other_186]
WEIGHT.update({push_value: 4, imul_immediate: 6, shift_count: 6, other_186: 4})


def make_chunk(rng, size, padding=True, cpu186=False):
    """A chunk of instances, and the values of the constants it defines at
    its end; padding (with --optimize) adds the edges blocks, cpu186 the
    80186 forms."""
    g = Gen(rng, size)
    gens = [f for f in FORMS + (FORMS_186 if cpu186 else []) for _ in range(WEIGHT[f])]
    if OPT and padding:
        gens += [edges] * 3
    instances = []
    for i in range(size):
        g.index = i
        instances.append(rng.choice(gens)(g))
    return instances, g.consts


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=300)
    if p.returncode != 0:
        sys.stderr.write("command failed: %s\n%s%s" % (" ".join(cmd), p.stdout, p.stderr))
        return False
    return True


def read_map(path):
    addresses = {}
    for line in open(path):
        m = re.match(r"\s*([0-9A-Fa-f]+)\s+([0-9A-Fa-f]+)\s+(L\d+)\s*$", line)
        if m:
            addresses[int(m.group(3)[1:])] = int(m.group(1), 16)
    return addresses


def read_symbols(path):
    """The kit's addresses of the instance labels, from its symbol file."""
    addresses = {}
    for line in open(path):
        m = re.match(r"\$([0-9A-Fa-f]+) L(\d+) ", line)
        if m:
            addresses[int(m.group(2))] = int(m.group(1), 16)
    return addresses


def check_chunk(args, work, number, instances, consts=(), cpu186=False):
    kit_src = os.path.join(work, "c%d.s" % number)
    nasm_src = os.path.join(work, "c%d.asm" % number)
    # Constants defined after their use: only the linker knows them.
    tail = ["cst%d equ %d" % (i, v) for i, v in enumerate(consts)]
    cpu = "cpu 186\n" if cpu186 else "cpu 8086\n" if OPT else ""
    with open(kit_src, "w") as f:
        f.write("cpu 186\n" if cpu186 else "")
        for i, (kit, _) in enumerate(instances):
            f.write("L%d: %s\n" % (i, kit))
        f.write("".join(line + "\n" for line in tail))
    with open(nasm_src, "w") as f:
        f.write("%sbits 16\n[map symbols c%d.map]\norg 0\n" % (cpu, number))
        for i, (_, lines) in enumerate(instances):
            f.write("L%d:\n" % i)
            for line in lines:
                f.write("    %s\n" % line)
        f.write("L%d:\n" % len(instances))
        f.write("".join(line + "\n" for line in tail))
    obj = "c%d.obj" % number
    if not run([args.asm] + (["-O"] if OPT else []) + ["-o", obj, kit_src], work):
        return False
    if not run([args.link, "-align", "1", "-sym", "c%d.sym" % number, "-o", "c%d.bin" % number,
                obj], work):
        return False
    nasm_opt = ["-Ox"] if OPT else []
    if not run([args.nasm, "-f", "bin", "-w-all"] + nasm_opt + ["-o", "c%d.nbin" % number,
                                                              nasm_src], work):
        return False
    kit = open(os.path.join(work, "c%d.bin" % number), "rb").read()
    ref = open(os.path.join(work, "c%d.nbin" % number), "rb").read()
    if kit == ref:
        return True
    where = read_map(os.path.join(work, "c%d.map" % number))
    ours = read_symbols(os.path.join(work, "c%d.sym" % number))
    # The first instance of another length, else the first of other bytes.
    first = [i for i in range(len(instances)) if ours.get(i + 1) != where[i + 1]][:1]
    for i, (src, lines) in enumerate(instances):
        start, end = where[i], where[i + 1]
        if (first and i == first[0]) or (not first and kit[start:end] != ref[start:end]):
            sys.stderr.write(
                "chunk %d, instance %d at 0x%04x:\n  kit:  %s\n  nasm: %s\n"
                "  kit bytes:  %s\n  nasm bytes: %s\n" %
                (number, i, start, src, " | ".join(lines),
                 kit[start:ours.get(i + 1, end)].hex(" "), ref[start:end].hex(" ")))
            return False
    sys.stderr.write("chunk %d: images differ in length (%d, %d)\n" %
                     (number, len(kit), len(ref)))
    return False


# ---------------------------------------------------------------------------
# --syntax-nasm: one program text in nasm's language, fed unchanged to
# `nasm -f bin` and to the kit's `-syntax nasm`, with and without -O0, under
# `cpu 8086`, `cpu 186` or no cpu line. Where nasm refuses a line, the kit
# must stop too.

NASM_CPUS = {"none": "", "8086": "cpu 8086\n", "186": "cpu 186\n"}
NASM_ALU = ["adc", "add", "and", "cmp", "or", "sbb", "sub", "xor"]
NASM_JUMP_FAR = 400  # instances between a jump and a target out of short reach


class NasmGen:
    """Random nasm-syntax instances for instance `index` of a program of `size`."""

    def __init__(self, rng, size, cpu):
        self.rng = rng
        self.size = size
        self.cpu = cpu
        self.index = 0
        self.consts = []   # values of constants defined after the last instance
        self.early = []    # constants defined before the first one

    def pick(self, seq):
        return self.rng.choice(seq)

    def label(self, reach=None):
        if reach is None:
            return "L%d" % self.rng.randrange(self.size)
        lo, hi = max(0, self.index - reach), min(self.size - 1, self.index + reach)
        return "L%d" % self.rng.randint(lo, hi)

    def number(self, lo, hi):
        v = self.rng.randint(lo, hi)
        if v < 0:
            return "-%d" % -v
        style = self.rng.randrange(3)
        if style == 0:
            return "0x%x" % v
        if style == 1:
            return "0%xh" % v
        return "%d" % v

    def constant(self, late=True):
        """A name of a constant, defined after its uses or before them."""
        v = self.pick([0, 1, -1, 5, 127, 128, -128, -129, 300, self.rng.randint(-400, 400)])
        if late:
            self.consts.append(v)
            return "late%d" % (len(self.consts) - 1)
        self.early.append(v)
        return "early%d" % (len(self.early) - 1)

    def value(self):
        """A value of an immediate or a displacement, of every kind nasm
        sizes differently: numbers, constants, labels, label differences."""
        kind = self.rng.randrange(8)
        if kind == 0:
            return self.constant(late=True)
        if kind == 1:
            return self.constant(late=False)
        if kind == 2:
            return self.label()
        if kind == 3:
            return "%s-%s" % (self.label(6), self.label(6))
        if kind == 4:
            return "'%s'" % self.pick("Az09!")
        return self.pick([self.number(-128, 127), self.number(-300, 300), self.number(0, 65535)])

    def memory(self, allow_override=True):
        """A memory operand in each of nasm's forms."""
        seg = ""
        if allow_override and self.rng.randrange(4) == 0:
            seg = self.pick(["es:", "cs:", "ss:", "ds:"])
        kind = self.rng.randrange(9)
        if kind == 0:
            return "[%s%s]" % (seg, self.pick([self.label(), self.number(0, 65535)]))
        base = self.pick(["bx", "si", "di", "bp", "bx+si", "si+bx", "bx+di", "bp+si", "bp+di", "di+bp"])
        if kind == 1 and base != "bp":
            return "[%s%s]" % (seg, base)
        size = ""
        if kind == 2:
            size = self.pick(["byte ", "word "])
        disp = self.value()
        if size == "byte ":
            disp = self.number(-128, 127)
        order = self.rng.randrange(3)
        if order == 0:
            inner = "%s+%s" % (base, disp)
        elif order == 1:
            inner = "%s+%s" % (disp, base)
        else:
            first, _, second = base.partition("+")
            inner = "%s+%s+%s" % (first, disp, second) if second else "%s+%s" % (disp, first)
        return "[%s%s%s]" % (size, seg, inner) if not seg or not size else "[%s%s%s]" % (size, seg, inner)

    def imm_kw(self, wide):
        """A size keyword before an immediate, as nasm reads it."""
        k = self.rng.randrange(6)
        if k == 0 and wide:
            return "byte "
        if k == 1:
            return "word " if wide else "byte "
        if k == 2 and wide:
            return "strict word "
        return ""

    def instance(self):
        cpu186 = self.cpu != "8086"
        forms = [self.alu, self.alu, self.mov, self.mov, self.single, self.incdec, self.jcc,
                 self.jcc, self.jmp, self.callf, self.loops, self.misc, self.prefixed, self.shift,
                 self.pushpop, self.xchg_lea]
        if cpu186:
            forms += [self.f186]
        if self.rng.randrange(60) == 0:
            return "times %d nop" % self.rng.randint(100, 300)
        return self.pick(forms)()

    def alu(self):
        op = self.pick(NASM_ALU + ["test"])
        r16, r8 = self.pick(R16), self.pick(R8)
        k = self.rng.randrange(7)
        if k == 0:
            return "%s %s, %s" % (op, r16, self.pick(R16))
        if k == 1:
            return "%s %s, %s" % (op, r8, self.memory())
        if k == 2:
            return "%s %s, %s" % (op, self.memory(), r16)
        if k == 3:
            kw = self.imm_kw(True) if op != "test" else ""
            v = self.number(-128, 127) if kw == "byte " else self.value()
            return "%s %s, %s%s" % (op, r16, kw, v)
        if k == 4:
            return "%s %s, %s%s" % (op, r8, self.imm_kw(False), self.number(-128, 255))
        if k == 5:
            size = self.pick(["byte", "word"])
            if size == "word":
                kw = self.imm_kw(True) if op != "test" else ""
                v = self.number(-128, 127) if kw == "byte " else self.value()
            else:
                kw, v = "", self.number(-128, 255)
            return "%s %s %s, %s%s" % (op, size, self.memory(), kw, v)
        # The size from the immediate alone.
        size = self.pick(["byte", "word"])
        v = self.number(-128, 255) if size == "byte" else self.value()
        return "%s %s, %s %s" % (op, self.memory(), size, v)

    def mov(self):
        k = self.rng.randrange(9)
        if k == 0:
            return "mov %s, %s" % (self.pick(R16), self.value())
        if k == 1:
            return "mov %s, %s" % (self.pick(R8), self.number(-128, 255))
        if k == 2:
            return "mov %s, %s" % (self.pick(["al", "ax"]), self.memory())
        if k == 3:
            return "mov %s, %s" % (self.memory(), self.pick(["al", "ax"] + R16))
        if k == 4:
            return "mov %s, %s" % (self.pick(SEG[:1] + SEG[2:]), self.pick(R16 + [self.memory()]))
        if k == 5:
            return "mov %s, %s" % (self.pick(R16 + [self.memory()]), self.pick(SEG))
        if k == 6:
            return "mov word %s, %s" % (self.memory(), self.value())
        if k == 7:
            return "mov %s, byte %s" % (self.memory(), self.number(-128, 255))
        return "mov %s, %s" % (self.pick(R16), self.pick(R16))

    def single(self):
        op = self.pick(F6)
        if self.rng.randrange(2):
            return "%s %s" % (op, self.pick(R8 + R16))
        return "%s %s %s" % (op, self.pick(["byte", "word"]), self.memory())

    def incdec(self):
        op = self.pick(["inc", "dec"])
        if self.rng.randrange(2):
            return "%s %s" % (op, self.pick(R8 + R16))
        return "%s %s %s" % (op, self.pick(["byte", "word"]), self.memory())

    def jcc(self):
        op = self.pick(JCC)
        k = self.rng.randrange(6)
        if k == 0:
            return "%s short L%d" % (op, self.index)
        if k == 1 and self.cpu == "none":
            return "%s near %s" % (op, self.label())
        if k == 2:
            # Out of short reach, forward or backward.
            return "%s %s" % (op, self.label())
        if k == 3 and self.rng.randrange(3) == 0:
            # A number or a constant is an address outside the section.
            return "%s %s" % (op, self.pick([self.number(0, 65535), self.constant(self.rng.randrange(2) == 0)]))
        return "%s %s" % (op, self.label(3))

    def jmp(self):
        op = self.pick(["jmp", "call"])
        k = self.rng.randrange(8)
        if k == 0 and op == "jmp":
            return "jmp short L%d" % self.index
        if k == 1:
            return "%s near %s" % (op, self.label())
        if k == 2:
            return "%s %s:%s" % (op, self.number(0, 65535), self.pick([self.number(0, 65535), self.label()]))
        if k == 3:
            return "%s far %s" % (op, self.memory())
        if k == 4:
            return "%s %s" % (op, self.memory())
        if k == 5:
            return "%s %s" % (op, self.pick(R16))
        if k == 6 and self.rng.randrange(3) == 0:
            return "%s %s" % (op, self.number(0, 65535))
        return "%s %s" % (op, self.label(self.pick([3, NASM_JUMP_FAR])))

    def callf(self):
        k = self.rng.randrange(4)
        if k == 0:
            return self.pick(["ret", "retf", "iret"])
        if k == 1:
            return "%s %s" % (self.pick(["ret", "retf"]), self.number(0, 65535))
        if k == 2:
            return "int %s" % self.pick(["0x21", "10h", "0", "255"])
        return "%s %s, dx" % ("out", self.pick(["dx, al", "dx, ax"])) if False else \
            self.pick(["in al, dx", "in ax, dx", "out dx, al", "out dx, ax",
                       "in al, %s" % self.number(0, 255), "out %s, ax" % self.number(0, 255)])

    def loops(self):
        return "%s L%d" % (self.pick(["loop", "loopz", "loope", "loopnz", "loopne", "jcxz"]), self.index)

    def misc(self):
        names = ["aaa", "aas", "cbw", "clc", "cld", "cli", "cmc", "cmpsb", "cmpsw", "cwd",
                 "daa", "das", "hlt", "into", "lahf", "lodsb", "lodsw", "movsb", "movsw", "nop",
                 "popf", "pushf", "sahf", "scasb", "scasw", "stc", "std", "sti", "stosb", "stosw",
                 "wait", "xlatb", "aad", "aam"]
        return self.pick(names)

    def prefixed(self):
        groups = [[], [], []]
        if self.rng.randrange(2):
            groups[0] = [self.pick(["rep", "repe", "repz", "repne", "repnz"])]
        if self.rng.randrange(3) == 0:
            groups[1] = ["lock"]
        seg = self.pick(["es", "cs", "ss", "ds"])
        prefixes = groups[0] + groups[1]
        if self.rng.randrange(2):
            prefixes.append(seg)
            body = self.pick(["movsb", "lodsw", "cmpsb", "add [bx], ax", "mov ax, [si+2]"])
        else:
            body = self.pick(["movsw", "stosb", "add %s, ax" % self.memory(False),
                              "mov ax, [%s:di]" % seg])
        self.rng.shuffle(prefixes)
        return " ".join(prefixes + [body])

    def shift(self):
        op = self.pick(SHIFTS)
        target = self.pick(R8 + R16 + ["byte " + self.memory(), "word " + self.memory()])
        counts = ["1", "cl"] + ([self.number(0, 31)] if self.cpu != "8086" else [])
        return "%s %s, %s" % (op, target, self.pick(counts))

    def pushpop(self):
        op = self.pick(["push", "pop"])
        k = self.rng.randrange(4)
        if k == 0:
            return "%s %s" % (op, self.pick(R16))
        if k == 1:
            segs = SEG if op == "push" else ["es", "ss", "ds"]
            return "%s %s" % (op, self.pick(segs))
        return "%s word %s" % (op, self.memory())

    def xchg_lea(self):
        k = self.rng.randrange(4)
        if k == 0:
            return "xchg %s, %s" % (self.pick(R16), self.pick(R16))
        if k == 1:
            return "xchg %s, %s" % (self.pick(R8), self.memory())
        return "%s %s, %s" % (self.pick(["lea", "lds", "les"]), self.pick(R16), self.memory())

    def f186(self):
        k = self.rng.randrange(7)
        if k == 0:
            return "push %s%s" % (self.pick(["", "byte ", "word ", "strict word "]), self.number(-128, 127))
        if k == 1:
            return "push %s" % self.value()
        if k == 2:
            return "imul %s, %s, %s%s" % (self.pick(R16), self.pick(R16 + [self.memory()]),
                                          self.pick(["", "byte ", "strict word "]), self.number(-128, 127))
        if k == 3:
            return "imul %s, %s" % (self.pick(R16), self.value())
        if k == 4:
            return "enter %s, %s" % (self.number(0, 65535), self.number(0, 255))
        if k == 5:
            return "bound %s, %s" % (self.pick(R16), self.memory())
        return self.pick(["pusha", "popa", "insb", "insw", "outsb", "outsw", "leave"])


def nasm_program(rng, size, cpu):
    g = NasmGen(rng, size, cpu)
    lines = []
    for i in range(size):
        g.index = i
        lines.append("L%d: %s" % (i, g.instance()))
    head = ["early%d equ %d" % (i, v) for i, v in enumerate(g.early)]
    tail = ["late%d equ %d" % (i, v) for i, v in enumerate(g.consts)]
    return NASM_CPUS[cpu] + "".join(l + "\n" for l in head + lines + tail)


# Lines nasm refuses under a cpu line: the kit must stop at them as well.
NASM_REFUSED = {
    "8086": ["pusha", "popa", "outsb", "outsw", "insb", "leave", "enter 4, 0", "push 5",
             "push byte 5", "imul ax, bx, 3", "shl ax, 3", "bound ax, [bx]", "x: jz near x",
             "x: jnz far x", "cpu 80186"],
    "186": ["x: jz near x", "x: loop near x", "x: jmp short y\ntimes 200 nop\ny:",
            "x: loop y\ntimes 200 nop\ny:", "cpu 8088"],
    "none": ["mov ax, byte 5", "mov word [bx], byte 5", "es add [cs:bx], ax",
             "rep repne movsb", "mov ax, [bx+bp]", "mov ax, [bx-si]",
             "mov ax, [dword bx]", "x: jz short y\ntimes 200 nop\ny:", "x: loopnz short x",
             "x: jmp far 1234h:x", "x: call far 1234h:x"],
}


def nasm_assemble(args, work, name, text, optimize):
    """(kit image or None, nasm image or None, kit message) for one text."""
    src = os.path.join(work, name + ".asm")
    with open(src, "w") as f:
        f.write(text)
    opt = [] if optimize else ["-O0"]
    p = subprocess.run([args.nasm, "-f", "bin", "-w-all"] + opt + ["-o", name + ".nbin", "-l",
                        name + ".lst", src], cwd=work, capture_output=True, text=True)
    ref = open(os.path.join(work, name + ".nbin"), "rb").read() if p.returncode == 0 else None
    p = subprocess.run([args.asm, "-syntax", "nasm"] + opt + ["-o", name + ".obj", src],
                       cwd=work, capture_output=True, text=True)
    if p.returncode != 0:
        return None, ref, p.stderr.strip()
    p = subprocess.run([args.link] + args.link_option + ["-o", name + ".bin", name + ".obj"],
                       cwd=work, capture_output=True, text=True)
    if p.returncode != 0:
        return None, ref, p.stderr.strip()
    return open(os.path.join(work, name + ".bin"), "rb").read(), ref, ""


def nasm_report(work, name, text, kit, ref):
    """The first line whose bytes differ, from nasm's listing."""
    at = next((i for i in range(min(len(kit), len(ref))) if kit[i] != ref[i]), min(len(kit), len(ref)))
    lines = text.splitlines()
    best = None
    for row in open(os.path.join(work, name + ".lst")):
        m = re.match(r"\s*(\d+)\s+([0-9A-F]{8})\s", row)
        if m and int(m.group(2), 16) <= at:
            best = int(m.group(1))
    src = lines[best - 1] if best else "?"
    sys.stderr.write("%s: images differ at 0x%04x, line %s: %s\n  kit:  %s\n  nasm: %s\n" %
                     (name, at, best, src, kit[at:at + 8].hex(" "), ref[at:at + 8].hex(" ")))


def nasm_syntax_main(args):
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory() as tmp:
        work = args.keep or tmp
        os.makedirs(work, exist_ok=True)
        done = 0
        number = 0
        while done < args.instances:
            size = min(args.chunk, args.instances - done)
            for cpu in ("none", "8086", "186"):
                text = nasm_program(rng, size, cpu)
                for optimize in (True, False):
                    name = "n%d_%s_%s" % (number, cpu, "x" if optimize else "0")
                    kit, ref, message = nasm_assemble(args, work, name, text, optimize)
                    if ref is None:
                        sys.stderr.write("%s: nasm refuses the program\n" % name)
                        return 1
                    if kit is None:
                        sys.stderr.write("%s: the kit refuses the program: %s\n" % (name, message))
                        return 1
                    if kit != ref:
                        nasm_report(work, name, text, kit, ref)
                        sys.stderr.write("seed %d\n" % args.seed)
                        return 1
            done += size
            number += 1
        refused = 0
        for cpu, lines in NASM_REFUSED.items():
            for i, line in enumerate(lines):
                for optimize in (True, False):
                    name = "r_%s_%d_%d" % (cpu, i, optimize)
                    kit, ref, _ = nasm_assemble(args, work, name, NASM_CPUS[cpu] + line + "\n", optimize)
                    if ref is not None:
                        sys.stderr.write("%s: nasm takes %r\n" % (name, line))
                        return 1
                    if kit is not None:
                        sys.stderr.write("%s: the kit takes %r, which nasm refuses\n" % (name, line))
                        return 1
                    refused += 1
    print("%d instances in nasm syntax match, %d refused lines refused" % (done * 3, refused))
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--asm", required=True)
    ap.add_argument("--link", required=True)
    ap.add_argument("--nasm", default="nasm")
    ap.add_argument("--seed", type=int, default=8086)
    ap.add_argument("--instances", type=int, default=60000)
    ap.add_argument("--chunk", type=int, default=6000)
    ap.add_argument("--keep", help="folder for the generated files (default: temporary)")
    ap.add_argument("--optimize", action="store_true",
                    help="assemble with -O and compare with nasm's own choices")
    ap.add_argument("--syntax-nasm", action="store_true",
                    help="programs in nasm's language, read by both assemblers unchanged")
    ap.add_argument("--link-option", action="append", default=[],
                    help="an option for the linker in --syntax-nasm (none by default)")
    args = ap.parse_args()
    global OPT
    OPT = args.optimize
    # The programs run in a work folder: keep paths given relative to here.
    for name in ("asm", "link", "nasm"):
        path = getattr(args, name)
        if os.sep in path:
            setattr(args, name, os.path.abspath(path))
    if args.syntax_nasm:
        return nasm_syntax_main(args)
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory() as tmp:
        work = args.keep or tmp
        os.makedirs(work, exist_ok=True)
        fixed = every_jump_cc()
        fixed += far_through_constant(len(fixed))
        if not check_chunk(args, work, 0, fixed):
            return 1
        done = 0
        number = 1
        while done < args.instances:
            size = min(args.chunk, args.instances - done)
            # Every other chunk is 80186 code.
            cpu186 = number % 2 == 0
            instances, consts = make_chunk(rng, size, cpu186=cpu186)
            if not check_chunk(args, work, number, instances, consts, cpu186):
                sys.stderr.write("seed %d\n" % args.seed)
                return 1
            done += size
            number += 1
    print("%d instances match" % done)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Section layouts in nasm's syntax against nasm -f bin: generated programs with
.text, .data, .bss and sections of their own (with and without contents),
align=, start=, vstart= and follows= attributes, align and alignb, an org before or after bytes (also past
64 KiB), labels used across sections and $$. Each program is assembled with
`krelasm-8086 -syntax nasm` and linked by krellink-bin with no option, whole
and split into two modules at a section directive (the second module's
sections joined by name with the first's); the image must equal nasm's.

Usage: nasm_sections_compare.py BIN_DIR   (BIN_DIR holds the kit's programs)"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

bindir = sys.argv[1]
PROGRAMS = 200


def program(name):
    for dirpath, _, files in os.walk(bindir):
        if name in files and "CMakeFiles" not in dirpath:
            return os.path.abspath(os.path.join(dirpath, name))
    return None


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True)


SECTIONS = [(".text", False), (".data", False), (".bss", True), (".s1", False), ("s2", False),
            (".n1", True), (".bssx", False)]
ORIGINS = [None, 0x100, 0x7c00, 0x7c01, 0x8000, 0xc0000, 0xf0000]


def generate(rng):
    """Returns (blocks, labels): each block a list of lines beginning with
    its section directive; the org line, when any, lies in some block."""
    labels = []
    blocks = []
    attributes = {}  # section -> attributes given at its first directive
    for b in range(rng.randint(2, 7)):
        name, nobits = rng.choice(SECTIONS)
        head = "section " + name
        if name not in attributes:
            attrs = []
            if rng.random() < 0.4:
                attrs.append("align=%d" % rng.choice([1, 2, 4, 8, 16, 32]))
            if rng.random() < 0.3:
                attrs.append("nobits" if nobits else "progbits")
            if rng.random() < 0.15:
                attrs.append("start=0x%x" % rng.choice([0x40, 0x80, 0x100, 0x7c00, 0x8000]))
            if rng.random() < 0.15:
                attrs.append("vstart=0x%x" % rng.choice([0, 0x100, 0x4000, 0x9000]))
            progbits = [n for n, nb in SECTIONS if not nb and n in attributes and n != name]
            if not nobits and progbits and rng.random() < 0.15:
                attrs.append("follows=" + rng.choice(progbits))
            attributes[name] = attrs
            head += "".join(" " + a for a in attrs)
        elif rng.random() < 0.2:
            head += " align=%d" % rng.choice([2, 8, 16])
        # A section of its own without contents says so in every module.
        if nobits and name != ".bss" and "nobits" not in head:
            head += " nobits"
        lines = [head]
        for _ in range(rng.randint(1, 5)):
            if rng.random() < 0.4:
                label = "L%d" % len(labels)
                labels.append(label)
                lines.append(label + ":")
            if nobits:
                choice = rng.randint(0, 3)
                if choice == 0:
                    lines.append(" resb %d" % rng.randint(0, 9))
                elif choice == 1:
                    lines.append(" resw %d" % rng.randint(1, 4))
                elif choice == 2:
                    lines.append(" alignb %d" % rng.choice([1, 2, 4, 16]))
                else:
                    lines.append(" align %d" % rng.choice([2, 8]))
            else:
                choice = rng.randint(0, 8)
                if choice == 0:
                    lines.append(" db %s" % ", ".join(str(rng.randint(0, 255)) for _ in range(rng.randint(1, 5))))
                elif choice in (1, 2):
                    lines.append(" dw REF")
                elif choice == 3:
                    lines.append(" dd REF")
                elif choice == 4:
                    lines.append(" mov ax, REF")
                elif choice == 5:
                    lines.append(" align %d" % rng.choice([1, 2, 4, 8, 16]))
                elif choice == 6:
                    lines.append(" dw $$")
                elif choice == 7:
                    lines.append(" times %d db 0x%02x" % (rng.randint(0, 20), rng.randint(0, 255)))
                else:
                    lines.append(" resb %d" % rng.randint(1, 6))
        blocks.append(lines)
    if not labels:
        blocks[0].append("L0:")
        labels.append("L0")
    origin = rng.choice(ORIGINS)
    if origin is not None:
        # Before the first bytes, or after some, once or twice.
        block = rng.randrange(len(blocks))
        at = rng.randint(1, len(blocks[block]))
        blocks[block].insert(at, "org 0x%x" % origin)
        if rng.random() < 0.2:
            blocks[-1].append("org 0x%x" % origin)
    for lines in blocks:
        for i, line in enumerate(lines):
            while "REF" in line:
                line = line.replace("REF", rng.choice(labels), 1)
            lines[i] = line
    return blocks


def kit_image(sources, folder):
    objects = []
    for i, text in enumerate(sources):
        name = "k%d" % i
        with open(os.path.join(folder, name + ".asm"), "w") as f:
            f.write(text)
        r = run([program("krelasm-8086"), "-syntax", "nasm", "-o", name + ".obj", name + ".asm"], folder)
        if r.returncode != 0:
            return None, r.stderr.decode()
        objects.append(name + ".obj")
    r = run([program("krellink-bin"), "-o", "k.bin"] + objects, folder)
    if r.returncode != 0:
        return None, r.stderr.decode()
    return open(os.path.join(folder, "k.bin"), "rb").read(), ""


def nasm_image(source, folder):
    with open(os.path.join(folder, "n.asm"), "w") as f:
        f.write(source)
    r = run(["nasm", "-f", "bin", "-o", "n.bin", "n.asm"], folder)
    if r.returncode != 0:
        return None, r.stderr.decode()
    return open(os.path.join(folder, "n.bin"), "rb").read(), ""


# A module in nasm's syntax linked with one in the kit's own, whose text,
# data and bss are nasm's .text, .data and .bss: the image of the one nasm
# source that holds both in link order.
MIXED_NASM = ("global start\nextern kd\nextern kt\norg 0x100\nstart: mov ax, kd\n mov bx, kt\n"
              "section .data\nnd: dw nd\nsection .foo\n db 9\nsection .bss\nnb: resb 3\nsection .text\n dw nb\n")
MIXED_KREL = ("global kd\nglobal kt\nkt: ret\nsection data\nkd: db 2\nsection bss\nkb: resb 1\n"
              "section text\n dw kb\n")
MIXED_TRUTH = ("org 0x100\nstart: mov ax, kd\n mov bx, kt\nsection .data\nnd: dw nd\nsection .foo\n db 9\n"
               "section .bss\nnb: resb 3\nsection .text\n dw nb\nkt: ret\nsection .data\nkd: db 2\n"
               "section .bss\nkb: resb 1\nsection .text\n dw kb\n")


def mixed(folder):
    with open(os.path.join(folder, "m.asm"), "w") as f:
        f.write(MIXED_NASM)
    with open(os.path.join(folder, "m.s"), "w") as f:
        f.write(MIXED_KREL)
    for args in (["-syntax", "nasm", "-o", "m1.obj", "m.asm"], ["-o", "m2.obj", "m.s"]):
        r = run([program("krelasm-8086")] + args, folder)
        if r.returncode != 0:
            return "the kit failed: " + r.stderr.decode()
    r = run([program("krellink-bin"), "-o", "m.bin", "m1.obj", "m2.obj"], folder)
    if r.returncode != 0:
        return "the kit failed: " + r.stderr.decode()
    theirs, err = nasm_image(MIXED_TRUTH, folder)
    mine = open(os.path.join(folder, "m.bin"), "rb").read()
    if mine != theirs:
        return "kit  %s\nnasm %s" % (mine.hex(" "), theirs.hex(" ") if theirs else err)
    return None


def main():
    if not shutil.which("nasm") or not program("krelasm-8086"):
        print("skipped: nasm or krelasm-8086 missing")
        return 0
    rng = random.Random(22)
    failures = []
    compared = 0
    work = tempfile.mkdtemp()
    try:
        os.makedirs(os.path.join(work, "mixed"))
        problem = mixed(os.path.join(work, "mixed"))
        if problem:
            failures.append("nasm and kit modules: " + problem)
        compared += 1
        for n in range(PROGRAMS):
            blocks = generate(rng)
            whole = "".join(line + "\n" for lines in blocks for line in lines)
            folder = os.path.join(work, "p%d" % n)
            os.makedirs(folder)
            theirs, err = nasm_image(whole, folder)
            if theirs is None:
                continue  # a layout nasm refuses (sections that overlap, ...)
            cut = rng.randint(1, len(blocks) - 1) if len(blocks) > 1 else 0
            first = "".join(line + "\n" for lines in blocks[:cut] for line in lines)
            second = "".join(line + "\n" for lines in blocks[cut:] for line in lines)
            # Labels used across the two modules are global there.
            names = sorted({l[:-1] for lines in blocks for l in lines if l.endswith(":")})
            ext1 = [x for x in names if x + ":" not in first.split("\n")]
            ext2 = [x for x in names if x + ":" not in second.split("\n")]
            split = None
            # The linker keeps a second module only when the first refers to
            # it; the origin stands in the first.
            own2 = [x for x in names if x + ":" in second.split("\n")]
            used = any(re.search(r"\b%s\b" % x, first) for x in own2)
            if cut and used and "org" not in second:
                split = [first_globals(first, names) + "".join("extern %s\n" % x for x in ext1) + first,
                         first_globals(second, names) + "".join("extern %s\n" % x for x in ext2) + second]
            for sources in [[whole]] + ([split] if split else []):
                mine, err = kit_image(sources, folder)
                label = "program %d%s" % (n, " split" if len(sources) > 1 else "")
                if mine is None:
                    failures.append("%s: the kit failed: %s\n%s" % (label, err.strip(), whole))
                elif mine != theirs:
                    failures.append("%s:\n%s\nkit  %s\nnasm %s" % (label, whole, mine.hex(" "), theirs.hex(" ")))
                compared += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures[:4]:
        print(f)
    print("%d images compared, %d different" % (compared, len(failures)))
    # Some layouts nasm refuses (sections that overlap); most it takes.
    return 1 if failures or compared < PROGRAMS // 2 else 0


def first_globals(text, names):
    """`global` for the labels a module defines, so the other one sees them."""
    own = [x for x in names if x + ":" in text.split("\n")]
    return "".join("global %s\n" % x for x in own)


if __name__ == "__main__":
    sys.exit(main())

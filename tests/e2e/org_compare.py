#!/usr/bin/env python3
"""org and $$ against other assemblers: each case is a kit source and the same
program in the other assembler's spelling; the kit's image (linked without
-text, so that org alone places the program) must equal the image that nasm
-f bin, pasmo or z80asm writes. Then -fill read back: krellink-hex's records
turned into a binary by objcopy equal krellink-bin's image with the same fill.

Usage: org_compare.py BIN_DIR   (BIN_DIR holds the kit's programs)"""
import os
import shutil
import subprocess
import sys
import tempfile

bindir = sys.argv[1]
failures = []
checked = []


def program(name):
    for dirpath, _, files in os.walk(bindir):
        if name in files and "CMakeFiles" not in dirpath:
            return os.path.abspath(os.path.join(dirpath, name))
    return None


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True)


def kit_image(cpu, source, options, folder, out="k.bin", linker="krellink-bin"):
    with open(os.path.join(folder, "k.s"), "w") as f:
        f.write(source)
    r = run([program("krelasm-" + cpu), "-O", "-o", "k.obj", "k.s"] if cpu == "8086" else
            [program("krelasm-" + cpu), "-o", "k.obj", "k.s"], folder)
    if r.returncode != 0:
        return None, r.stderr.decode()
    r = run([program(linker), "-o", out] + options + ["k.obj"], folder)
    if r.returncode != 0:
        return None, r.stderr.decode()
    return open(os.path.join(folder, out), "rb").read(), ""


def other_image(tool, source, folder):
    name = "o.asm"
    with open(os.path.join(folder, name), "w") as f:
        f.write(source)
    if tool == "nasm":
        args = ["nasm", "-f", "bin", "-o", "o.bin", name]
    elif tool == "pasmo":
        args = ["pasmo", name, "o.bin"]
    else:
        args = ["z80asm", "-o", "o.bin", name]
    r = run(args, folder)
    if r.returncode != 0:
        return None, r.stderr.decode()
    return open(os.path.join(folder, "o.bin"), "rb").read(), ""


# name, cpu, kit source, other tool, its source, kit link options
CASES = [
    ("boot sector", "8086",
     "org 0x7c00\nstart: mov si, msg\n jmp short start\nmsg: db \"hi\", 0\n"
     "times 510-($-$$) db 0\ndw 0xaa55\n",
     "nasm",
     "org 0x7c00\nstart: mov si, msg\n jmp short start\nmsg: db \"hi\", 0\n"
     "times 510-($-$$) db 0\ndw 0xaa55\n", []),
    ("com program", "8086",
     "org 100h\n mov dx, msg\n mov ah, 9\n int 21h\n ret\nmsg: db \"ok$\"\n",
     "nasm",
     "org 100h\n mov dx, msg\n mov ah, 9\n int 21h\n ret\nmsg: db \"ok$\"\n", []),
    ("$$ in values", "8086",
     "org 0x200\n dw $$, here-$$\n dw $-$$\nhere: dw $$+2\n",
     "nasm",
     "org 0x200\n dw $$, here-$$\n dw $-$$\nhere: dw $$+2\n", []),
    ("trailing reservation holds zeros", "8086",
     "org 100h\n db 1\n resb 3\n", "nasm", "org 100h\n db 1\n resb 3\n", []),
    ("data after text, aligned", "8086",
     "org 100h\n db 1\nsection data\nd: db 2\n resb 3\nsection text\n dw d\n",
     "nasm",
     "org 100h\n db 1\nsection .data\nd: db 2\n resb 3\nsection .text\n dw d\n", ["-align", "4"]),
    ("one org", "z80",
     "org 8000h\nstart: ld hl, tab\n jp start\ntab: db 1, 2, 3\n",
     "pasmo",
     " org 8000h\nstart: ld hl, tab\n jp start\ntab: db 1, 2, 3\n", []),
    ("gaps of org", "z80",
     "org 0\n jp start\norg 8\n ret\norg 38h\n reti\norg 100h\nstart: ld a, (var)\n ret\nvar: db 7\n",
     "pasmo",
     " org 0\n jp start\n org 8\n ret\n org 38h\n reti\n org 100h\nstart: ld a, (var)\n ret\nvar: db 7\n",
     []),
    ("page-aligned table", "z80",
     "org 100h\n ld h, tab/256\n ret\norg ($+0ffh) & 0ff00h\ntab: db 1, 2\n resb 2\n",
     "pasmo",
     " org 100h\n ld h, tab/256\n ret\n org ($+0FFh) AND 0FF00h\ntab: db 1, 2\n ds 2\n", []),
    ("one org, z80asm", "z80",
     "org 100h\nstart: ld de, msg\n jr start\nmsg: db \"z80\"\n",
     "z80asm",
     " org 100h\nstart: ld de, msg\n jr start\nmsg: db \"z80\"\n", []),
]

tools = {t: shutil.which(t) for t in ("nasm", "pasmo", "z80asm", "objcopy")}
work = tempfile.mkdtemp()
try:
    for name, cpu, kit, tool, other, options in CASES:
        if not program("krelasm-" + cpu) or not tools[tool]:
            continue
        folder = os.path.join(work, name.replace(" ", "_").replace("$", "d"))
        os.makedirs(folder)
        mine, err = kit_image(cpu, kit, options, folder)
        if mine is None:
            failures.append("%s: the kit failed: %s" % (name, err))
            continue
        theirs, err = other_image(tool, other, folder)
        if theirs is None:
            failures.append("%s: %s failed: %s" % (name, tool, err))
            continue
        if mine != theirs:
            failures.append("%s: kit %s\n%s %s" % (name, mine.hex(" "), tool, theirs.hex(" ")))
        checked.append(name)

    # -fill through both formats: the hex records cover the filled bytes.
    if tools["objcopy"] and program("krellink-hex"):
        folder = os.path.join(work, "fill")
        os.makedirs(folder)
        src = ("org 0e000h\n db 1\n resb 3\norg 0e010h\n db 2\nsection data\n db 3\n"
               "org 0e040h\n db 4\nsection bss\n resb 16\n")
        for fill in ("0xff", "0", "0x5a"):
            bin_, err = kit_image("8080", src, ["-fill", fill], folder, "f.bin")
            hex_, err2 = kit_image("8080", src, ["-fill", fill], folder, "f.hex", "krellink-hex")
            if bin_ is None or hex_ is None:
                failures.append("fill %s: %s%s" % (fill, err, err2))
                continue
            r = run(["objcopy", "-I", "ihex", "-O", "binary", "f.hex", "f2.bin"], folder)
            back = open(os.path.join(folder, "f2.bin"), "rb").read() if r.returncode == 0 else b""
            b = int(fill, 0)
            want = bytes([1, b, b, b] + [b] * 12 + [2] + [b] * 15 + [3] + [b] * 31 + [4])
            if bin_ != want or back != want:
                failures.append("fill %s:\nwant %s\nbin  %s\nhex  %s" % (fill, want.hex(), bin_.hex(), back.hex()))
            checked.append("fill " + fill)
finally:
    shutil.rmtree(work)

for f in failures:
    print(f)
print("checked: " + ", ".join(checked))
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)

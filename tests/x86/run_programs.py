#!/usr/bin/env python3
"""Runs 8086 programs built by the kit as .COM images under unicorn.

Each PROGRAM.s is assembled with krelasm-8086, linked with krellink-bin at
0x100 and run; each PROGRAM.asm, in nasm's language, is assembled with
-syntax nasm (-O0 unless --optimize), linked with no option, compared with
the image of nasm -f bin (-O0 likewise) and run in 16-bit real mode with a small DOS: int 21h functions 02h
(character), 09h (string to '$') and 4Ch (exit), and int 20h. The output must
equal PROGRAM.out byte for byte and the exit code must be 0. Every run is
bounded in instructions and in time.
"""
import argparse
import glob
import os
import subprocess
import sys
import tempfile

try:
    from unicorn import Uc, UcError, UC_ARCH_X86, UC_MODE_16, UC_HOOK_INTR
    from unicorn.x86_const import (UC_X86_REG_AX, UC_X86_REG_CS, UC_X86_REG_DS,
                                   UC_X86_REG_DX, UC_X86_REG_ES, UC_X86_REG_IP,
                                   UC_X86_REG_SP, UC_X86_REG_SS)
except ImportError:
    sys.stderr.write("the Python unicorn bindings are not installed (python3-unicorn)\n")
    sys.exit(1)

SEGMENT = 0x1000           # where the program's PSP starts
MAX_INSTRUCTIONS = 20_000_000
TIMEOUT_US = 20_000_000
MAX_OUTPUT = 1 << 16


class Dos:
    def __init__(self):
        self.output = bytearray()
        self.exit_code = None
        self.fault = None

    def interrupt(self, uc, number, _):
        ax = uc.reg_read(UC_X86_REG_AX)
        ah = ax >> 8
        if number == 0x20:
            self.exit_code = 0
        elif number == 0x21 and ah == 0x02:
            dl = uc.reg_read(UC_X86_REG_DX) & 0xFF
            self.output.append(dl)
            uc.reg_write(UC_X86_REG_AX, (ax & 0xFF00) | dl)
        elif number == 0x21 and ah == 0x09:
            base = uc.reg_read(UC_X86_REG_DS) * 16
            offset = uc.reg_read(UC_X86_REG_DX)
            while len(self.output) < MAX_OUTPUT:
                c = uc.mem_read(base + offset, 1)[0]
                if c == ord("$"):
                    break
                self.output.append(c)
                offset = (offset + 1) & 0xFFFF
            uc.reg_write(UC_X86_REG_AX, (ax & 0xFF00) | ord("$"))
        elif number == 0x21 and ah == 0x4C:
            self.exit_code = ax & 0xFF
        else:
            self.fault = "unexpected interrupt %02xh with ah=%02xh at %04x" % (
                number, ah, uc.reg_read(UC_X86_REG_IP))
        if self.exit_code is not None or self.fault or len(self.output) >= MAX_OUTPUT:
            uc.emu_stop()


def run_image(image):
    uc = Uc(UC_ARCH_X86, UC_MODE_16)
    uc.mem_map(0, 0x100000)
    base = SEGMENT * 16
    uc.mem_write(base, b"\xcd\x20")          # a return to offset 0 ends the program
    uc.mem_write(base + 0x100, image)
    for reg in (UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS):
        uc.reg_write(reg, SEGMENT)
    uc.reg_write(UC_X86_REG_SP, 0xFFFE)
    dos = Dos()
    uc.hook_add(UC_HOOK_INTR, dos.interrupt)
    try:
        uc.emu_start(0x100, 0x10000, timeout=TIMEOUT_US, count=MAX_INSTRUCTIONS)
    except UcError as e:
        dos.fault = "emulation stopped: %s at %04x" % (e, uc.reg_read(UC_X86_REG_IP))
    if dos.exit_code is None and not dos.fault:
        dos.fault = "no exit within the bounds (ip %04x)" % uc.reg_read(UC_X86_REG_IP)
    return dos


def run(cmd, cwd):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True, timeout=60)
    if p.returncode != 0:
        sys.stderr.write("command failed: %s\n%s%s" % (" ".join(cmd), p.stdout, p.stderr))
    return p.returncode == 0


def build(args, source, work, flags):
    """The .COM image of a program, or None."""
    name = os.path.splitext(os.path.basename(source))[0]
    obj = os.path.join(work, name + ".obj")
    com = os.path.join(work, name + ".com")
    if source.endswith(".asm"):
        # nasm's language places itself with org: no linker option.
        if not run([args.asm, "-syntax", "nasm"] + flags + ["-o", obj, source], work):
            return None
        if not run([args.link, "-o", com, obj], work):
            return None
        image = open(com, "rb").read()
        ref = os.path.join(work, name + ".nasm.com")
        if not run([args.nasm, "-f", "bin"] + flags + ["-o", ref, source], work):
            return None
        if open(ref, "rb").read() != image:
            sys.stderr.write("%s: the image differs from nasm's\n" % name)
            return None
        return image
    if not run([args.asm] + flags + ["-o", obj, source], work):
        return None
    if not run([args.link, "-text", "0x100", "-o", com, obj], work):
        return None
    return open(com, "rb").read()


def flags_of(args, source, optimize):
    if source.endswith(".asm"):
        return [] if optimize else ["-O0"]
    return ["-O"] if optimize else []


def check(args, source, work):
    name = os.path.splitext(os.path.basename(source))[0]
    image = build(args, source, work, flags_of(args, source, args.optimize))
    if image is None:
        return False
    if args.optimize:
        # The shortest encodings never make a program longer.
        fixed = build(args, source, work, flags_of(args, source, False))
        if fixed is None:
            return False
        if len(image) > len(fixed):
            sys.stderr.write("%s: %d bytes with -O, %d without\n" % (name, len(image), len(fixed)))
            return False
    if len(image) > 0xFF00:
        sys.stderr.write("%s: image of %d bytes does not fit a .COM\n" % (name, len(image)))
        return False
    dos = run_image(image)
    expected = open(os.path.splitext(source)[0] + ".out", "rb").read()
    if dos.fault or dos.exit_code != 0 or bytes(dos.output) != expected:
        sys.stderr.write("%s: %s, exit code %s\n  output:   %r\n  expected: %r\n" % (
            name, dos.fault or "ran", dos.exit_code, bytes(dos.output), expected))
        return False
    print("%s: ok (%d bytes)" % (name, len(image)))
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--asm", required=True)
    ap.add_argument("--link", required=True)
    ap.add_argument("--programs", required=True, help="folder of PROGRAM.s and PROGRAM.out")
    ap.add_argument("--optimize", action="store_true", help="assemble with -O")
    ap.add_argument("--nasm", default="nasm", help="nasm, the truth for the .asm programs")
    args = ap.parse_args()
    # The programs run in a work folder: keep paths given relative to here.
    args.asm, args.link = os.path.abspath(args.asm), os.path.abspath(args.link)
    sources = sorted(glob.glob(os.path.join(args.programs, "*.s")) +
                     glob.glob(os.path.join(args.programs, "*.asm")))
    if not sources:
        sys.stderr.write("no programs in %s\n" % args.programs)
        return 1
    ok = True
    with tempfile.TemporaryDirectory() as work:
        for source in sources:
            ok = check(args, os.path.abspath(source), work) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

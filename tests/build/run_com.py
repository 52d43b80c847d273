#!/usr/bin/env python3
"""Runs a DOS .COM image on an emulated 8086 (unicorn) with the few DOS
calls the examples use, and prints what the program writes.

Usage: run_com.py IMAGE   -- exit status: the program's, or 99 on a fault
"""
import os
import subprocess
import sys


def reexec_with_unicorn():
    """Runs this script again under the first python3 on the search path
    that has the unicorn module (Debian installs it for the system python
    only), the same search the tests make; ends the process either way."""
    names = ["python3"] + ["python3.%d" % minor for minor in range(13, 8, -1)]
    here = os.path.realpath(sys.executable)
    seen = set()
    for folder in os.environ.get("PATH", "").split(os.pathsep) + ["/usr/bin"]:
        for name in names:
            python = os.path.join(folder or ".", name)
            real = os.path.realpath(python)
            if real in seen or real == here or not os.access(python, os.X_OK):
                continue
            seen.add(real)
            probe = subprocess.run([python, "-c", "import unicorn"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if probe.returncode == 0:
                os.execv(python, [python] + sys.argv)
    sys.stderr.write("run_com.py: no python3 with the unicorn module found "
                     "(Debian: apt-get install python3-unicorn)\n")
    sys.exit(2)


try:
    import unicorn  # noqa: F401
except ImportError:
    reexec_with_unicorn()

from unicorn import Uc, UcError, UC_ARCH_X86, UC_MODE_16, UC_HOOK_INTR
from unicorn.x86_const import (UC_X86_REG_AH, UC_X86_REG_AL, UC_X86_REG_CS,
                               UC_X86_REG_DL, UC_X86_REG_DS, UC_X86_REG_DX,
                               UC_X86_REG_ES, UC_X86_REG_IP, UC_X86_REG_SP,
                               UC_X86_REG_SS)


def main():
    image = open(sys.argv[1], "rb").read()
    uc = Uc(UC_ARCH_X86, UC_MODE_16)
    uc.mem_map(0, 0x10000)
    uc.mem_write(0x100, image)
    for reg in (UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS):
        uc.reg_write(reg, 0)
    uc.reg_write(UC_X86_REG_SP, 0xFFFE)
    out = bytearray()
    status = [99]

    def on_interrupt(uc, number, _):
        ah = uc.reg_read(UC_X86_REG_AH)
        if number == 0x21 and ah == 0x02:
            out.append(uc.reg_read(UC_X86_REG_DL))
        elif number == 0x21 and ah == 0x09:
            at = uc.reg_read(UC_X86_REG_DX)
            while uc.mem_read(at, 1) != b"$":
                out.extend(uc.mem_read(at, 1))
                at += 1
        elif number == 0x21 and ah == 0x4C:
            status[0] = uc.reg_read(UC_X86_REG_AL)
            uc.emu_stop()
        elif number == 0x20:
            status[0] = 0
            uc.emu_stop()
        else:
            print("unexpected interrupt %#x ah=%#x at %#x"
                  % (number, ah, uc.reg_read(UC_X86_REG_IP)), file=sys.stderr)
            uc.emu_stop()

    uc.hook_add(UC_HOOK_INTR, on_interrupt)
    try:
        uc.emu_start(0x100, 0x10000, count=100000)
    except UcError as e:
        print("fault: %s" % e, file=sys.stderr)
        status[0] = 99
    sys.stdout.buffer.write(bytes(out))
    return status[0]


if __name__ == "__main__":
    sys.exit(main())

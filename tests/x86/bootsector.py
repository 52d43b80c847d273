#!/usr/bin/env python3
"""A boot sector that checks its own size with a link-time if and error.

For body sizes around the reach of a short jump and around the 510 bytes of a
sector, the kit's source (with `if $ - start > 510` / `error`) is linked, and
nasm assembles the same program without the check. Where nasm's image fits,
the kit's must equal it byte for byte; where nasm's padding count is negative
(the program is too big), the kit's link must stop at the error line with its
text. Both without and with -O (nasm -O0 and -Ox).
"""
import argparse
import os
import subprocess
import sys
import tempfile

KIT = """start:  jmp main
        times {n} nop
main:   mov ax, 0x07c0
        jmp start
        if $ - start > 510
          error "boot sector too big"
        endif
        times 510 - ($ - start) db 0
        dw 0xaa55
"""
ERROR = "t.s:6:11: error: boot sector too big"


def nasm_source(n):
    lines = [l for l in KIT.format(n=n).splitlines() if "if" not in l and "error" not in l]
    return "bits 16\ncpu 8086\n" + "\n".join(lines) + "\n"


def run(cmd, cwd=None):
    return subprocess.run(cmd, capture_output=True, text=True, cwd=cwd)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--asm", required=True)
    ap.add_argument("--link", required=True)
    ap.add_argument("--nasm", default="nasm")
    args = ap.parse_args()
    asm_tool, link_tool = os.path.abspath(args.asm), os.path.abspath(args.link)
    failures = 0
    sizes = list(range(118, 132)) + list(range(496, 508))
    with tempfile.TemporaryDirectory() as tmp:
        t_s, t_bin = os.path.join(tmp, "t.s"), os.path.join(tmp, "t.bin")
        n_asm, n_bin = os.path.join(tmp, "n.asm"), os.path.join(tmp, "n.bin")
        checked = {True: 0, False: 0}
        for optimize in (False, True):
            for n in sizes:
                with open(t_s, "w") as f:
                    f.write(KIT.format(n=n))
                with open(n_asm, "w") as f:
                    f.write(nasm_source(n))
                what = f"n={n}{' -O' if optimize else ''}"
                nasm = run([args.nasm, "-Ox" if optimize else "-O0", "-f", "bin", "-o", n_bin, n_asm])
                # Both run in the folder of t.s, so that the messages name t.s.
                asm = run([asm_tool] + (["-O"] if optimize else []) + ["-o", "t.obj", "t.s"], tmp)
                if asm.returncode != 0:
                    print(f"{what}: assembler failed: {asm.stderr.strip()}")
                    failures += 1
                    continue
                link = run([link_tool, "-o", "t.bin", "t.obj"], tmp)
                fits = nasm.returncode == 0
                checked[fits] += 1
                if fits:
                    with open(n_bin, "rb") as f:
                        want = f.read()
                    got = open(t_bin, "rb").read() if link.returncode == 0 else None
                    if got != want:
                        print(f"{what}: image differs from nasm's ({link.stderr.strip()})")
                        failures += 1
                elif link.returncode != 1 or link.stderr.strip() != ERROR:
                    print(f"{what}: nasm finds it too big; the link gave {link.returncode}: "
                          f"{link.stderr.strip()!r}")
                    failures += 1
        # Both outcomes must have been met, else the sizes no longer straddle the limit.
        if not checked[True] or not checked[False]:
            print(f"sizes do not straddle the limit: {checked}")
            failures += 1
    print(f"{2 * len(sizes)} programs, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Replays one input that a fuzz target once failed on, through the real
program, in a fresh temporary folder. The program must end with status 0,
or with status 1 and at most one line on stderr (an error line; none after
the help text), never with a crash or a sanitizer report. Where expected.txt
names the case, the run must end exactly as it says.

  replay.py asm PROGRAM CASE    CASE is an assembly source
  replay.py link PROGRAM CASE   CASE is in the input form of fuzz_link_objects:
                                one option byte, then input files separated
                                by the marker line
"""
import os
import subprocess
import sys
import tempfile

FILE_MARK = b"\n#KRELOBJ\n"
FILES_MAX = 8
# Option bits of the first byte, in the order fuzz_link_objects adds them.
LINK_OPTIONS = [
    (1, ["-sym", "out.sym"]),
    (2, ["-v"]),
    (4, ["-align", "1"]),
    (128, ["-align", "4"]),
    (8, ["-text", "0x100"]),
    (16, ["-data", "0x8000", "-bss", "0x9000"]),
    (32, ["-multicpu"]),
]
MULTI_LATE = 64


def link_args(data):
    opts, rest = data[0], data[1:]
    files = []
    while len(files) < FILES_MAX:
        at = -1 if len(files) + 1 == FILES_MAX else rest.find(FILE_MARK)
        name = "%d.obj" % len(files)
        with open(name, "wb") as f:
            f.write(rest if at < 0 else rest[:at])
        files.append(name)
        if at < 0:
            break
        rest = rest[at + len(FILE_MARK):]
    args = ["-o", "out.bin"]
    for bit, words in LINK_OPTIONS:
        if opts & bit:
            args += words
    for i, name in enumerate(files):
        args.append(name)
        if i == 0 and opts & MULTI_LATE:
            args.append("-multicpu")
    return args


def expected(case):
    """The line that expected.txt gives for the case, or None."""
    key = os.path.basename(os.path.dirname(os.path.abspath(case))) + "/" + os.path.basename(case)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "expected.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, _, want = line.rstrip("\n").partition(" ")
                if name == key:
                    return want.strip()
    return None


def main():
    kind, program, case = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    want = expected(case)
    with open(case, "rb") as f:
        data = f.read()
    with tempfile.TemporaryDirectory() as tmp:
        os.chdir(tmp)
        if kind == "asm":
            with open("t.s", "wb") as f:
                f.write(data)
            args = ["-o", "t.obj", "t.s"]
        else:
            args = link_args(data) if data else []
        try:
            run = subprocess.run([program] + args, capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            print("FAIL: no end within 60 s")
            return 1
    err = run.stderr.decode("latin-1")
    lines = err.splitlines()
    print("status %d, stderr: %s" % (run.returncode, err.strip()[:2000]))
    if run.returncode not in (0, 1):
        print("FAIL: status %d" % run.returncode)
        return 1
    if "Sanitizer" in err or "runtime error" in err:
        print("FAIL: sanitizer report")
        return 1
    if run.returncode == 0 and lines:
        print("FAIL: success with output on stderr")
        return 1
    if len(lines) > 1 or (lines and "error: " not in lines[0]):
        print("FAIL: expected one error line")
        return 1
    got = lines[0] if lines else "ok"
    if want is not None and got != want:
        print("FAIL: expected %s" % want)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

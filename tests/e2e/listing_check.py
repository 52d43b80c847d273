#!/usr/bin/env python3
"""Listing and map of linked programs checked against the image and the
symbol file: every address and byte of the listing is read back and compared
with the image, every image byte is either listed or a gap zero, and the map
holds every symbol of the symbol file. Then the failures: unwritable listing
and map paths, an unknown option, a repeated option, and a source that can no
longer be read.

Usage: listing_check.py ROOT BIN_DIR   (BIN_DIR holds the kit's programs)"""
import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile

root, bindir = sys.argv[1], sys.argv[2]
failures = []
checked = []


def program(name):
    for dirpath, _, files in os.walk(bindir):
        if name in files and "CMakeFiles" not in dirpath:
            return os.path.abspath(os.path.join(dirpath, name))
    return None


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True)


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


LINE = re.compile(r"^([0-9A-F]{4,})  (.*)$")
ZEROS = re.compile(r"^\((\d+) zero bytes\)")
TIMES = re.compile(r"^\S+:\d+ \((\d+) times\)")


def check_listing(name, listing, image, text_start):
    """Reads every address and byte back; returns the set of image offsets covered."""
    covered = set()
    for n, line in enumerate(listing.splitlines(), 1):
        m = LINE.match(line)
        if not check(m, "%s: listing line %d has no address: %r" % (name, n, line)):
            continue
        at, rest = int(m.group(1), 16), m.group(2)
        z = ZEROS.match(rest)
        times = TIMES.match(rest[25:])
        rounds = int(times.group(1)) if times else 1
        if z:
            data = [0] * int(z.group(1))
        else:
            data = [int(b, 16) for b in rest[:23].split()]
        off = at - text_start
        got = list(image[off:off + len(data)])
        check(got == data, "%s: listing line %d: %s, image %s" % (name, n, data, got))
        covered.update(range(off, off + len(data) * rounds))
    return covered


def check_link(name, folder, objects, options):
    """Links with -lst, -map and -sym and checks the three against the image."""
    link = program("krellink-bin")
    args = [link, "-o", "t.bin", "-sym", "t.sym", "-lst", "t.lst", "-map", "t.map"] + options + objects
    r = run(args, folder)
    if not check(r.returncode == 0, "%s: link failed: %s" % (name, r.stderr)):
        return None
    checked.append(name)
    image = open(os.path.join(folder, "t.bin"), "rb").read()
    listing = open(os.path.join(folder, "t.lst")).read()
    mapped = open(os.path.join(folder, "t.map")).read()
    # Without -text the start is the first org's, or 0; the map tells.
    placed = re.search(r"^  text  start ([0-9A-F]+)", mapped, re.M)
    text_start = int(options[options.index("-text") + 1], 0) if "-text" in options else \
        int(placed.group(1), 16) if placed else 0
    covered = check_listing(name, listing, image, text_start)
    for off, byte in enumerate(image):
        if off not in covered:
            check(byte == 0, "%s: image byte at offset %#x (%02x) is not in the listing" % (name, off, byte))
    # Every symbol of the symbol file is in the map, and nothing else.
    sym = open(os.path.join(folder, "t.sym")).read().split("\n")
    symbols = mapped.split("Symbols:\n", 1)[1].split("\n")
    check(collections.Counter(s.strip() for s in symbols if s.strip()) ==
          collections.Counter(s for s in sym if s), "%s: map symbols differ from the symbol file" % name)
    values = [int(s.split()[0][1:], 16) for s in symbols if s.strip()]
    check(values == sorted(values), "%s: map symbols are not sorted by address" % name)
    text = re.search(r"^  text  start ([0-9A-F]+)  end ([0-9A-F]+)  size ([0-9A-F]+)$", mapped, re.M)
    if check(text, "%s: no text section line in the map" % name):
        start, end, size = (int(g, 16) for g in text.groups())
        check(start == text_start and end - start == size, "%s: text section line %s" % (name, text.group(0)))
    return listing, mapped


def assemble(cpu, folder, sources, extra=()):
    asm = program("krelasm-" + cpu)
    objects = []
    for s in sources:
        obj = os.path.splitext(s)[0] + ".obj"
        r = run([asm] + list(extra) + ["-o", obj, s], folder)
        check(r.returncode == 0, "%s: %s" % (s, r.stderr))
        objects.append(obj)
    return objects


work = tempfile.mkdtemp()
try:
    examples = os.path.join(work, "examples")
    shutil.copytree(os.path.join(root, "examples"), examples)

    hello = os.path.join(examples, "hello8080")
    check_link("hello8080", hello, assemble("8080", hello, ["hello.s"]), ["-text", "0x100", "-align", "1"])

    multi = os.path.join(examples, "multi8080")
    check_link("multi8080", multi, assemble("8080", multi, ["main.s", "strings.s"], ["-I", "inc"]),
               ["-text", "0x100", "-align", "1"])

    com = os.path.join(examples, "com8086")
    lib = os.path.join(com, "lib")
    if program("krellib"):
        run([program("krellib"), "helpers.lib"] + assemble("8086", lib, ["print.s", "hex.s", "beep.s"]), lib)
        objects = assemble("8086", com, ["main.s", "strings.s"])
        options = ["-text", "0x100", "-align", "2"]
        check_link("com8086", com, objects + ["lib/helpers.lib"], options)
        # A library never holds the program's start: named first, it links
        # as named last, to the same image, listing, map and symbols.
        outputs = ["-o", "f.bin", "-sym", "f.sym", "-lst", "f.lst", "-map", "f.map"]
        r = run([program("krellink-bin")] + outputs + options + ["lib/helpers.lib"] + objects, com)
        if check(r.returncode == 0, "com8086, library first: %s" % r.stderr):
            for ext in ("bin", "sym", "lst", "map"):
                with open(os.path.join(com, "t." + ext), "rb") as a, open(os.path.join(com, "f." + ext), "rb") as b:
                    check(a.read() == b.read(), "com8086, library first: the %s file differs" % ext)

    if program("krelasm-z80"):
        z80 = os.path.join(examples, "hello-z80")
        check_link("hello-z80", z80, assemble("z80", z80, ["hello.s"]), ["-text", "0x100", "-align", "1"])

    # Sections, times, a reservation and a module that the filter drops.
    own = os.path.join(work, "own")
    os.makedirs(own)
    with open(os.path.join(own, "a.s"), "w") as f:
        f.write("        global start\n"
                "start:  mvi a, 3\n"
                "        times 3 db 1, 2\n"
                "        resb 5\n"
                "        call util\n"
                "        section data\n"
                "msg:    db \"0123456789abcdef!\"\n"
                "        dw start, msg\n"
                "        section bss\n"
                "buf:    resb 16\n")
    with open(os.path.join(own, "b.s"), "w") as f:
        f.write("        global util\nutil:   ret\n")
    with open(os.path.join(own, "c.s"), "w") as f:
        f.write("        global unused\nunused: db 9\n")
    objs = assemble("8080", own, ["a.s", "c.s", "b.s"])
    result = check_link("own", own, objs, ["-text", "0x200", "-align", "4"])
    if result:
        listing, mapped = result
        check("a.s:3 (3 times)" in listing, "own: the times line shows no count:\n" + listing)
        check("(5 zero bytes)" in listing, "own: the reservation is not listed:\n" + listing)
        check("        times 3 db 1, 2" in listing, "own: source text missing:\n" + listing)
        check("  c.s  removed by the filter pass\n" in mapped, "own: dropped module not marked:\n" + mapped)
        check("unused" not in listing, "own: a dropped module is listed")
        check(re.search(r"^  a\.s  text 0200-0210  data 0214-0229  bss 022C-023C$", mapped, re.M), "own: module range:\n" + mapped)

    # A source with CRLF line ends lists its lines without the CR; a macro
    # whose times line two calls repeat lists it once per call, each with
    # its count, also where the second call's bytes follow the first's.
    with open(os.path.join(own, "m.s"), "wb") as f:
        f.write(b"macro fill n\r\n"
                b"  times n db 7\r\n"
                b"endm\r\n"
                b"start: fill 2\r\n"
                b"  fill 2\r\n"
                b"  nop\r\n")
    result = check_link("macro", own, assemble("8080", own, ["m.s"]), ["-align", "1"])
    if result:
        with open(os.path.join(own, "t.lst"), "rb") as f:
            listed = f.read()
        check(listed == b"0000  07                       m.s:2 (2 times)    times n db 7\n"
                        b"0002  07                       m.s:2 (2 times)    times n db 7\n"
                        b"0004  00                       m.s:6              nop\n",
              "macro: the listing is not the expected one:\n%r" % listed)

    # Several orgs: the start, gaps and a reservation region above the code;
    # the listing and map show the addresses that org gave.
    orgs = os.path.join(work, "orgs")
    os.makedirs(orgs)
    with open(os.path.join(orgs, "rom.s"), "w") as f:
        f.write("        org 0e000h\n"
                "reset:  jmp main\n"
                "        org 0e008h\n"
                "rst1:   ret\n"
                "        org 0e010h\n"
                "main:   lxi h, var\n"
                "        resb 2\n"
                "        org 8000h\n"
                "var:    resb 2\n"
                "        section data\n"
                "tab:    db 1, 2\n")
    result = check_link("orgs", orgs, assemble("8080", orgs, ["rom.s"]), ["-align", "4"])
    if result:
        listing, mapped = result
        want = ("E000  c3 10 e0                 rom.s:2   reset:  jmp main\n"
                "E003  (5 zero bytes)           rom.s:3           org 0e008h\n"
                "E008  c9                       rom.s:4   rst1:   ret\n"
                "E009  (7 zero bytes)           rom.s:5           org 0e010h\n"
                "E010  21 00 80                 rom.s:6   main:   lxi h, var\n"
                "E013  (2 zero bytes)           rom.s:7           resb 2\n"
                "E018  01 02                    rom.s:11  tab:    db 1, 2\n")
        check(listing == want, "orgs: listing:\n" + listing)
        check("  text  start E000  end E015  size 0015\n  data  start E018  end E01A  size 0002\n" in mapped,
              "orgs: sections:\n" + mapped)
        check(re.search(r"^  \$8000 var \[LOCAL LABEL rom\.s\]$", mapped, re.M), "orgs: var:\n" + mapped)
        check(re.search(r"^  rom\.s  text E000-E015  data E018-E01A", mapped, re.M), "orgs: module:\n" + mapped)
        r = run([program("krellink-bin"), "-o", "f.bin", "-lst", "f.lst", "-fill", "0xff", "rom.obj"], orgs)
        shown = open(os.path.join(orgs, "f.lst")).read() if r.returncode == 0 else r.stderr
        check("E003  (5 bytes of ff)  " in shown and "E013  (2 bytes of ff)  " in shown, "orgs: -fill listing:\n" + shown)

    # Failures end as the image does: status 1, no file left behind.
    link = program("krellink-bin")
    for opt in ("-lst", "-map"):
        r = run([link, "-o", "x.bin", opt, "no/such/dir/x.out", "a.obj"], own)
        check(r.returncode == 1 and r.stderr == "error: can't create file: no/such/dir/x.out\n",
              "%s to an unwritable path: %d %r" % (opt, r.returncode, r.stderr))
        check(not os.path.exists(os.path.join(own, "x.bin")), "%s: an image was left behind" % opt)
        r = run([link, "-o", "x.bin", opt, "1", opt, "2", "a.obj"], own)
        what = {"-lst": "listing", "-map": "map"}[opt]
        check(r.returncode == 1 and r.stderr == "error: %s file name already defined\n" % what,
              "%s twice: %r" % (opt, r.stderr))
    r = run([link, "-o", "x.bin", "-lstx", "x.lst", "a.obj"], own)
    check(r.returncode == 1 and r.stderr == "error: can't open file: -lstx\n", "unknown option: %r" % r.stderr)
    check(not os.path.exists(os.path.join(own, "x.bin")) and not os.path.exists(os.path.join(own, "x.lst")),
          "unknown option: a file was left behind")

    # A source that cannot be read: its lines show their position.
    os.rename(os.path.join(own, "b.s"), os.path.join(own, "b.moved"))
    r = run([link, "-o", "y.bin", "-lst", "y.lst", "a.obj", "b.obj"], own)
    if check(r.returncode == 0, "unreadable source: %r" % r.stderr):
        shown = open(os.path.join(own, "y.lst")).read()
        check(re.search(r"^0010  c9 +b\.s:2 +<b\.s:2>$", shown, re.M), "unreadable source:\n" + shown)
finally:
    shutil.rmtree(work)

for f in failures:
    print(f)
print("checked: " + " ".join(checked))
print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)

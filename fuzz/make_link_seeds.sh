#!/usr/bin/env bash
# Rebuilds the seed corpus of fuzz_link_objects from real object files.
# Usage: fuzz/make_link_seeds.sh BUILD_DIR   (a build with the assemblers)
# A seed is one option byte, then input files separated by the marker line
# that link_objects.cpp splits at.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
as80=$build/assembler/cpu8080/krelasm-8080
as85=$build/assembler/cpu8080/krelasm-8085
as86=$build/assembler/cpu8086/krelasm-8086
asz80=$build/assembler/cpuz80/krelasm-z80
out=$root/fuzz/corpus/link
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

asm() { "$1" -o "$scratch/$2.obj" "$3" >/dev/null; }
cd "$root"  # module names are the paths as typed, relative to the repository
asm "$as80" main tests/e2e/link/main.s
asm "$as80" util tests/e2e/link/util.s
asm "$as80" unused tests/e2e/link/unused.s
asm "$as80" arith tests/e2e/programs/arith.s
asm "$as80" lib tests/e2e/programs/lib.s
asm "$as85" lib85 tests/e2e/programs/lib.s
asm "$as80" rec80 fuzz/seeds/records8080.s
asm "$as86" rec86 fuzz/seeds/records8086.s
asm "$asz80" recz80 fuzz/seeds/recordsz80.s
asm "$as80" org80 fuzz/seeds/org8080.s
asm "$as86" sieve tests/x86/programs/sieve.s
asm "$as86" jumptab tests/x86/programs/jumptab.s
# The shortest encodings: SELECT, ALTERNATIVE and END SELECT records.
"$as86" -O -o "$scratch/jumptab_o.obj" tests/x86/programs/jumptab.s >/dev/null
# Included files and macros: SOURCE FILE and MACRO CALLS records.
"$as80" -I examples/multi8080/inc -o "$scratch/multi_main.obj" examples/multi8080/main.s >/dev/null
"$as80" -I examples/multi8080/inc -o "$scratch/multi_strings.obj" examples/multi8080/strings.s >/dev/null
# A library of two modules, of which main.s reaches one.
"$build/librarian/krellib" "$scratch/utillib.obj" "$scratch/util.obj" "$scratch/unused.obj"

# Records that no assembler of the kit writes, and the edges of the bounds:
# a full expression stack, a reservation repeated towards the image limit.
python3 - "$scratch" <<'PY'
import struct, sys
def rec(t, v=0, data=b"", extra=0):
    return struct.pack("<BBHH", t, len(data), v & 0xFFFF, extra) + data
def module(name, body, cpu=0xF0):
    return rec(0, data=name) + rec(cpu) + rec(0x10) + body + rec(2, data=name)
ops = (rec(1, 1, extra=1) + rec(0x41, 12) + rec(0x41, 10) + rec(0x5A) + rec(0x41, -8) +
       rec(0x41, 1) + rec(0x56) + rec(0x58) + rec(0x57) + rec(0x60, data=b"k") + rec(0x40) +
       rec(0x44, data=b"k") + rec(0x41, 0) + rec(0x54) + rec(0x61) + rec(0x11) +
       rec(0x30, data=b"d") + rec(0x44, data=b"d") + rec(0x63) + rec(0x12) + rec(0x21, 0x9000) +
       rec(0x45, data=b"d"))
stack = rec(1, 2, extra=1) + rec(0x41, 1) * 128 + rec(0x50) * 127 + rec(0x62)
image = rec(1, 3, extra=1) + rec(0x42, 0x400) + rec(0x64) + rec(0x21, 0x7FFF) + rec(0x65)
for name, body in (("ops", ops), ("stack", stack), ("image", image)):
    with open("%s/%s.obj" % (sys.argv[1], name), "wb") as f:
        f.write(module(name.encode() + b".s", body))
PY

# seed NAME OPTION_BYTE FILE... ; a FILE of a+b is the two objects in one file
seed() {
  local name=$1 opt=$2
  shift 2
  {
    printf "\\x$opt"
    local first=1
    for f in "$@"; do
      [ $first = 1 ] || printf '\n#KRELOBJ\n'
      first=0
      for part in ${f//+/ }; do cat "$scratch/$part.obj"; done
    done
  } > "$out/$name"
}
rm -f "$out"/*
seed three_files 00 main util unused
seed one_file_three_modules 03 main+util+unused
seed filter_order 01 main unused util
seed program 0c arith lib
seed records80 11 rec80
seed records86 05 rec86
seed recordsz80 01 recz80
seed x86_program 01 sieve
seed x86_jumptab 84 jumptab
seed x86_optimized 01 jumptab_o
seed mixed_cpu_late 40 rec80 rec86
seed mixed_cpu 20 lib lib85
seed unwritten_records 01 ops
seed full_stack 00 stack
seed image_limit 04 image
seed library_after 01 main utillib
seed library_first 00 utillib main unused
seed include_macros 01 multi_main multi_strings
seed org 01 org80 util

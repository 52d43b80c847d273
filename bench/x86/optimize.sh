#!/usr/bin/env bash
# krelasm-8086 with and without -O against nasm -Ox (cpu 8086) on one
# generated program of LINES source lines (default 200000): image sizes,
# assembly and link times, settling runs, and whether the -O image equals
# nasm's. Usage: bench/x86/optimize.sh [build dir] [lines]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
lines=${2:-200000}
asm=$build/assembler/cpu8086/krelasm-8086
link=$build/linker/krellink-bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/gen.py" "$work/big.s" "$work/big.asm" "$lines" optimize

now() { date +%s.%N; }
measure() {  # mode flags...: assembles and links, prints size and times
  local mode=$1; shift
  local t0 t1 t2
  t0=$(now)
  "$asm" "$@" -o "$work/$mode.obj" "$work/big.s"
  t1=$(now)
  "$link" -align 1 -o "$work/$mode.bin" "$work/$mode.obj"
  t2=$(now)
  python3 -c 'import sys; m, s, a, b, c = sys.argv[1:]; a, b, c = map(float, (a, b, c))
print(f"{m:<12} image {int(s):>9,} bytes   assemble {b - a:.3f} s   link {c - b:.3f} s")' \
    "$mode" "$(stat -c %s "$work/$mode.bin")" "$t0" "$t1" "$t2"
}
# Settling runs of the same links, made in-process.
root=$here/../..
c++ -O2 -std=c++20 -I"$root/linker" -I"$root/assembler/core" "$root/bench/link/settle_runs.cpp" \
  "$root/linker/formats/bin.cpp" "$build/linker/libkrellink_core.a" "$build/common/libkrel_common.a" \
  -o "$work/settle_runs"
measure fixed
measure -O -O
for mode in fixed -O; do
  runs=$("$work/settle_runs" -align 1 -o "$work/check.bin" "$work/$mode.obj" | tail -1)
  echo "$mode: settling runs $runs"
done
t0=$(now)
nasm -f bin -Ox -w-all -o "$work/nasm.bin" "$work/big.asm"
t1=$(now)
python3 -c 'import sys; s, a, b = sys.argv[1:]
print(f"nasm -Ox     image {int(s):>9,} bytes   {float(b) - float(a):.3f} s")' \
  "$(stat -c %s "$work/nasm.bin")" "$t0" "$t1"
if cmp -s "$work/-O.bin" "$work/nasm.bin"; then same=yes; else same=NO; fi
echo "-O image identical to nasm's: $same"

#!/usr/bin/env bash
# Times krelasm-8086 + krellink-bin against nasm -f bin on one generated
# program of LINES source lines (default 200000), and compares the images.
# Usage: bench/x86/run.sh [build dir] [lines]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
lines=${2:-200000}
asm=$build/assembler/cpu8086/krelasm-8086
link=$build/linker/krellink-bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/gen.py" "$work/big.s" "$work/big.asm" "$lines"

now() { date +%s.%N; }
t0=$(now)
/usr/bin/time -f "%M" -o "$work/asm.mem" "$asm" -o "$work/big.obj" "$work/big.s"
t1=$(now)
/usr/bin/time -f "%M" -o "$work/link.mem" "$link" -align 1 -o "$work/big.bin" "$work/big.obj"
t2=$(now)
/usr/bin/time -f "%M" -o "$work/nasm.mem" nasm -f bin -w-all -o "$work/big.nbin" "$work/big.asm"
t3=$(now)
if cmp -s "$work/big.bin" "$work/big.nbin"; then same=yes; else same=NO; fi

python3 - "$lines" "$t0" "$t1" "$t2" "$t3" "$(cat "$work/asm.mem")" "$(cat "$work/link.mem")" \
  "$(cat "$work/nasm.mem")" "$(stat -c %s "$work/big.bin")" "$same" <<'PY'
import sys
lines = int(sys.argv[1])
t0, t1, t2, t3 = map(float, sys.argv[2:6])
asm_mem, link_mem, nasm_mem, size = map(int, sys.argv[6:10])
kit = t2 - t0
print(f"krelasm-8086: {lines} lines in {t1 - t0:.3f} s = {lines / (t1 - t0):,.0f} lines/s, "
      f"peak memory {asm_mem / 1024:.1f} MiB")
print(f"krellink-bin: {t2 - t1:.3f} s, peak memory {link_mem / 1024:.1f} MiB, image {size:,} bytes")
print(f"nasm -f bin:  {t3 - t2:.3f} s, peak memory {nasm_mem / 1024:.1f} MiB")
print(f"kit / nasm:   {kit / (t3 - t2):.2f} (kit {kit:.3f} s); images identical: {sys.argv[10]}")
PY

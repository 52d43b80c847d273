#!/usr/bin/env bash
# Times krelasm-8086 + krellink-bin against nasm -f bin on one generated
# program of LINES source lines (default 200000): RUNS paired runs (default
# 5), CPU time (user + system) medians and the median ratio; compares the
# images. With --syntax-nasm the kit reads the very source nasm reads
# (krelasm-8086 -syntax nasm, krellink-bin with no option).
# Usage: bench/x86/run.sh [--syntax-nasm] [build dir] [lines]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
nasm_syntax=
if [ "${1:-}" = --syntax-nasm ]; then nasm_syntax=yes; shift; fi
build=${1:-$here/../../build/default}
lines=${2:-200000}
runs=${RUNS:-5}
asm=$build/assembler/cpu8086/krelasm-8086
link=$build/linker/krellink-bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$nasm_syntax" ]; then
  python3 "$here/gen.py" "$work/big.s" "$work/big.asm" "$lines" nasm-syntax
  kit_source=("$work/big.asm") asm_flags=(-syntax nasm) link_flags=() label="krelasm-8086 -syntax nasm"
else
  python3 "$here/gen.py" "$work/big.s" "$work/big.asm" "$lines"
  kit_source=("$work/big.s") asm_flags=() link_flags=(-align 1) label=krelasm-8086
fi

cpu="python3 $here/../cputime.py"
: > "$work/times"
for _ in $(seq "$runs"); do
  # CPU seconds and peak KiB of the assembler, the linker and nasm.
  echo "$($cpu "$asm" ${asm_flags[@]+"${asm_flags[@]}"} -o "$work/big.obj" "${kit_source[@]}")" \
    "$($cpu "$link" ${link_flags[@]+"${link_flags[@]}"} -o "$work/big.bin" "$work/big.obj")" \
    "$($cpu nasm -f bin -w-all -o "$work/big.nbin" "$work/big.asm")" >> "$work/times"
done
if cmp -s "$work/big.bin" "$work/big.nbin"; then same=yes; else same=NO; fi

python3 - "$lines" "$work/times" "$(stat -c %s "$work/big.bin")" "$same" "$label" <<'PY'
import statistics, sys
lines, size, label = int(sys.argv[1]), int(sys.argv[3]), sys.argv[5]
rows = [list(map(float, l.split())) for l in open(sys.argv[2])]
med = lambda f: statistics.median(f(r) for r in rows)
asm, link, nasm = med(lambda r: r[0]), med(lambda r: r[2]), med(lambda r: r[4])
ratio = med(lambda r: (r[0] + r[2]) / r[4])
asm_mem, link_mem, nasm_mem = (max(r[i] for r in rows) for i in (1, 3, 5))
print(f"{label}: {lines} lines in {asm:.3f} s = {lines / asm:,.0f} lines/s, "
      f"peak memory {asm_mem / 1024:.1f} MiB")
print(f"krellink-bin: {link:.3f} s, peak memory {link_mem / 1024:.1f} MiB, image {size:,} bytes")
print(f"nasm -f bin:  {nasm:.3f} s, peak memory {nasm_mem / 1024:.1f} MiB")
print(f"kit / nasm:   {ratio:.2f} (median of {len(rows)} paired runs; kit {asm + link:.3f} s); "
      f"images identical: {sys.argv[4]}")
PY

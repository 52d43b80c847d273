#!/usr/bin/env bash
# Times krelasm-z80 on a generated 200,000-line Z80 source, and krelasm-8080
# on the 8080 source of the same shape (bench/asm8080/gen.py), best of RUNS.
# Usage: bench/asmz80/run.sh [build dir] [lines] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
lines=${2:-200000}
runs=${3:-5}
. "$here/../timing.sh"
python3 "$here/gen.py" "$lines" > "$work/z80.asm"
python3 "$here/../asm8080/gen.py" "$lines" > "$work/i8080.asm"

# name, program, source: best time of the runs, its peak memory, object size
measure() {
  local name=$1 asm=$2 src=$3 t
  t=$(best "$runs" "$asm" -o "$work/$name.obj" "$src")
  python3 - "$name" "$t" "$lines" "$(cat "$work/mem")" "$(stat -c %s "$work/$name.obj")" <<'PY'
import sys
name, secs, lines, mem, size = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
print(f"{name}: {lines} lines in {secs:.3f} s = {lines / secs:,.0f} lines/s, peak memory {mem / 1024:.1f} MiB, object {size:,} bytes")
PY
}
measure krelasm-z80 "$build/assembler/cpuz80/krelasm-z80" "$work/z80.asm"
measure krelasm-8080 "$build/assembler/cpu8080/krelasm-8080" "$work/i8080.asm"

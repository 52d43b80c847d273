#!/usr/bin/env bash
# Times krelasm-8080 on a generated 200,000-line source against `wc -w` on
# the same file: RUNS paired runs (default 5), CPU time medians and the
# median ratio.
# Usage: bench/asm8080/run.sh [build dir] [lines]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
lines=${2:-200000}
runs=${RUNS:-5}
asm=$build/assembler/cpu8080/krelasm-8080
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/gen.py" "$lines" > "$work/big.asm"
cpu="python3 $here/../cputime.py"
: > "$work/times"
for _ in $(seq "$runs"); do
  # CPU seconds and peak KiB of each, one pair of runs per line.
  echo "$($cpu "$asm" -o "$work/big.obj" "$work/big.asm") $($cpu wc -w "$work/big.asm")" >> "$work/times"
done
python3 - "$lines" "$work/times" "$(stat -c %s "$work/big.obj")" <<'PY'
import statistics, sys
lines, size = int(sys.argv[1]), int(sys.argv[3])
rows = [list(map(float, l.split())) for l in open(sys.argv[2])]
asm = statistics.median(r[0] for r in rows)
wc = statistics.median(r[2] for r in rows)
ratio = statistics.median(r[0] / r[2] for r in rows)
mem = max(r[1] for r in rows)
print(f"krelasm-8080: {lines} lines in {asm:.3f} s = {lines / asm:,.0f} lines/s, peak memory {mem / 1024:.1f} MiB, object {size:,} bytes")
print(f"wc -w:        {wc:.3f} s")
print("(CPU seconds, user + system)")
print(f"asm / wc -w:  {ratio:.2f} (median of {len(rows)} paired runs)")
PY

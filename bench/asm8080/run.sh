#!/usr/bin/env bash
# Times krelasm-8080 on a generated 200,000-line source.
# Usage: bench/asm8080/run.sh [build dir] [lines]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
lines=${2:-200000}
asm=$build/assembler/cpu8080/krelasm-8080
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/gen.py" "$lines" > "$work/big.asm"
start=$(date +%s.%N)
/usr/bin/time -f "%M" -o "$work/mem" "$asm" -o "$work/big.obj" "$work/big.asm"
end=$(date +%s.%N)
python3 - "$start" "$end" "$lines" "$(cat "$work/mem")" "$(stat -c %s "$work/big.obj")" <<'PY'
import sys
start, end, lines, mem, size = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
secs = end - start
print(f"krelasm-8080: {lines} lines in {secs:.3f} s = {lines / secs:,.0f} lines/s, peak memory {mem / 1024:.1f} MiB, object {size:,} bytes")
PY

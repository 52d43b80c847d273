#!/usr/bin/env bash
# Times krelasm-z80 -syntax classic (and krellink-bin after it) against pasmo
# and z80asm on one generated period-style Z80 source that all three read
# (gen_classic.py), in the same run: CPU time (user + system) by
# bench/cputime.py, best of RUNS; the three images must be the same.
# Usage: bench/asmz80/classic.sh [build dir] [lines] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/default}
lines=${2:-20000}
runs=${3:-10}
. "$here/../timing.sh"
for tool in pasmo z80asm; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 1; }
done
src=$work/classic.asm
python3 "$here/gen_classic.py" "$lines" > "$src"
asm=$build/assembler/cpuz80/krelasm-z80
link=$build/linker/krellink-bin

# name, command...: the best CPU seconds of the runs, and the peak memory
cpu() {
  local name=$1 b="" t m=""
  shift
  for _ in $(seq "$runs"); do
    read -r t m < <(python3 "$here/../cputime.py" "$@")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$name $b $m"
}
{
  cpu krelasm "$asm" -syntax classic -o "$work/kit.obj" "$src"
  cpu krellink "$link" -o "$work/kit.bin" "$work/kit.obj"
  cpu pasmo pasmo --nocase "$src" "$work/pasmo.bin"
  cpu z80asm z80asm -o "$work/z80asm.bin" "$src"
} > "$work/times"
for ref in pasmo z80asm; do
  cmp -s "$work/kit.bin" "$work/$ref.bin" || { echo "the image differs from $ref's"; exit 1; }
done
python3 - "$work/times" "$(grep -c . "$src")" "$(stat -c %s "$work/kit.bin")" <<'PY'
import sys
t = {}
for line in open(sys.argv[1]):
    name, secs, mem = line.split()
    t[name] = (float(secs), int(mem))
lines, size = int(sys.argv[2]), int(sys.argv[3])
kit = t["krelasm"][0] + t["krellink"][0]
print(f"{lines} lines, image {size:,} bytes, the same from all three")
for name, (secs, mem) in t.items():
    print(f"  {name:9} {secs * 1000:8.2f} ms CPU  {mem / 1024:6.1f} MiB")
print(f"  kit (assembler + linker) {kit * 1000:.2f} ms: "
      f"{t['pasmo'][0] / kit:.1f}x pasmo's speed, {t['z80asm'][0] / kit:.1f}x z80asm's")
PY

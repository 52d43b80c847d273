#!/usr/bin/env bash
# Times assembling and linking a generated program of many 8080 modules with
# cross-module references; reports time, peak memory and settling runs.
# Usage: bench/link/run.sh [build dir] [modules] [lines per module]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
modules=${2:-1000}
lines=${3:-200}
asm=$build/assembler/cpu8080/krelasm-8080
link=$build/linker/krellink-bin
. "$here/../timing.sh"
cd "$work"
python3 "$here/gen.py" . "$modules" "$lines"
total=$(cat m*.s | wc -l)

asm_secs=$(timed bash -c "for f in m*.s; do '$asm' -o \"\${f%.s}.obj\" \"\$f\"; done")
asm_mem=$(cat "$work/mem")
link_secs=$(timed "$link" -text 0x100 -sym big.sym -o big.bin m*.obj)
link_mem=$(cat "$work/mem")

# The settling runs come from the same link run in-process.
c++ -O2 -std=c++20 -I"$root/linker" -I"$root/assembler/core" "$here/settle_runs.cpp" \
  "$root/linker/formats/bin.cpp" "$build/linker/libkrellink_core.a" "$build/common/libkrel_common.a" \
  -o settle_runs
runs=$(./settle_runs -text 0x100 -o check.bin m*.obj | tail -1)
cmp -s big.bin check.bin || { echo "in-process link differs from the program's"; exit 1; }

printf 'modules %d, source lines %d, image %d bytes, symbols %d\n' "$modules" "$total" \
  "$(stat -c %s big.bin)" "$(wc -l < big.sym)"
printf 'assemble: %.2f s (%d runs of krelasm-8080, peak %d KiB each at most)\n' "$asm_secs" "$modules" "$asm_mem"
printf 'link:     %.2f s, peak memory %d KiB, settling runs %d\n' "$link_secs" "$link_mem" "$runs"

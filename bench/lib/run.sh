#!/usr/bin/env bash
# Does the library index pay? A program that calls USED routines of a set of
# MODULES is linked against the set as separate object files, as one object
# file of all modules (either way the linker reads every module) and as a
# krellib library (the index says which modules to read). Reports time (best of REPEAT) and peak memory
# of both links and checks that they give the same image.
# Usage: bench/lib/run.sh [build dir] [modules] [lines per module] [used] [repeat]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
modules=${2:-1000}
lines=${3:-60}
used=${4:-10}
repeat=${5:-5}
asm=$build/assembler/cpu8080/krelasm-8080
link=$build/linker/krellink-bin
lib=$build/librarian/krellib
. "$here/../timing.sh"
cd "$work"
python3 "$here/gen.py" . "$modules" "$lines" "$used"
for f in m*.s main.s; do "$asm" -o "${f%.s}.obj" "$f"; done
cat m[0-9]*.obj > all.obj

make_secs=$(best "$repeat" "$lib" lib.a m[0-9]*.obj)
files_secs=$(best "$repeat" "$link" -text 0x100 -o files.bin main.obj m[0-9]*.obj)
files_mem=$(cat "$work/mem")
obj_secs=$(best "$repeat" "$link" -text 0x100 -o obj.bin main.obj all.obj)
obj_mem=$(cat "$work/mem")
lib_secs=$(best "$repeat" "$link" -text 0x100 -o lib.bin main.obj lib.a)
lib_mem=$(cat "$work/mem")
cmp -s obj.bin lib.bin && cmp -s files.bin lib.bin || { echo "the links give different images"; exit 1; }
kept=$("$link" -v -text 0x100 -o lib.bin main.obj lib.a | grep -c '^Add Library Module' || true)

printf 'modules %d of %d source lines each, %d called; object file %d bytes, library %d bytes, image %d bytes\n' \
  "$modules" "$lines" "$used" "$(stat -c %s all.obj)" "$(stat -c %s lib.a)" "$(stat -c %s lib.bin)"
printf 'krellib:                %.3f s\n' "$make_secs"
printf 'link, %d object files: %.3f s, peak %d KiB (every module read)\n' "$modules" "$files_secs" "$files_mem"
printf 'link, one object file:  %.3f s, peak %d KiB (every module read)\n' "$obj_secs" "$obj_mem"
printf 'link, library:          %.3f s, peak %d KiB (%d modules read)\n' "$lib_secs" "$lib_mem" "$kept"
printf 'the index saves %.0f%% of the link time\n' "$(echo "100 * (1 - $lib_secs / $obj_secs)" | bc -l)"

#!/bin/sh
# Rebuilds helpers.obj, the helper routines as one object file of three
# modules (several modules may follow each other in one object file).
# Usage: lib/make-helpers.sh [FOLDER OF krelasm-8086]
set -e
cd "$(dirname "$0")"
asm=krelasm-8086
[ -n "$1" ] && asm="$1/krelasm-8086"
for m in print hex beep; do "$asm" -o "$m.part" "$m.s"; done
cat print.part hex.part beep.part > helpers.obj
rm -f print.part hex.part beep.part

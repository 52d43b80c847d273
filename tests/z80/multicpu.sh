#!/usr/bin/env bash
# A Z80 module and an 8080 module link together only with -multicpu: the
# CPU record tells them apart.
# Usage: multicpu.sh KRELASM-Z80 KRELASM-8080 LINKER
set -euo pipefail
z80=$1 i8080=$2 link=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'ex af, af'"'"'\ncall there\n' >z.s
printf 'global there\nthere: xchg\n' >i.s
"$z80" -o z.obj z.s
"$i8080" -o i.obj i.s
if "$link" -o both.bin z.obj i.obj 2>err.txt; then
  echo "linked without -multicpu"; exit 1
fi
[ "$(cat err.txt)" = "error: mismatch cpu type at file: i.obj" ] || { cat err.txt; exit 1; }
"$link" -multicpu -align 1 -o both.bin z.obj i.obj
[ "$(od -An -tx1 both.bin | tr -d ' \n')" = "08cd0400eb" ] || { od -An -tx1 both.bin; exit 1; }

#!/usr/bin/env bash
# Multi-module link of real assembler output: main.s, an unused module and
# util.s, linked with default and with explicit placement; the verbose lines,
# the image and the symbol file must equal the expected files.
# Usage: link_check.sh ASSEMBLER LINKER
set -euo pipefail
asm=$1 link=$2
here=$(cd "$(dirname "$0")/link" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$here"/*.s .
for m in main unused util; do "$asm" -o "$m.obj" "$m.s"; done

check() {  # name, linker options...
  local name=$1
  shift
  "$link" -v "$@" -sym "$name.sym" -o "$name.bin" main.obj unused.obj util.obj >"$name.out"
  od -An -v -tx1 "$name.bin" >"$name.hex"
  for ext in out sym hex; do diff -u "$here/$name.$ext" "$name.$ext"; done
}
check default -text 0x100
check placed -align 1 -text 0x100 -data 0x120 -bss 0x300

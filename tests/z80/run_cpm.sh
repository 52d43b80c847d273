#!/usr/bin/env bash
# Assembles a CP/M test program and the shared helpers, links them at 0x100
# and runs the image in the Altair simulator as a Z80. A stand-in for the
# BDOS (functions 2 and 9) at 5 writes to the second serial port (data port
# 0x13, attached to out.txt), and a halt at 0 catches the return to CP/M.
# What the program prints must equal NAME.out. Exit 77 (skipped) without
# the simulator.
# Usage: run_cpm.sh ASSEMBLER LINKER NAME [ASSEMBLER ARGUMENTS OF NAME...]
set -euo pipefail
asm=$1 link=$2 name=$3
shift 3
here=$(cd "$(dirname "$0")/programs" && pwd)
. "$(dirname "$0")/../e2e/altair.sh"
altair_start
"$asm" "$@" -o main.obj "$here/$name.s"
"$asm" -o lib.obj "$here/lib.s"
"$link" -text 0x100 -align 1 -o prog.com main.obj lib.obj
# f000: ld a, c / cp 2 / jr z, f011 / cp 9 / ret nz
# f008: ld a, (de) / cp '$' / ret z / out (13h), a / inc de / jr f008
# f011: ld a, e / out (13h), a / ret
{
  echo "set cpu z80"
  echo "attach ptp out.txt"
  echo "dep 0 76"
  echo "dep 5 c3"
  echo "dep 6 00"
  echo "dep 7 f0"
  addr=$((0xf000))
  for byte in 79 fe 02 28 0c fe 09 c0 1a fe 24 c8 d3 13 13 18 f7 7b d3 13 c9; do
    printf 'dep %x %s\n' $addr $byte
    addr=$((addr + 1))
  done
  echo "load prog.com 100"
  echo "dep sp ef00"
  echo "go 100"
  echo "quit"
} >run.sim
altair_run "$here/$name.out"

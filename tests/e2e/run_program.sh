#!/usr/bin/env bash
# Assembles a test program and the shared helpers, links them at 0x100 and
# runs the image in the Altair simulator as an 8080; what the program sends to
# the serial port must equal NAME.out. Exit 77 (skipped) without the simulator.
# Usage: run_program.sh ASSEMBLER LINKER NAME [ASSEMBLER ARGUMENTS OF NAME...]
set -euo pipefail
asm=$1 link=$2 name=$3
shift 3
here=$(cd "$(dirname "$0")/programs" && pwd)
. "$(dirname "$0")/altair.sh"
altair_start
"$asm" "$@" -o main.obj "$here/$name.s"
"$asm" -o lib.obj "$here/lib.s"
"$link" -text 0x100 -o prog.bin main.obj lib.obj
# The second serial port (data port 0x13) writes into out.txt; hlt ends the run.
cat >run.sim <<SIM
set cpu 8080
attach ptp out.txt
load prog.bin 100
go 100
quit
SIM
altair_run "$here/$name.out"

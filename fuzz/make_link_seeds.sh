#!/usr/bin/env bash
# Rebuilds the seed corpus of fuzz_link_objects from real object files.
# Usage: fuzz/make_link_seeds.sh BUILD_DIR   (a build with the assemblers)
# A seed is one option byte, then input files separated by the marker line
# that link_objects.cpp splits at.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
as80=$build/assembler/cpu8080/krelasm-8080
as85=$build/assembler/cpu8080/krelasm-8085
as86=$build/assembler/cpu8086/krelasm-8086
out=$root/fuzz/corpus/link
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

asm() { "$1" -o "$scratch/$2.obj" "$3" >/dev/null; }
cd "$root"  # module names are the paths as typed, relative to the repository
asm "$as80" main tests/e2e/link/main.s
asm "$as80" util tests/e2e/link/util.s
asm "$as80" unused tests/e2e/link/unused.s
asm "$as80" arith tests/e2e/programs/arith.s
asm "$as80" lib tests/e2e/programs/lib.s
asm "$as85" lib85 tests/e2e/programs/lib.s
asm "$as80" rec80 fuzz/seeds/records8080.s
asm "$as86" rec86 fuzz/seeds/records8086.s
asm "$as86" sieve tests/x86/programs/sieve.s
asm "$as86" jumptab tests/x86/programs/jumptab.s

# seed NAME OPTION_BYTE FILE... ; a FILE of a+b is the two objects in one file
seed() {
  local name=$1 opt=$2
  shift 2
  {
    printf "\\x$opt"
    local first=1
    for f in "$@"; do
      [ $first = 1 ] || printf '\n#KRELOBJ\n'
      first=0
      for part in ${f//+/ }; do cat "$scratch/$part.obj"; done
    done
  } > "$out/$name"
}
rm -f "$out"/*
seed three_files 00 main util unused
seed one_file_three_modules 03 main+util+unused
seed filter_order 01 main unused util
seed program 0c arith lib
seed records80 11 rec80
seed records86 05 rec86
seed x86_program 01 sieve
seed x86_jumptab 84 jumptab
seed mixed_cpu_late 40 rec80 rec86
seed mixed_cpu 20 lib lib85

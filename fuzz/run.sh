#!/usr/bin/env bash
# Builds the fuzz targets in build/fuzz and runs each for SECONDS from its
# checked-in seeds; fails if any target reports a crash, leak, timeout or
# sanitizer error. Usage: fuzz/run.sh SECONDS
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:?usage: fuzz/run.sh SECONDS}
case $secs in '' | *[!0-9]*) echo "fuzz/run.sh: SECONDS must be a number" >&2; exit 2 ;; esac

command -v clang++ >/dev/null || { echo "fuzz/run.sh: clang++ not found" >&2; exit 2; }
build=$root/build/fuzz
CXX=clang++ cmake -S "$root" -B "$build" -DKREL_FUZZ=ON -DKREL_TESTS=OFF >/dev/null || exit 1

# target  seeds (globs under the tree, joined by ',')  dictionaries (joined into one)
targets=(
  "fuzz_asm8080 fuzz/corpus/asm8080/* asm.dict"
  "fuzz_asm8085 fuzz/corpus/asm8080/* asm.dict"
  "fuzz_asm8086 fuzz/corpus/asm8086/*,tests/x86/programs/*.s asm.dict asm8086.dict"
  "fuzz_asmz80 fuzz/corpus/asmz80/*,tests/z80/programs/*.s asm.dict asmz80.dict"
  "fuzz_link_objects fuzz/corpus/link/* link.dict"
  "fuzz_librarian fuzz/corpus/link/* link.dict"
  "fuzz_project_reader fuzz/corpus/project/*"
)
names=()
for t in "${targets[@]}"; do names+=("${t%% *}"); done
cmake --build "$build" -j4 --target "${names[@]}" >/dev/null || exit 1

scratch=$build/runs/$(date +%Y%m%d-%H%M%S)-$$
failed=()
for t in "${targets[@]}"; do
  read -r name seeds dicts <<<"$t"
  dir=$scratch/$name
  mkdir -p "$dir/corpus" "$dir/artifacts"
  IFS=, read -r -a globs <<<"$seeds"
  for g in "${globs[@]}"; do cp $root/$g "$dir/corpus/"; done
  args=(-max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=8192
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/artifacts/")
  if [ -n "$dicts" ]; then
    for d in $dicts; do cat "$root/fuzz/$d"; echo; done >"$dir/dict"
    args+=(-dict="$dir/dict")
  fi
  # The outer bound catches a target that stops answering altogether.
  (cd "$dir" && timeout --kill-after=10 $((secs + 120)) \
     "$build/fuzz/$name" "${args[@]}" corpus >"$dir/log.txt" 2>&1)
  status=$?
  stats=$(grep -E '^#[0-9]+' "$dir/log.txt" | tail -n 1)
  if [ $status -ne 0 ] || [ -n "$(ls -A "$dir/artifacts")" ]; then
    echo "FAIL $name (status $status): $dir/log.txt"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$dir/log.txt" | head -n 5
    failed+=("$name")
  else
    echo "ok   $name: $stats"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}"
  exit 1
fi
echo "all fuzz targets clean; logs in $scratch"

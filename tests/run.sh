#!/usr/bin/env bash
# Installs what the tests need (only what is missing), then builds and runs
# every test, in the normal build and under the sanitizers.
# Usage: tests/run.sh [preset ...]   (default: default sanitize)
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in cmake g++ clang libclang-rt-14-dev libgtest-dev nasm simh libunicorn-dev python3 python3-unicorn ninja-build binutils srecord; do
  have_pkg "$pkg" || need+=("$pkg")
done
# Independent Z80 assemblers and disassembler for the Z80 tests.
for pkg in pasmo z80asm z80dasm; do
  have_pkg "$pkg" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${need[@]}"
fi

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default sanitize)
jobs=$(nproc 2>/dev/null || echo 2)
for preset in "${presets[@]}"; do
  echo "== $preset =="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" --no-tests=error
done

#!/usr/bin/env bash
# Builds the kit's programs (not the test suite: that is tests/run.sh), then
# makes the bundled CP/M example with krelbuild and says where the image is
# and how large it is.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset kit > /dev/null
cmake --build --preset kit -j "$(nproc 2>/dev/null || echo 2)"
bin=$PWD/build/kit
export PATH="$bin/builder:$bin/assembler/cpu8080:$bin/assembler/cpu8086:$bin/linker:$PATH"
krelbuild examples/hello8080/hello.prj make release
image=examples/hello8080/hello.com
echo "image: $image ($(wc -c < "$image") bytes, load at 0x100)"

#!/usr/bin/env bash
# Times krelbuild make, build (from clean, after touching one source, with
# nothing to do) and ninja over the generated modules of bench/link, each as
# a ratio to make; all must give the same image. For reference, the bare
# assemblies run by xargs -P, as parallel as the machine allows just now.
# Usage: bench/build/run.sh [build dir] [modules] [lines per module]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
modules=${2:-1000}
lines=${3:-200}
command -v ninja > /dev/null || { echo "ninja is not installed (Debian: ninja-build)"; exit 1; }
. "$here/../timing.sh"
mkdir "$work/sdk" "$work/p"
ln -s "$build/assembler/cpu8080/krelasm-8080" "$build/linker/krellink-bin" "$build/builder/krelbuild" "$work/sdk/"
cd "$work/p"
python3 "$root/bench/link/gen.py" . "$modules" "$lines"
{
  printf '[config]\nsdk_path = %s\n[files:8080]\n' "$work/sdk"
  # Lines are taken from the last one up: m0000 (the start) is linked first.
  ls m*.s | sort -r
  printf '[link:release]\nfilename = big.bin\ntext = 0x100\n'
} > big.prj

clean() { "$work/sdk/krelbuild" big.prj clean release; rm -f ./*.obj.d build.ninja .ninja_log .ninja_deps; }
touch_one() { sleep 0.05; touch m0500.s; }

make_s=$(secs "$work/sdk/krelbuild" big.prj make release)
cp big.bin made.bin
clean
build_s=$(secs "$work/sdk/krelbuild" big.prj build release)
cmp -s big.bin made.bin || { echo "build gives another image"; exit 1; }
touch_one
touch_s=$(secs "$work/sdk/krelbuild" big.prj build release)
none_s=$(secs "$work/sdk/krelbuild" big.prj build release)
clean
"$work/sdk/krelbuild" big.prj ninja release
ninja_s=$(secs ninja)
cmp -s big.bin made.bin || { echo "ninja gives another image"; exit 1; }
touch_one
ninja_touch_s=$(secs ninja)
rm -f ./*.obj
asm="$work/sdk/krelasm-8080"
xargs_s=$(secs bash -c "ls m*.s | xargs -P $(nproc) -I{} '$asm' -o {}.obj {}")

ratio() { echo "$1 / $make_s" | bc -l; }
printf 'modules %d of %d lines, %d processors\n' "$modules" "$lines" "$(nproc)"
printf '%-32s %7.2f s  ratio %5.3f\n' "make" "$make_s" 1 \
  "build from clean" "$build_s" "$(ratio "$build_s")" \
  "build after touching one source" "$touch_s" "$(ratio "$touch_s")" \
  "build with nothing to do" "$none_s" "$(ratio "$none_s")" \
  "ninja from clean" "$ninja_s" "$(ratio "$ninja_s")" \
  "ninja after touching one source" "$ninja_touch_s" "$(ratio "$ninja_touch_s")" \
  "assemblies alone, xargs -P" "$xargs_s" "$(ratio "$xargs_s")"

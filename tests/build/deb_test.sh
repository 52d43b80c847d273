#!/usr/bin/env bash
# The Debian package of this build: made with cpack, unpacked into a scratch
# root with dpkg -x; the programs found there answer --version, their man
# pages and the documentation are there, and they make an installed example.
# Usage: deb_test.sh CPACK CPACK-CONFIG VERSION EXPECTED-FOLDER
set -euo pipefail
cpack=$1 config=$2 version=$3 expected=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$config" -G DEB -B "$work/pkg" > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail cpack; }
debs=("$work"/pkg/krel_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "no krel_${version}_*.deb"
[ "$(dpkg-deb -f "${debs[0]}" Package)" = krel ] || fail "package name"
dpkg -x "${debs[0]}" "$work/root"

root=$work/root/usr
for program in krelasm-8080 krelasm-8085 krelasm-8086 krelasm-z80 krellink-bin krellink-hex krellib krelbuild; do
  [ -x "$root/bin/$program" ] || fail "$program not in usr/bin"
  [ "$("$root/bin/$program" --version)" = "$program (Krel) $version" ] || fail "$program --version"
  page=$root/share/man/man1/$program.1
  [ -s "$page" ] || fail "no man page for $program"
  if command -v groff > /dev/null; then
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "man page of $program: $warnings"
  fi
done
[ -s "$root/share/doc/krel/README.md" ] || fail "no README"
[ ! -e "$root/share/doc/krel/examples/hello8080/hello.com" ] || fail "a built image among the examples"

# The installed programs, found on the search path, make an installed example.
cp -r "$root/share/doc/krel/examples/hello8080" "$work/hello"
(cd "$work/hello" && PATH="$root/bin:$PATH" "$root/bin/krelbuild" hello.prj build release > /dev/null) ||
  fail "krelbuild build"
cmp "$work/hello/hello.com" "$expected/hello8080.com" || fail "image differs"
echo "ok: ${debs[0]##*/}"

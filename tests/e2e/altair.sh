# Sourced by the scripts that run a test program in the Altair simulator.
# altair_start: exit 77 (skipped) without the simulator, else into a scratch
# folder $work, removed at exit.
altair_start() {
  command -v altairz80 >/dev/null || { echo "altairz80 is not installed"; exit 77; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cd "$work"
}

# altair_run EXPECTED: runs the simulator script run.sim of the scratch
# folder, which sends the program's output to out.txt; the program must halt
# and its output equal EXPECTED.
altair_run() {
  touch out.txt
  if ! timeout 30 altairz80 run.sim </dev/null >sim.log 2>&1; then
    echo "the simulator failed or ran out of time"; cat sim.log; exit 1
  fi
  grep -q "HALT instruction" sim.log || { echo "the program did not halt"; cat sim.log; exit 1; }
  diff -u "$1" out.txt
}

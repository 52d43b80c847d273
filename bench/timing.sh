# Sourced by the bench scripts: a scratch folder $work, removed at exit, and
# the wall-clock timing of a command.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seconds of a command, its output discarded.
secs() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# The same, with the command's peak memory in KiB in $work/mem.
timed() { secs /usr/bin/time -f "%M" -o "$work/mem" "$@"; }

# The best seconds of COUNT timed runs; $work/mem holds the last run's peak.
best() {
  local count=$1 b="" t
  shift
  for _ in $(seq "$count"); do
    t=$(timed "$@")
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}

#!/usr/bin/env bash
# Peak memory of updrift-sim on long inputs: 5,000 rounds in one run, with
# and without a trace, and a key script with a 10 MB text: line. The trace
# is written as the run goes and the keys are read as they fall due, so
# neither grows with the run.
#   bench/memory.sh BUILD_DIR      (e.g. build-bench; needs GNU time)
set -euo pipefail
build=${1:?usage: bench/memory.sh BUILD_DIR}
sim="$build/updrift-sim"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build"/game/*.efx "$build"/game/dats.qel "$work"/

# Each round: level 5, straight off the left edge, "y" for another.
awk 'BEGIN {
  print "0 a"; print "10 1"; t = 20
  for (round = 0; round < 5000; ++round) {
    printf "%d 5\n", t; t += 4700
    for (i = 0; i < 22; ++i) printf "%d Left\n", t + 6 * i
    t += 1000; printf "%d y\n", t; t += 1
  }
}' > "$work/rounds.keys"
{ echo "0 a"; printf '10 text:'; head -c 10000000 /dev/zero | tr '\0' x; echo; } > "$work/long-line.keys"

peak() {  # peak NAME ARGS...: the run's peak resident memory
  local name=$1
  shift
  /usr/bin/time -f "%M" -o "$work/rss" "$sim" --dir "$work" "$@" >/dev/null
  printf '%-36s %6.1f MB peak\n' "$name" "$(awk '{ print $1 / 1024 }' "$work/rss")"
}
peak "5,000 rounds, no trace" --keys "$work/rounds.keys"
peak "5,000 rounds, trace to a file" --keys "$work/rounds.keys" --trace "$work/trace.txt"
echo "  (the trace: $(wc -l < "$work/trace.txt") lines, $(du -m "$work/trace.txt" | cut -f1) MB)"
peak "a 10 MB text: line" --keys "$work/long-line.keys"
peak "the title only (a floor)" --until 1

#!/usr/bin/env bash
# The window from real play, under Xvfb: for a round at each level, the
# frame-interval error against the level's pause (mean, sd, p99), beside a
# bare loop that only sleeps to the same deadlines; the time to the title,
# the peak memory and the processor share of the rounds; and every typewriter
# click as SDL's disk audio driver got it (its length and its delay). The bare
# loop runs at the same time as the rounds, so both see the same load. All of
# it idle, then again with every core busy. A benchmark: figures, no verdict.
#
#   bench/window_pacing.sh [BUILD_DIR] [FRAMES]     (defaults: build, 1000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
frames=${2:-1000}
probe="$build/bench/window-frames"
[ -x "$probe" ] || { echo "no $probe: build the project first" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
busy_pids=()
stop_busy() {
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  busy_pids=()
}
cleanup() {
  stop_busy
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$build"/game/* "$work"/

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$work/display")"

host_load() {
  echo "# $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
}

measure() {  # measure CONDITION
  host_load
  for level in 1 2 3 4 5; do
    (cd "$work" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" \
      "$probe" --frames "$frames" "$level" 2>/dev/null) | sed "s/^/$1 /"
  done
}

echo "# window-frames, $frames frame intervals per level; errors against the level's pause"
measure idle
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  busy_pids+=($!)
done
measure busy
stop_busy

#!/usr/bin/env bash
# Watching a recording in the real window under Xvfb. A session typed with
# xdotool (the title, the menu, a round at level 3 with arrows until it
# ends, "n") lands in recordings/ by itself; `updrift --replay` plays it:
#   - at its own pace: the trace on the game's clock is the session's, line
#     for line and to the last time stamp; the window's last screen is
#     updrift-sim's above a line that says the replay has ended, as the title
#     does, and a key ends it;
#   - paused, resumed and at 2x, 4x and 8x: the same trace again;
#   - stopped with Escape: at once, without waiting for a key.
# The folder's dats.qel is the same after every replay, and no replay leaves
# its folder behind. A session with --no-record leaves no recording, and one
# whose recordings folder cannot be made plays on after one line on stderr.
#   replay_test.sh UPDRIFT UPDRIFT_SIM GAME_DIR
set -u
game=$1
sim=$2
game_dir=$3
. "$(dirname "$0")/../shell_checks.sh"
. "$(dirname "$0")/x_display.sh"
give_up() {
  fail "$*"
  echo "--- stderr:"; cat "$work/stderr"
  exit 1
}

mkdir "$work/window" "$work/tmp" "$work/quiet"
cp "$game_dir"/*.efx "$game_dir"/dats.qel "$work/window"/
cp "$game_dir"/*.efx "$game_dir"/dats.qel "$work/quiet"/
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export TMPDIR=$work/tmp  # where a replay makes its folder

start_display

# Starts the game in the background and finds its window.
start_game() {
  "$game" "$@" 2>"$work/stderr" &
  game_pid=$!
  window=$(timeout 30 xdotool search --sync --name '^Updrift' 2>/dev/null | head -n 1)
  [ -n "$window" ] || give_up "no window appeared"
}
# Waits for the game to end; sets status.
wait_game() {
  for _ in $(seq 600); do
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$game_pid" 2>/dev/null && give_up "the game did not end"
  wait "$game_pid"
  status=$?
  game_pid=""
}
type_key() {
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key "$1"
}
# The trace reaches its file whenever the game waits for a key.
lines_like() { grep -cP -- "$1" "$work/session.trace" 2>/dev/null; }
wait_for() {  # wait_for PATTERN [COUNT]
  for _ in $(seq 600); do
    [ "$(lines_like "$1")" -ge "${2:-1}" ] && return 0
    kill -0 "$game_pid" 2>/dev/null || give_up "the game ended while waiting for '$1'"
    sleep 0.1
  done
  give_up "no line '$1' within 60 s"
}
wait_for_title() {  # wait_for_title PATTERN
  for _ in $(seq 900); do
    xdotool getwindowname "$window" 2>/dev/null | grep -q -- "$1" && return 0
    kill -0 "$game_pid" 2>/dev/null || give_up "the game ended while waiting for the title '$1'"
    sleep 0.1
  done
  give_up "no title '$1' within 90 s"
}

# The session: arrows until the round ends; a new best asks for a name.
question_end='\tprint\t\d+\t\d+\t\?$'
play_again='\tprint\t\d+\t\d+\tDo you want to play again\?$'
name_prompt='\tprint\t\d+\t\d+\tYour Name'
start_game --dir "$work/window" --trace-clock game --trace "$work/session.trace"
wait_for '\tload\ttitle\.efx$'
sleep 8  # a long look at the title, for the replay to be steered in
type_key a
wait_for '\tload\tmain\.efx$'
type_key 1
wait_for "$question_end"
type_key 3
for _ in $(seq 600); do
  [ "$(lines_like "$play_again")" -gt 0 ] || [ "$(lines_like "$name_prompt")" -gt 0 ] && break
  kill -0 "$game_pid" 2>/dev/null || give_up "the game ended during the round"
  type_key Left
  sleep 0.1
done
if [ "$(lines_like "$play_again")" -eq 0 ]; then
  wait_for "$name_prompt"
  for key in T e s t e r Return; do type_key "$key"; done
  wait_for "$play_again"
fi
type_key n
wait_game
check "the session's exit status" 0 "$status"

# It landed in recordings/, marked when it set a new best.
recordings=$(ls "$work/window/recordings")
check "one recording in recordings/" 1 "$(wc -l <<<"$recordings")"
rec="$work/window/recordings/$recordings"
grep -qP '^\d{4}-\d\d-\d\d-\d{6}(-best)?\.rec$' <<<"$recordings" ||
  fail "the recording's name: $recordings"
if cmp -s "$game_dir/dats.qel" "$work/window/dats.qel"; then best=""; else best="-best"; fi
[[ "$recordings" == *"$best.rec" ]] || fail "$recordings: a new best is marked -best, only one"
check "the recording's first line" "updrift-recording 1" "$(head -n 1 "$rec")"
record_after_session=$(md5sum <"$work/window/dats.qel")
frames=$(grep -cP '\ttone\t0\t0\.3$' "$work/session.trace")
[ "$frames" -gt 10 ] || fail "the session's round has hardly any frames ($frames)"

"$sim" --dir "$work/window" --replay "$rec" --screen "$work/sim.png" >/dev/null ||
  fail "updrift-sim's replay"

# The window's picture, shrunk to 320 x 200, against updrift-sim's last screen.
expect_screen_of_sim() {
  local info x y width height error
  info=$(xwininfo -id "$window")
  x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
  width=$(awk '/Width:/ { print $NF }' <<<"$info")
  height=$(awk '/Height:/ { print $NF }' <<<"$info")
  import -window root "$work/shot.png"
  convert "$work/shot.png" -crop "${width}x${height}+${x}+${y}" +repage -scale '320x200!' \
    "$work/seen.png"
  # Above the band that says the replay has ended, the game's own screen.
  convert "$work/seen.png" -crop 320x188+0+0 +repage "$work/seen-game.png"
  convert "$work/sim.png" -crop 320x188+0+0 +repage "$work/sim-game.png"
  error=$(compare -metric RMSE "$work/seen-game.png" "$work/sim-game.png" null: 2>&1 |
    sed 's/.*(\(.*\))/\1/')
  awk -v e="$error" 'BEGIN { exit !(e < 0.06) }' ||
    fail "the replay's last screen is not updrift-sim's (difference $error)"
  # The band: a dark line with light letters on it.
  read -r mean deviation < <(convert "$work/seen.png" -crop 320x12+0+188 +repage \
    -colorspace Gray -format '%[fx:mean] %[fx:standard_deviation]\n' info:)
  awk -v m="$mean" -v d="$deviation" 'BEGIN { exit !(m < 0.35 && d > 0.1) }' ||
    fail "no notice across the bottom of the last screen (mean $mean, deviation $deviation)"
}
expect_same_trace() {  # expect_same_trace WHAT TRACE
  if ! cmp -s "$work/session.trace" "$2"; then
    fail "$1: the trace differs from the session's:"
    diff "$work/session.trace" "$2" | head -n 10
  fi
  check "$1: dats.qel" "$record_after_session" "$(md5sum <"$work/window/dats.qel")"
  check "$1: the replay's folders left" "" "$(ls "$work/tmp")"
}

# At its own pace, to the end.
start_game --dir "$work/window" --replay "$rec" --trace "$work/replay.trace"
wait_for_title 'the replay has ended'
expect_screen_of_sim
kill -0 "$game_pid" 2>/dev/null || fail "the window did not wait for a key at the end"
type_key x
wait_game
check "the replay's exit status" 0 "$status"
expect_same_trace "at its own pace" "$work/replay.trace"

# Paused and resumed, then through every speed and back to 1x while the
# title waits for a key, and the round at 2x.
start_game --dir "$work/window" --replay "$rec" --trace "$work/steered.trace"
sleep 0.5
type_key space
wait_for_title 'replay paused'
sleep 1
type_key space
wait_for_title 'replay$'
for speed in 2x 4x 8x; do
  type_key f
  wait_for_title "replay at $speed"
done
type_key f
wait_for_title 'replay$'
type_key 4  # the watcher's keys never reach the game
type_key f
wait_for_title 'replay at 2x'
wait_for_title 'the replay has ended'
type_key x
wait_game
check "the steered replay's exit status" 0 "$status"
expect_same_trace "paused and sped up" "$work/steered.trace"

# Escape stops it at once.
start_game --dir "$work/window" --replay "$rec"
sleep 1
type_key Escape
wait_game
check "a replay stopped with Escape: its exit status" 0 "$status"
check "a replay stopped with Escape: the replay's folders left" "" "$(ls "$work/tmp")"

# A session with --no-record keeps none.
start_game --dir "$work/quiet" --no-record
sleep 1
type_key a
sleep 0.5
type_key 3
wait_game
check "--no-record: the exit status" 0 "$status"
[ -e "$work/quiet/recordings" ] && fail "--no-record made recordings/"

# A recordings folder that cannot be made: one line on stderr, and the game
# plays on.
echo "a file where the folder would be" > "$work/quiet/recordings"
start_game --dir "$work/quiet"
sleep 1
type_key a
sleep 0.5
type_key 3
wait_game
check "no recordings folder: the exit status" 0 "$status"
check "no recordings folder: stderr" \
  "updrift: this session is not recorded: cannot use ./recordings: Not a directory" \
  "$(grep '^updrift:' "$work/stderr")"

finish_checks "window replay"

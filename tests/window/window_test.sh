#!/usr/bin/env bash
# The real window under Xvfb, one case per run:
#   window_test.sh CASE UPDRIFT UPDRIFT_SIM GAME_DIR
# menu            the icon, the title, the menu and "3", with the sound driver
#                 of SDL_AUDIODRIVER (unset: whatever the machine has)
# window-closed   the window destroyed from outside
# display-lost    the X server goes away under the game
# no-display      nowhere to show the window, nor to look for one: no
#                 recording of the session is kept
# fullscreen      Alt+Enter without a window manager, there and back twice
# resizing        many window sizes, large and small
# too-large       a window asked larger than the screen, with and without a
#                 window manager: the whole window, title bar too, on screen
# outputs         the trace and the recording into a pipe whose reader goes
#                 away, and the trace into a FIFO that nobody reads yet
set -u
case_name=$1
game=$2
sim=$3
game_dir=$4
work=$(mktemp -d)
. "$(dirname "$0")/x_display.sh"
failures=0
fail() {
  echo "FAIL $case_name: $*"
  failures=$((failures + 1))
}

cp "$game_dir"/* "$work"/

# Starts the game in the background, its standard error in $work/stderr.
start_game() {
  (cd "$work" && exec "$game" "$@" 2>"$work/stderr") &
  game_pid=$!
  for _ in $(seq 100); do
    window=$(xdotool search --name '^Updrift$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window appeared"
  sleep 0.5  # the title is drawn
}

# Waits for the game to end; sets status.
wait_game() {
  for _ in $(seq 150); do
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$game_pid" 2>/dev/null; then
    fail "the game did not end"
    kill -9 "$game_pid"
  fi
  wait "$game_pid"
  status=$?
  game_pid=""
}

# The window's inside on the screen, in X Y WIDTH HEIGHT (xdotool counts a
# window manager's frame twice).
window_geometry() {
  local info
  info=$(xwininfo -id "$window")
  X=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
  Y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
  WIDTH=$(awk '/Width:/ { print $NF }' <<<"$info")
  HEIGHT=$(awk '/Height:/ { print $NF }' <<<"$info")
}

# Ends the game with the menu's "3".
end_game() {
  xdotool key a
  sleep 0.5
  xdotool key 3
  wait_game
  expect_status 0
}

# The window with its title bar and borders (TOP LEFT BOTTOM RIGHT) lies on
# the 1280 x 1024 screen.
expect_window_on_screen() {
  local what=$1 top=$2 left=$3 bottom=$4 right=$5
  window_geometry
  local x=$X y=$Y width=$WIDTH height=$HEIGHT
  if [ $((x - left)) -lt 0 ] || [ $((y - top)) -lt 0 ] ||
    [ $((x + width + right)) -gt 1280 ] || [ $((y + height + bottom)) -gt 1024 ]; then
    fail "$what: the window ${width}x${height}+${x}+${y} with borders $top $left $bottom $right is off the screen"
  fi
  echo "$what: window ${width}x${height}+${x}+${y}, borders $top $left $bottom $right"
}

expect_status() {
  [ "$status" = "$1" ] || fail "exit status $status, expected $1; stderr: $(cat "$work/stderr")"
}

expect_stderr_line() {
  grep -qF -- "$1" "$work/stderr" || fail "no line '$1' on stderr: $(cat "$work/stderr")"
}

expect_no_noise() {
  grep -q "ALSA lib" "$work/stderr" && fail "ALSA's own messages on stderr"
  grep -qi "sanitizer\|runtime error" "$work/stderr" && fail "sanitizer report: $(cat "$work/stderr")"
  [ "$(grep -c "no sound device" "$work/stderr")" -le 1 ] || fail "more than one line on sound"
}

# The window's picture, found where the letterbox puts it in the window,
# shrunk to 320 x 200 and set against the title screen of updrift-sim.
expect_title_shown() {
  local what=$1
  window_geometry
  local width=$WIDTH height=$((WIDTH * 3 / 4)) x=$X y=$Y
  if [ "$height" -gt "$HEIGHT" ]; then
    height=$HEIGHT
    width=$((HEIGHT * 4 / 3))
  fi
  x=$((X + (WIDTH - width) / 2))
  y=$((Y + (HEIGHT - height) / 2))
  import -window root "$work/shot.png"
  convert "$work/shot.png" -crop "${width}x${height}+${x}+${y}" +repage -scale '320x200!' \
    "$work/seen.png"
  local error
  error=$(compare -metric RMSE "$work/seen.png" "$work/title.png" null: 2>&1 |
    sed 's/.*(\(.*\))/\1/')
  awk -v e="$error" 'BEGIN { exit !(e < 0.06) }' ||
    fail "$what: the picture is not where it belongs (difference $error, window ${WIDTH}x${HEIGHT}+${X}+${Y})"
  echo "$what: window ${WIDTH}x${HEIGHT}+${X}+${Y}, difference $error"
}

case "$case_name" in
menu)
  start_display
  start_game
  xprop -id "$window" _NET_WM_ICON | grep -q "Icon (64 x 64)" ||
    fail "the window has not the game's 64 x 64 icon"
  xdotool key a
  sleep 0.7
  xdotool key 3
  wait_game
  expect_status 0
  expect_no_noise
  [ "${SDL_AUDIODRIVER:-}" = "none" ] && expect_stderr_line "updrift: no sound device; playing without sound"
  ;;
window-closed)
  # A lost window's SDL state is left as it is, on purpose.
  export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  start_display
  start_game
  xdotool windowclose "$window"
  wait_game
  expect_status 1
  expect_stderr_line "updrift: the window was destroyed"
  expect_no_noise
  ;;
display-lost)
  export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
  start_display
  start_game
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
  wait_game
  expect_status 1
  expect_stderr_line "updrift: the connection to the display was lost"
  grep -q "terminate called" "$work/stderr" && fail "the program aborted"
  ;;
no-display)
  # Nor anywhere to look for a Wayland display: the game's line alone.
  unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET SDL_VIDEODRIVER XDG_RUNTIME_DIR
  (cd "$work" && exec "$game" 2>"$work/stderr")
  status=$?
  expect_status 1
  expect_stderr_line "updrift: no display to show the window on"
  [ "$(wc -l <"$work/stderr")" = 1 ] || fail "more than the game's one line on stderr: $(cat "$work/stderr")"
  # A game that never showed is no session to keep.
  [ -z "$(ls "$work/recordings" 2>/dev/null)" ] || fail "a recording kept: $(ls "$work/recordings")"
  ;;
fullscreen)
  "$sim" --dir "$work" --screen "$work/title.png" >/dev/null
  start_display
  start_game
  expect_title_shown "windowed"
  for round in 1 2; do
    xdotool key alt+Return
    sleep 0.7
    expect_title_shown "full screen $round"
    window_geometry
    [ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 1024 ] || fail "full screen $round: the window is ${WIDTH}x${HEIGHT}"
    xdotool key alt+Return
    sleep 0.7
    expect_title_shown "windowed again $round"
  done
  xdotool key a
  sleep 0.5
  xdotool key 3
  wait_game
  expect_status 0
  ;;
too-large)
  "$sim" --dir "$work" --screen "$work/title.png" >/dev/null
  start_display
  # Without a window manager the window has no borders: the largest 4:3
  # window on the screen.
  start_game --mute --window 2000x1500
  expect_window_on_screen "no window manager" 0 0 0 0
  window_geometry
  [ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 960 ] || fail "the window is ${WIDTH}x${HEIGHT}, not 1280x960"
  expect_title_shown "no window manager"
  end_game
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.05
  done
  for size in 2000x1500 16384x16384 1280x1024; do
    start_game --mute --window "$size"
    read -r top left bottom right < <(xprop -id "$window" _NET_FRAME_EXTENTS |
      sed 's/.*= //; s/,//g' | awk '{ print $3, $1, $4, $2 }')
    expect_window_on_screen "$size in a window manager" "${top:-0}" "${left:-0}" "${bottom:-0}" "${right:-0}"
    [ "${top:-0}" -gt 0 ] || fail "$size: the window manager drew no title bar"
    expect_title_shown "$size in a window manager"
    rss_kb=$(awk '/VmRSS/ { print $2 }' "/proc/$game_pid/status")
    echo "$size: resident $rss_kb kB"
    if ! ldd "$game" | grep -q libasan; then
      [ "$rss_kb" -lt 150000 ] || fail "$size: the game holds $rss_kb kB"
    fi
    end_game
  done
  kill "$wm_pid"
  ;;
resizing)
  start_display
  start_game
  RANDOM=11
  for _ in $(seq 60); do
    xdotool windowsize "$window" $((320 + RANDOM % 960)) $((240 + RANDOM % 784))
    sleep 0.05
  done
  xdotool windowsize "$window" 320 240
  sleep 0.5
  rss_kb=$(awk '/VmRSS/ { print $2 }' "/proc/$game_pid/status")
  echo "resident after resizing: $rss_kb kB"
  # The sanitizer holds on to freed memory by design.
  if ! ldd "$game" | grep -q libasan; then
    [ "$rss_kb" -lt 150000 ] || fail "the game holds $rss_kb kB after shrinking its window"
  fi
  xdotool key a
  sleep 0.5
  xdotool key 3
  wait_game
  expect_status 0
  ;;
outputs)
  # Both into one pipe, whose reader leaves after 20 bytes: the game plays
  # on to the menu and ends as the player says, each output saying once
  # that its reader went away.
  start_display
  (set -o pipefail
   cd "$work" && "$game" --trace - --record - 2>"$work/stderr" | head -c 20 >/dev/null) &
  game_pid=$!
  window=$(timeout 30 xdotool search --sync --name '^Updrift$' 2>/dev/null | head -n 1)
  [ -n "$window" ] || fail "no window appeared"
  sleep 0.5
  xdotool key a
  sleep 0.7
  kill -0 "$game_pid" 2>/dev/null || fail "the game ended when its outputs' reader went away"
  xdotool key 3
  wait_game
  expect_status 0
  for what in trace recording; do
    expect_stderr_line "updrift: the $what's reader went away; the game goes on without it"
    [ "$(grep -c "the $what's reader" "$work/stderr")" -eq 1 ] || fail "the $what's line more than once"
  done
  expect_no_noise
  # A FIFO with no reader: the game says so and waits, then plays.
  mkfifo "$work/trace.fifo"
  (cd "$work" && exec "$game" --trace trace.fifo 2>"$work/stderr") &
  game_pid=$!
  for _ in $(seq 100); do [ -s "$work/stderr" ] && break; sleep 0.1; done
  expect_stderr_line "updrift: the trace trace.fifo is a FIFO that nobody reads yet; waiting for its reader"
  cat "$work/trace.fifo" >"$work/trace.txt" &
  reader_pid=$!
  window=$(timeout 30 xdotool search --sync --name '^Updrift$' 2>/dev/null | head -n 1)
  [ -n "$window" ] || fail "no window appeared after the FIFO's reader came"
  sleep 0.5
  end_game
  wait "$reader_pid"
  grep -qP '\tend\texit\t0$' "$work/trace.txt" || fail "the trace through the FIFO: $(cat "$work/trace.txt")"
  ;;
*)
  fail "unknown case"
  ;;
esac
exit $((failures > 0))

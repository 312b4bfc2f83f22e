#!/usr/bin/env bash
# The gamepad in the real window under Xvfb: a copy of the game with a
# virtual game controller (pad_driver.cpp), driven on its standard input,
# plays a session that is recorded and replayed by updrift-sim, which must
# give the same events (every print, key, tone and load) and "dats.qel".
#   pad_test.sh CASE UPDRIFT_PAD_GAME UPDRIFT_SIM GAME_DIR
# round     the pad, plugged in before the game starts, with the keyboard's
#           repeat set quicker, plays it all without the keyboard: A at the
#           title, B ("2") at the menu, Start at the high score, A ("1") at
#           the menu, X ("3") for the difficulty, the round
#           steered with the D-pad held and tapped and the stick, and B ("n")
#           at the play-again question; only a name, if the round made a new
#           best, is typed on the keyboard.
# hot-plug  the title with the keyboard, then the pad plugged in at the menu
#           plays on; pulled out mid-round with the D-pad held right, its
#           arrows stop and the round goes on and ends as ever; plugged in
#           again, it answers the question.
set -u
case_name=$1
game=$2
sim=$3
game_dir=$4
. "$(dirname "$0")/../shell_checks.sh"
. "$(dirname "$0")/x_display.sh"
give_up() {
  fail "$case_name: $*"
  echo "--- trace so far:"; tail -n 20 "$work/window.trace"
  echo "--- the pad's answers:"; cat "$work/pad.answers"
  echo "--- stderr:"; cat "$work/stderr"
  exit 1
}
trap '' PIPE  # a game that ended leaves the pad's commands unread: the checks say so

mkdir "$work/window" "$work/replay"
cp "$game_dir"/*.efx "$game_dir"/dats.qel "$work/window"/
cp "$game_dir"/*.efx "$game_dir"/dats.qel "$work/replay"/
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

start_display
# The pad repeats as the keyboard does, by the server's setting when the
# window opens it: here quicker than the default of 660 and 40 ms.
if [ "$case_name" = round ]; then
  export UPDRIFT_TEST_KEY_REPEAT="300 50" UPDRIFT_TEST_PAD_AT_START=1
fi
mkfifo "$work/pad.fifo"
: >"$work/pad.answers"
"$game" --dir "$work/window" --trace "$work/window.trace" --record "$work/session.rec" \
  <"$work/pad.fifo" >"$work/pad.answers" 2>"$work/stderr" &
game_pid=$!
exec 7>"$work/pad.fifo"
window=$(timeout 30 xdotool search --sync --name '^Updrift$' 2>/dev/null | head -n 1)
[ -n "$window" ] || give_up "no window appeared"
# SDL hands a pad's presses only to the window with the keyboard's focus.
xdotool windowfocus --sync "$window" 2>/dev/null

# One command to the pad, once it has answered: sets pad_ms to the window's
# clock when it was done.
pad() {
  local answers
  answers=$(wc -l <"$work/pad.answers")
  echo "$*" >&7
  for _ in $(seq 600); do
    [ "$(wc -l <"$work/pad.answers")" -gt "$answers" ] && break
    sleep 0.01
  done
  local answer
  answer=$(sed -n "$((answers + 1))p" "$work/pad.answers")
  case "$answer" in
  "${1} "*) pad_ms=${answer#* } ;;
  *) give_up "the pad's answer to '$*': '$answer'" ;;
  esac
}
tap() {  # tap BUTTON
  pad press "$1"
  sleep 0.1
  pad release "$1"
}

# The trace reaches its file whenever the game waits for a key.
lines_like() { grep -cP -- "$1" "$work/window.trace" 2>/dev/null; }
wait_for() {  # wait_for PATTERN [COUNT]
  local count=${2:-1}
  for _ in $(seq 600); do
    [ "$(lines_like "$1")" -ge "$count" ] && return 0
    kill -0 "$game_pid" 2>/dev/null || give_up "the game ended while waiting for '$1'"
    sleep 0.1
  done
  give_up "no line '$1' within 60 s"
}
question_end='\tprint\t\d+\t\d+\t\?$'  # the last character of the level question
play_again='\tprint\t\d+\t\d+\tDo you want to play again\?$'
name_prompt='\tprint\t\d+\t\d+\tYour Name'

# Waits for the round's end, steering with steer_once meanwhile; a new best
# asks for a name, typed on the keyboard.
finish_round() {  # finish_round STEER_COMMAND
  for _ in $(seq 300); do
    [ "$(lines_like "$play_again")" -gt 0 ] && break
    [ "$(lines_like "$name_prompt")" -gt 0 ] && break
    kill -0 "$game_pid" 2>/dev/null || give_up "the game ended during the round"
    $1
    sleep 0.2
  done
  if [ "$(lines_like "$play_again")" -eq 0 ]; then
    wait_for "$name_prompt"
    xdotool type --delay 50 Tester
    xdotool key Return
    wait_for "$play_again"
  fi
}
tap_left() { tap dpleft; }
# B at the question ends the game, and the pad's answer with it.
say_no() { echo "press b" >&7; }
no_steering() { :; }

wait_for '\tload\ttitle\.efx$'
case "$case_name" in
round)
  pad opened
  tap a
  wait_for '\tload\tmain\.efx$'
  tap b
  wait_for '\tload\thigh\.efx$'
  tap start
  wait_for '\tload\tmain\.efx$' 2
  tap a
  wait_for "$question_end"
  tap x
  sleep 0.3
  pad press dpright  # held: a press, then the keyboard's repeats
  sleep 1
  pad release dpright
  pad axis leftx -32767
  sleep 0.5
  pad axis leftx 0
  finish_round tap_left
  say_no
  ;;
hot-plug)
  xdotool key Return
  wait_for '\tload\tmain\.efx$'
  pad attach
  tap a
  wait_for "$question_end"
  tap a
  sleep 0.3
  pad press dpright
  sleep 1
  pad detach
  pulled_out_ms=$pad_ms
  finish_round no_steering
  pad attach
  say_no
  ;;
*) give_up "unknown case" ;;
esac

for _ in $(seq 300); do
  kill -0 "$game_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$game_pid" 2>/dev/null && give_up "the game did not end after n"
exec 7>&-
wait "$game_pid"
status=$?
game_pid=""
[ "$status" = 0 ] || fail "$case_name: the window's exit status $status; stderr: $(cat "$work/stderr")"
grep -qi "sanitizer\|runtime error" "$work/stderr" && fail "$case_name: $(cat "$work/stderr")"

"$sim" --dir "$work/replay" --replay "$work/session.rec" --trace "$work/replay.trace"
[ $? = 0 ] || fail "$case_name: the replay's exit status"
cut -f 2- "$work/window.trace" >"$work/window.events"
cut -f 2- "$work/replay.trace" >"$work/replay.events"
if ! cmp -s "$work/window.events" "$work/replay.events"; then
  fail "$case_name: the replay's events differ from the window's:"
  diff "$work/window.events" "$work/replay.events" | head -n 20
fi
# A replay leaves its folder's record alone; --verify tells the record it
# leaves, which must be the window's.
"$sim" --verify "$work/session.rec" --pictures "$work/replay" > "$work/verify.json" ||
  fail "$case_name: the verify's exit status"
[ "$(head -n 2 "$work/window/dats.qel" | tr -d '\r' | awk 'NR == 1 { n = $0 } NR == 2 { printf "%s|%g", n, $1 }')" = \
  "$(jq -r '"\(.best.name)|\(.best.score)"' "$work/verify.json")" ] || fail "$case_name: dats.qel differs"
[ "$(tail -n 1 "$work/replay.events")" = $'end\texit\t0' ] || fail "$case_name: the replay did not end at n"

# The keys the pad typed, in the order the game took them (a name typed on
# the keyboard left out).
keys=$(grep -P '\tkey\t' "$work/window.trace" | cut -f 3 | tr '\n' ' ')
pad_keys=$(sed -E 's/T e s t e r chr:13 //' <<<"$keys" | tr -s ' ' | sed -E 's/ext:77( ext:77)+/ext:77.../g; s/ext:75( ext:75)+/ext:75.../g')
echo "$case_name: keys $keys"
rights=$(grep -o 'ext:77' <<<"$keys" | wc -l)
lefts=$(grep -o 'ext:75' <<<"$keys" | wc -l)
case "$case_name" in
round)
  [[ "$pad_keys" =~ ^chr:13\ 2\ chr:13\ 1\ 3\ ext:77\.\.\.\ ext:75 ]] || fail "round: the pad's keys: $pad_keys"
  [[ "$pad_keys" =~ n\ $ ]] || fail "round: the last key is not the pad's n: $pad_keys"
  # A second's hold: the press and a repeat every 50 ms from 300 ms on,
  # more than the server's default would give; the stick's half second held
  # left, at least the press.
  [ "$rights" -ge 13 ] || fail "round: a second's hold typed $rights right arrows"
  [ "$lefts" -ge 1 ] || fail "round: the stick and the taps typed no left arrow"
  ;;
hot-plug)
  [[ "$pad_keys" =~ ^chr:13\ 1\ 1\ ext:77\.\.\.\ n\ $ ]] || fail "hot-plug: the keys: $pad_keys"
  [ "$rights" -ge 3 ] || fail "hot-plug: a held D-pad typed $rights right arrows"
  # A key typed just before the pad went out enters with the next frame; none
  # comes later than that, while the round went on.
  late_arrows=$(awk -F '\t' -v out="$pulled_out_ms" \
    '$2 == "key" && $3 ~ /^ext:/ && $1 > out + 250' "$work/window.trace" | wc -l)
  frames_after=$(awk -F '\t' -v out="$pulled_out_ms" \
    '$2 == "tone" && $3 == "0" && $4 == "0.5" && $1 > out' "$work/window.trace" | wc -l)
  echo "hot-plug: pulled out at $pulled_out_ms ms; $frames_after frames after it, $late_arrows arrows later"
  [ "$late_arrows" = 0 ] || fail "hot-plug: $late_arrows arrows after the pad was pulled out"
  [ "$frames_after" -gt 0 ] || fail "hot-plug: the round did not go on after the pad was pulled out"
  ;;
esac
finish_checks "window pad $case_name"

#!/usr/bin/env bash
# A session in the real window under Xvfb, typed with xdotool and recorded,
# then replayed by updrift-sim: the title, the menu, a round at level 3 with
# arrows until it ends, "y", a round at level 5, "n". The recording's header
# carries the pictures and the record the window played with; the replay
# must give the same events (every print, key, tone and load, so the same
# frames in each round), and --verify the "dats.qel" the window left.
#   window_recording_test.sh UPDRIFT UPDRIFT_SIM GAME_DIR
# With UPDRIFT_KEEP_RECORDING=FILE the recording is kept there (the replay
# benchmark's session was made so).
set -u
game=$1
sim=$2
game_dir=$3
. "$(dirname "$0")/shell_checks.sh"
. "$(dirname "$0")/window/x_display.sh"
give_up() {
  fail "$*"
  echo "--- trace so far:"; tail -n 20 "$work/window.trace"
  echo "--- stderr:"; cat "$work/stderr"
  exit 1
}

mkdir "$work/window" "$work/replay"
cp "$game_dir"/*.efx "$game_dir"/dats.qel "$work/window"/
cp "$game_dir"/*.efx "$game_dir"/dats.qel "$work/replay"/
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

start_display

"$game" --dir "$work/window" --trace "$work/window.trace" --record "$work/session.rec" \
  2>"$work/stderr" &
game_pid=$!
window=$(timeout 30 xdotool search --sync --name '^Updrift$' 2>/dev/null | head -n 1)
[ -n "$window" ] || give_up "no window appeared"

# The trace reaches its file whenever the game waits for a key, so a line
# seen there means the game has got that far and waits. Waits for the
# count-th line matching the pattern (a grep -P expression).
wait_for() {  # wait_for PATTERN [COUNT]
  local count=${2:-1}
  for _ in $(seq 600); do
    [ "$(grep -cP -- "$1" "$work/window.trace" 2>/dev/null)" -ge "$count" ] && return 0
    kill -0 "$game_pid" 2>/dev/null || give_up "the game ended while waiting for '$1'"
    sleep 0.1
  done
  give_up "no line '$1' within 60 s"
}
type_key() {
  xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key "$1"
}

question_end='\tprint\t\d+\t\d+\t\?$'  # the last character of the level question
play_again='\tprint\t\d+\t\d+\tDo you want to play again\?$'

name_prompt='\tprint\t\d+\t\d+\tYour Name'
lines_like() { grep -cP -- "$1" "$work/window.trace"; }

# Arrows until the round ends; a new best score asks for a name first.
play_round() {  # play_round LEVEL
  local questions names
  questions=$(lines_like "$play_again")
  names=$(lines_like "$name_prompt")
  type_key "$1"
  for _ in $(seq 600); do
    [ "$(lines_like "$play_again")" -gt "$questions" ] && break
    [ "$(lines_like "$name_prompt")" -gt "$names" ] && break
    kill -0 "$game_pid" 2>/dev/null || give_up "the game ended during the round at level $1"
    type_key Left
    sleep 0.1
  done
  if [ "$(lines_like "$play_again")" -eq "$questions" ]; then
    wait_for "$name_prompt" $((names + 1))
    for key in T e s t e r Return; do type_key "$key"; done
    wait_for "$play_again" $((questions + 1))
  fi
}

wait_for '\tload\ttitle\.efx$'
type_key a
wait_for '\tload\tmain\.efx$'
type_key 1
wait_for "$question_end"
play_round 3
type_key y
wait_for "$question_end" 2
play_round 5
type_key n

for _ in $(seq 300); do
  kill -0 "$game_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$game_pid" 2>/dev/null && give_up "the game did not end after n"
wait "$game_pid"
status=$?
game_pid=""
[ "$status" = 0 ] || fail "the window's exit status $status; stderr: $(cat "$work/stderr")"

[ -n "${UPDRIFT_KEEP_RECORDING:-}" ] && cp "$work/session.rec" "$UPDRIFT_KEEP_RECORDING"
# The header: the version, the clock, the four pictures' digests and the record.
check "version line" "updrift-recording 1" "$(head -n 1 "$work/session.rec")"
for picture in title main high sprites; do
  check "$picture.efx digest" "picture $picture.efx $(sha256sum < "$game_dir/$picture.efx" | cut -d' ' -f1)" \
    "$(grep "^picture $picture.efx " "$work/session.rec")"
done
printf '%b' "$(sed -n 7p "$work/session.rec" | sed -e 's/^record //' -e 's/%\(..\)/\\x\1/g')" > "$work/record"
cmp -s "$work/record" "$game_dir/dats.qel" || fail "the record line is not the dats.qel the window began with"
"$sim" --dir "$work/replay" --replay "$work/session.rec" --trace "$work/replay.trace"
[ $? = 0 ] || fail "the replay's exit status"

# Every event without its time: the real-time trace against the replay's.
cut -f 2- "$work/window.trace" > "$work/window.events"
cut -f 2- "$work/replay.trace" > "$work/replay.events"
if ! cmp -s "$work/window.events" "$work/replay.events"; then
  fail "the replay's events differ from the window's:"
  diff "$work/window.events" "$work/replay.events" | head -n 20
fi
for events in window replay; do
  prints=$(grep -c '^print' "$work/$events.events")
  frames3=$(grep -c $'^tone\t0\t0.3$' "$work/$events.events")
  frames5=$(grep -c $'^tone\t0\t0.1$' "$work/$events.events")
  echo "$events: $prints prints, $frames3 frames at level 3, $frames5 at level 5," \
    "$(grep -c '^key' "$work/$events.events") keys"
  [ "$frames3" -gt 10 ] && [ "$frames5" -gt 10 ] || fail "$events: a round with hardly any frames"
done
cmp -s "$game_dir/dats.qel" "$work/replay/dats.qel" || fail "the replay wrote its folder's dats.qel"
"$sim" --verify "$work/session.rec" --pictures "$game_dir" > "$work/verify.json"
[ $? = 0 ] || fail "the verify's exit status"
check "the record the window left, as --verify tells it" \
  "$(head -n 2 "$work/window/dats.qel" | tr -d '\r' | awk 'NR == 1 { n = $0 } NR == 2 { printf "%s|%g", n, $1 }')" \
  "$(jq -r '"\(.best.name)|\(.best.score)"' "$work/verify.json")"
check "rounds verified" "3 5" "$(jq -r '[.rounds[].level] | join(" ")' "$work/verify.json")"
[ "$(tail -n 1 "$work/replay.events")" = $'end\texit\t0' ] || fail "the replay did not end at n"

finish_checks "window recording"

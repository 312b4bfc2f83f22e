#!/usr/bin/env bash
# Recordings as kept files, from the outside: updrift-sim --record writes
# them from key scripts, --replay plays them to the same trace, and --verify
# tells what the trace of a --replay run shows: each round's level, frames,
# end and score, the record left and the game's time. Damaged recordings and
# recordings of other versions are refused with a reason.
#   recording_format_test.sh UPDRIFT_SIM GAME_DIR
set -u
sim=$1
game_dir=$2
. "$(dirname "$0")/shell_checks.sh"

fresh_folder() {  # fresh_folder NAME: the game's files in $work/NAME
  rm -rf "${work:?}/$1"
  mkdir "$work/$1"
  cp "$game_dir"/*.efx "$game_dir"/dats.qel "$work/$1"/
}

# The JSON that a trace implies, one round a line: "level frames end score",
# then "game_ms". A round starts where the sprite sheet loads and plays from
# its level key; each frame's pause is a tone as long as the level's pace;
# the score it ends with is the last one shown and the last frame's points
# (the trace shows it only as a sum of decimals, so it is rounded to 0.01);
# "You Died!" ends a round of either cause, the end column says which.
implied() {  # implied TRACE
  awk -F'\t' '
    $2 == "load" && $3 == "sprites.efx" { asking = 1; next }
    asking && $2 == "key" && $3 ~ /^[1-5]$/ { level = $3; asking = 0; playing = 1; frames = 0; shown = 0; next }
    playing && $2 == "tone" { frames++; pace = $4; due = 1; next }
    playing && due && $2 == "print" {
      due = 0
      if ($5 ~ /^ ?[0-9.]+$/ && $3 == 1) { shown = $5 + 0; next }
      end = $5 == "You Died!" ? "died" : "touched_danger"
      printf "%d %d %s %.2f\n", level, frames, end, shown + (1 - pace) * 10
      playing = 0
    }
    $2 == "end" { if (playing) printf "%d %d unfinished %.2f\n", level, frames, shown + (1 - pace) * 10; printf "%.3f\n", $1 }
  ' "$1"
}
# The same from --verify's JSON; a "You Died!" end shows as its cause.
verified() {  # verified JSON_FILE
  jq -r '(.rounds[] | "\(.level) \(.frames) \(.end) \(.score * 100 | round / 100 | tostring)"), (.game_ms * 1000 | round / 1000 | tostring)' "$1" |
    awk '{ if (NF == 4) printf "%d %d %s %.2f\n", $1, $2, $3, $4; else printf "%.3f\n", $1 }'
}
# The record's best as the game writes it: the name line, the score line.
record_best() {  # record_best DATS_QEL
  head -n 2 "$1" | tr -d '\r' | awk 'NR == 1 { name = $0 } NR == 2 { printf "%s|%g", name, $1 }'
}

# ---- Recorded from key scripts, replayed, verified ----
# Each case: its name, the causes of its "You Died!" ends (in order), the
# --frame-ms it is played with (0: none), and its key script.
left_keys() { local t=$1; for _ in $(seq 30); do echo "$t Left"; t=$((t + 30)); done; }
cases=(one-round several-rounds new-best off-the-side frame-ms)
declare -A died=([one-round]="left_play_area" [several-rounds]="left_play_area left_play_area"
  [new-best]="" [off-the-side]="left_play_area" [frame-ms]="left_play_area")
declare -A frame_ms=([frame-ms]=20)
declare -A keys=(
  [one-round]=$'clock 1000\n0 a\n100 1\n200 3\n'
  [several-rounds]=$'clock 1000\n0 a\n100 1\n200 3\n60000 y\n60100 5\n200000 n\n'
  [new-best]=$'clock 5000\n0 a\n100 1\n200 1\n500 Left\n550 Left\n600 Left\n650 Left\n30000 text:Ada\n30001 Enter\n40000 n\n'
  [off-the-side]=$'clock 1000\n0 a\n100 1\n200 3\n'"$(left_keys 5000)"$'\n'
  [frame-ms]=$'clock 1000\n0 a\n100 1\n200 5\n'
)
for name in "${cases[@]}"; do
  fresh_folder "$name.played"
  fresh_folder "$name.replayed"
  printf '%s' "${keys[$name]}" > "$work/$name.keys"
  fm=()
  [ -n "${frame_ms[$name]:-}" ] && fm=(--frame-ms "${frame_ms[$name]}")
  "$sim" --dir "$work/$name.played" --keys "$work/$name.keys" "${fm[@]}" \
    --record "$work/$name.rec" --trace "$work/$name.played.trace"
  check "$name: record status" 0 $?
  check "$name: version line" "updrift-recording 1" "$(head -n 1 "$work/$name.rec")"
  "$sim" --dir "$work/$name.replayed" --replay "$work/$name.rec" --trace "$work/$name.replayed.trace"
  check "$name: replay status" 0 $?
  cmp -s <(cut -f 2- "$work/$name.played.trace") <(cut -f 2- "$work/$name.replayed.trace") ||
    fail "$name: the replay's events differ from the run's"
  cmp -s "$game_dir/dats.qel" "$work/$name.replayed/dats.qel" ||
    fail "$name: the replay wrote the folder's dats.qel"
  "$sim" --verify "$work/$name.rec" --pictures "$game_dir" > "$work/$name.json"
  check "$name: verify status" 0 $?
  expected=$(implied "$work/$name.replayed.trace")
  for cause in ${died[$name]}; do expected=${expected/ died / $cause }; done
  check "$name: rounds and time" "$expected" "$(verified "$work/$name.json")"
  check "$name: best" "$(record_best "$work/$name.played/dats.qel")" \
    "$(jq -r '"\(.best.name)|\(.best.score)"' "$work/$name.json")"
done
check "several rounds: two" 2 "$(jq '.rounds | length' "$work/several-rounds.json")"
check "new best: saved as the round's score" "$(jq '.rounds[0].score' "$work/new-best.json")" \
  "$(jq '.best.score' "$work/new-best.json")"
check "frame-ms: in the header" "frame-ms 20.0000000000000000" "$(sed -n 3p "$work/frame-ms.rec")"
check "off the side: fewer frames than falling" 1 \
  "$(jq -s '.[0].rounds[0].frames < .[1].rounds[0].frames | if . then 1 else 0 end' \
    "$work/off-the-side.json" "$work/one-round.json")"
# The shipped pictures are the build's game folder's.
check "verify with the shipped pictures" "$(cat "$work/one-round.json")" "$("$sim" --verify "$work/one-round.rec")"

# ---- Damaged recordings ----
good="$work/one-round.rec"
damaged() {  # damaged NAME: a copy of the good recording to damage
  cp "$good" "$work/$1.rec"
  echo "$work/$1.rec"
}
other_pictures="$work/other-pictures"
fresh_folder other-pictures
printf 'X' >> "$other_pictures/main.efx"
long_record=$(head -c 4097 /dev/zero | tr '\0' x)
sed -i '1s/.*/updrift-recording 7/' "$(damaged wrong-version)"
head -n 4 "$good" > "$work/truncated-header.rec"
sed -i '4s/ [0-9a-f]*$/ 0123/' "$(damaged bad-digest)"
printf '300 NoSuchKey\n' >> "$(damaged garbage-key)"
sed -i "7s/.*/record $long_record/" "$(damaged long-record)"
printf '100 a\n' >> "$(damaged time-back)"
sed -i '2s/.*/clock soon/' "$(damaged bad-clock)"
cp "$work/frame-ms.rec" "$work/bad-frame-ms.rec"
sed -i '3s/.*/frame-ms 2000/' "$work/bad-frame-ms.rec"
refusals=(
  "wrong-version|--verify|recording $work/wrong-version.rec: a version 7 recording; this program reads version 1"
  "truncated-header|--verify|recording $work/truncated-header.rec: its header ends after line 4, without its picture lines"
  "bad-digest|--verify|recording $work/bad-digest.rec: line 4: expected 'picture main.efx DIGEST', DIGEST 64 hexadecimal digits of SHA-256 or 'missing'"
  "garbage-key|--verify|recording $work/garbage-key.rec: line 11: unknown key 'NoSuchKey'"
  "long-record|--verify|recording $work/long-record.rec: line 7: the record is longer than 4096 bytes"
  "time-back|--verify|recording $work/time-back.rec: line 11: its time goes back"
  "bad-clock|--verify|recording $work/bad-clock.rec: line 2: expected 'clock SECONDS' with SECONDS from 0 to 86400"
  "bad-frame-ms|--verify|recording $work/bad-frame-ms.rec: line 3: expected 'frame-ms MS' with MS a decimal number from 0 to 1000"
  "wrong-version|--replay|recording $work/wrong-version.rec: a version 7 recording; this program reads version 1"
  "garbage-key|--replay|recording $work/garbage-key.rec: line 11: unknown key 'NoSuchKey'"
  "one-round|--replay-other|recording $good was played with other pictures than $other_pictures's (main.efx differ); --other-pictures plays it all the same"
  "one-round|--verify-other|recording $good: it was played with other pictures than these (main.efx differ)"
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r name how message <<<"$refusal"
  file=$work/$name.rec
  case $how in
    --verify) err=$("$sim" --verify "$file" --pictures "$game_dir" 2>&1 >/dev/null); got=$? want=1 ;;
    --replay) err=$("$sim" --dir "$work/one-round.replayed" --replay "$file" 2>&1 >/dev/null); got=$? want=2 ;;
    --replay-other) err=$("$sim" --dir "$other_pictures" --replay "$file" 2>&1 >/dev/null); got=$? want=2 ;;
    --verify-other) err=$("$sim" --verify "$file" --pictures "$other_pictures" 2>&1 >/dev/null); got=$? want=1 ;;
  esac
  check "$name $how: status" $want $got
  check "$name $how: message" "updrift-sim: $message" "$(head -n 1 <<<"$err")"
done
# Pictures the game refuses, when asked for: the game's error, not a verdict.
fresh_folder broken-pictures
printf 'junk' > "$work/broken-pictures/main.efx"
err=$("$sim" --verify "$good" --pictures "$work/broken-pictures" --other-pictures 2>&1 >/dev/null)
check "broken pictures: verify status" 1 $?
check "broken pictures: verify message" "updrift-sim: recording $good: the game stopped: main.efx: Unknown extension type." "$err"
# No recording of a folder whose record is longer than any the game writes.
fresh_folder long-record-folder
printf '%s\r\n 5 \r\n' "$long_record" > "$work/long-record-folder/dats.qel"
err=$("$sim" --dir "$work/long-record-folder" --keys "$work/one-round.keys" --record "$work/not-made.rec" 2>&1 >/dev/null)
check "long record folder: record status" 2 $?
check "long record folder: record message" "updrift-sim: cannot record: dats.qel is longer than a record (4096 bytes)" "$(head -n 1 <<<"$err")"
# Other pictures, when asked for: played, and said so.
"$sim" --dir "$other_pictures" --replay "$good" --other-pictures --trace "$work/other.trace" 2>"$work/other.err"
check "other pictures asked for: status" 0 $?
check "other pictures asked for: said" "updrift-sim: recording $good was played with other pictures (main.efx differ); playing it all the same" "$(cat "$work/other.err")"
check "other pictures in the JSON" 'main.efx' \
  "$("$sim" --verify "$good" --pictures "$other_pictures" --other-pictures | jq -r '.other_pictures | join(",")')"

# ---- Today's recordings, from before the version line ----
# They play as before, in their folder with its own record; --verify, which
# needs the record and pictures a recording carries, names their version.
fresh_folder old
printf '# updrift recording: updrift-sim --replay FILE plays it again\nclock 1000.00000000000000\n0 a\n100.000000000000000 1\n200.000000000000000 3\n' > "$work/old.rec"
"$sim" --dir "$work/old" --replay "$work/old.rec" --trace "$work/old.trace"
check "old recording: replay status" 0 $?
cmp -s <(cut -f 2- "$work/old.trace") <(cut -f 2- "$work/one-round.replayed.trace") ||
  fail "old recording: plays another game than the same keys in the new format"
# Replayed with --record, one is written in this format, with the folder's
# pictures and record: the same game as the same keys recorded today.
fresh_folder old-again
"$sim" --dir "$work/old-again" --replay "$work/old.rec" --record "$work/old-again.rec"
check "old recording recorded again: status" 0 $?
check "old recording recorded again: verified" "$(cat "$work/one-round.json")" \
  "$("$sim" --verify "$work/old-again.rec" --pictures "$game_dir")"
err=$("$sim" --verify "$work/old.rec" 2>&1 >/dev/null)
check "old recording: verify status" 1 $?
check "old recording: verify message" "updrift-sim: recording $work/old.rec: a version 0 recording (a key script with a clock line, from before recordings carried their record and pictures); this program reads version 1" "$err"

# ---- --verify writes nothing and takes no run options ----
before=$(ls -la "$game_dir" | md5sum)
"$sim" --verify "$work/new-best.rec" --pictures "$game_dir" >/dev/null
check "verify leaves the pictures' folder as it was" "$before" "$(ls -la "$game_dir" | md5sum)"
err=$("$sim" --verify "$good" --dir "$work" 2>&1 >/dev/null)
check "verify with --dir: status" 2 $?
check "verify with --dir: message" "updrift-sim: --verify replays in a folder of its own: it takes only --pictures and --other-pictures" "$(head -n 1 <<<"$err")"

finish_checks "recording format"

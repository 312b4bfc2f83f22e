#!/usr/bin/env bash
# updrift-sim from the outside: arguments, key scripts, trace, screen, exit status.
set -u
sim=$1
game_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]"
    failures=$((failures + 1))
  fi
}

cp "$game_dir"/*.efx "$work"/
printf 'JO\r\n 975 \r\n' > "$work/dats.qel"

# The menu flow, with the key script on standard input.
printf '# title, high score, back, quit\n0 a\n\n100 2\n200 Space\n300 3\n' |
  "$sim" --dir "$work" --keys - --trace "$work/t.txt" --screen "$work/s.png"
check "quit status" 0 $?
check "trace" "$(printf '0.000\tload\ttitle.efx\n0.000\tkey\ta\n0.000\tload\tmain.efx\n100.000\tkey\t2\n100.000\tload\thigh.efx\n100.000\tprint\t14\t20\tJO\n100.000\tprint\t21\t18\t 975\n200.000\tkey\t \n200.000\tload\tmain.efx\n300.000\tkey\t3\n300.000\tend\texit\t0')" "$(cat "$work/t.txt")"
# PNG signature, then IHDR: 320 x 200, 8 bits, colour type 3 (indexed).
check "screen" "89504e470d0a1a0a0000000d4948445200000140000000c80803" "$(od -An -tx1 -N26 "$work/s.png" | tr -d ' \n')"

# Waiting at the title with no keys left ends the run.
"$sim" --dir "$work" --trace "$work/idle.txt"
check "idle status" 0 $?
check "idle end" "$(printf '0.000\tend\tidle\t0')" "$(tail -n 1 "$work/idle.txt")"

# A round plays on without keys until --until.
printf '0 a\n1 1\n2 3\n' > "$work/round.keys"
"$sim" --dir "$work" --keys "$work/round.keys" --until 6000 --trace "$work/until.txt"
check "until status" 0 $?
check "until end" "$(printf '6000.000\tend\tuntil\t0')" "$(tail -n 1 "$work/until.txt")"

# --frame-ms: at level 5 (pauses of 5.1 ms) frames come 20 ms apart (from the
# second: the first pause starts when the question's last one runs out).
printf '0 a\n1 1\n2 5\n' > "$work/fast.keys"
"$sim" --dir "$work" --keys "$work/fast.keys" --until 6000 --frame-ms 20 --trace "$work/slow.txt"
check "frame-ms status" 0 $?
check "frame-ms spacing" "20.000 20.000 20.000" "$(grep -P '\ttone\t0\t0.1$' "$work/slow.txt" |
  awk 'NR > 2 && NR <= 5 { printf "%s%.3f", sep, $1 - last; sep = " " } { last = $1 }')"

# A refused picture: its message on the screen and on stderr, naming the
# file and why, until a key; then status 1. The empty file the open made is
# gone again, so the next start says the same.
mkdir "$work/no-title"
cp "$work"/dats.qel "$work"/main.efx "$work"/high.efx "$work"/sprites.efx "$work/no-title"/
for run in first second; do
  printf '2000 a\n' | "$sim" --dir "$work/no-title" --keys - --trace "$work/refused.txt" 2>"$work/refused.err"
  check "refused picture status ($run)" 1 $?
  check "refused picture stderr ($run)" "updrift-sim: title.efx: Unknown extension type. (no such file)" "$(cat "$work/refused.err")"
  check "refused picture end ($run)" "$(printf '2000.000\tend\texit\t1')" "$(tail -n 1 "$work/refused.txt")"
  check "refused picture left behind ($run)" "" "$(ls "$work/no-title" | grep title)"
done
: > "$work/no-title/title.efx"
"$sim" --dir "$work/no-title" 2>"$work/refused.err"
check "empty picture status" 1 $?
check "empty picture stderr" "updrift-sim: title.efx: Unknown extension type. (the file is empty)" "$(cat "$work/refused.err")"

# A picture link to a missing file in another folder is the missing file it
# is: nothing is made through it, and the link stays, on every start.
mkdir "$work/elsewhere"
rm "$work/no-title/title.efx"
ln -s "$work/elsewhere/title.efx" "$work/no-title/title.efx"
for run in first second; do
  "$sim" --dir "$work/no-title" 2>"$work/refused.err"
  check "broken link status ($run)" 1 $?
  case "$(cat "$work/refused.err")" in
    *"title.efx: Unknown extension type. (no such file: the link leads to $work/elsewhere/title.efx)") ;;
    *) check "broken link stderr ($run)" "(no such file: the link leads to ...)" "$(cat "$work/refused.err")" ;;
  esac
  check "broken link made nothing ($run)" "" "$(ls -A "$work/elsewhere")"
  check "broken link stays ($run)" link "$([ -L "$work/no-title/title.efx" ] && echo link)"
done
rm "$work/no-title/title.efx"

# A stop: the report, then the key, then status 1. Standard error names the
# program that stopped, updrift-sim, not the window's updrift.
rm "$work/dats.qel"
printf '10 Enter\n' | "$sim" --dir "$work" --keys - --trace "$work/stop.txt" 2>"$work/stop.err"
check "stop status" 1 $?
# Standard error names the file and says how to point the game at its folder.
check "stop report" "updrift-sim: File not found in open_text_input (dats.qel)" "$(head -n 1 "$work/stop.err")"
case "$(cat "$work/stop.err")" in *"($work)"*"--dir DIR"*) ;; *) check "stop hint" "--dir hint" "$(cat "$work/stop.err")" ;; esac
check "stop event" "$(printf '0.000\tstop\tFile not found')" "$(grep -P '\tstop\t' "$work/stop.txt")"
check "stop key" "$(printf '10.000\tkey\tchr:13')" "$(grep -P '\tkey\t' "$work/stop.txt")"

# Bad arguments and bad scripts are refused before anything runs.
printf '0 a\n5 Lft\n' > "$work/bad.keys"
err=$("$sim" --dir "$work" --keys "$work/bad.keys" 2>&1 >/dev/null)
check "bad script status" 2 $?
case "$err" in *"line 2: unknown key 'Lft'"*) ;; *) check "bad script message" "line 2" "$err" ;; esac
"$sim" --until soon 2>/dev/null
check "bad number status" 2 $?
"$sim" --frobnicate 1 2>/dev/null
check "unknown option status" 2 $?

# Keys out of time order are sorted, as before.
printf 'JO\r\n 975 \r\n' > "$work/dats.qel"
printf '300 3\n0 a\n200 Space\n100 2\n' > "$work/unsorted.keys"
"$sim" --dir "$work" --keys "$work/unsorted.keys" --trace "$work/unsorted.txt"
check "unsorted status" 0 $?
check "unsorted keys" "$(printf '0.000\tkey\ta\n100.000\tkey\t2\n200.000\tkey\t \n300.000\tkey\t3')" "$(grep -P '\tkey\t' "$work/unsorted.txt")"

# A recording: its clock line seeds the game; --replay insists on one.
printf '# recorded\nclock 43210.987654321\n5 a\n6 1\n3000 5\n' > "$work/rec.txt"
"$sim" --dir "$work" --replay "$work/rec.txt" --until 6000 --screen "$work/rec1.png"
check "replay status" 0 $?
"$sim" --dir "$work" --keys "$work/rec.txt" --until 6000 --screen "$work/rec2.png"
check "keys with a clock line" 0 $?
cmp -s "$work/rec1.png" "$work/rec2.png"
check "the same game from --keys" 0 $?
grep -v clock "$work/rec.txt" > "$work/no-clock.txt"
"$sim" --dir "$work" --keys "$work/no-clock.txt" --until 6000 --screen "$work/rec3.png"
cmp -s "$work/rec1.png" "$work/rec3.png"
check "another game from another clock" 1 $?
err=$("$sim" --dir "$work" --replay "$work/no-clock.txt" 2>&1 >/dev/null)
check "replay without clock status" 2 $?
case "$err" in *"no clock line"*) ;; *) check "replay without clock message" "no clock line" "$err" ;; esac
"$sim" --dir "$work" --replay "$work/rec.txt" --clock 5 2>/dev/null
check "clock twice status" 2 $?

# Inputs that cannot be read, and a trace that cannot be written, are refused
# before anything runs.
for input in "$work" "$work/missing.keys" /proc/self/mem; do
  for option in --keys --replay; do
    err=$("$sim" --dir "$work" $option "$input" 2>&1 >/dev/null)
    check "$option $input status" 2 $?
    case "$err" in "updrift-sim: cannot read "*) ;; *) check "$option $input message" "cannot read" "$err" ;; esac
  done
done
err=$("$sim" --dir "$work" --trace "$work/missing/t.txt" 2>&1 >/dev/null)
check "unwritable trace status" 2 $?
case "$err" in *"cannot write"*) ;; *) check "unwritable trace message" "cannot write" "$err" ;; esac

# A reader that goes away ends that output, not the game: one line says so,
# the round's new best score is saved, and the status is the game's. The
# round ends at about 7.8 s with a best score above 1; "ABC" is typed as
# the name, then "n".
printf '0 a\n10 1\n20 3\n8000 text:ABC\n8001 Enter\n9000 n\n' > "$work/best.keys"
printf 'JO\r\n 1 \r\n' > "$work/dats.qel"
"$sim" --dir "$work" --keys "$work/best.keys" --trace "$work/best.txt"
check "new best status" 0 $?
cp "$work/dats.qel" "$work/best.qel"
check "new best saved" "ABC" "$(head -n 1 "$work/best.qel" | tr -d '\r')"
printf 'JO\r\n 1 \r\n' > "$work/dats.qel"
"$sim" --dir "$work" --keys "$work/best.keys" --trace - 2>"$work/gone.err" | head -c 100 >/dev/null
check "trace reader gone status" 0 "${PIPESTATUS[0]}"
check "trace reader gone stderr" "updrift-sim: the trace's reader went away; the game goes on without it" "$(cat "$work/gone.err")"
cmp -s "$work/best.qel" "$work/dats.qel"
check "trace reader gone, record saved" 0 $?
# A pipe whose reader has closed before the program starts (perl closes
# its end and puts back the default SIGPIPE that a shell may ignore).
closed_pipe() {  # closed_pipe PROGRAM ARGS...: standard output into a pipe nobody reads
  perl -e 'pipe(my $r, my $w) or die; close $r; open(STDOUT, ">&", $w) or die; close $w;
    $SIG{PIPE} = "DEFAULT"; exec @ARGV or die' "$@"
}
printf 'JO\r\n 1 \r\n' > "$work/dats.qel"
closed_pipe "$sim" --dir "$work" --keys "$work/best.keys" --screen /dev/stdout 2>"$work/gone.err"
check "screen reader gone status" 0 $?
check "screen reader gone stderr" "updrift-sim: the screen's reader went away; the picture was not written whole" "$(cat "$work/gone.err")"
cmp -s "$work/best.qel" "$work/dats.qel"
check "screen reader gone, record saved" 0 $?
closed_pipe "$sim" --dir "$work" --keys "$work/round.keys" --until 6000 --trace - 2>"$work/gone.err"
check "trace into a closed pipe status" 0 $?
check "trace into a closed pipe stderr" "updrift-sim: the trace's reader went away; the game goes on without it" "$(cat "$work/gone.err")"
# Any other failure to write still fails the run.
err=$("$sim" --dir "$work" --keys "$work/round.keys" --until 6000 --trace /dev/full 2>&1 >/dev/null)
check "full trace status" 2 $?
check "full trace message" "updrift-sim: cannot write /dev/full: No space left on device" "$err"
printf 'JO\r\n 975 \r\n' > "$work/dats.qel"

# Endless and overlong lines are refused with the line's number, status 2,
# before they cost more memory than the longest line (16 MiB: a 10 MB
# "text:" line is still taken); a regression fails
# here on the memory limit or the timeout instead of eating the machine.
# (A sanitizer's build reserves more address space than any limit allows.)
limit_kb=1048576
(ulimit -v $limit_kb && "$sim" --version) >/dev/null 2>&1 || limit_kb=unlimited
bounded() { (ulimit -v $limit_kb && timeout 60 "$@"); }
for option in --keys --replay; do
  what=$([ $option = --keys ] && echo "key script" || echo recording)
  err=$(bounded "$sim" --dir "$work" $option /dev/zero 2>&1 >/dev/null)
  check "$option /dev/zero status" 2 $?
  check "$option /dev/zero message" "updrift-sim: $what /dev/zero: line 1 is longer than 16 MiB" "$(head -n 1 <<<"$err")"
done
err=$(bounded "$sim" --dir "$work" --keys - </dev/zero 2>&1 >/dev/null)
check "--keys - from /dev/zero status" 2 $?
check "--keys - from /dev/zero message" "updrift-sim: key script -: line 1 is longer than 16 MiB" "$(head -n 1 <<<"$err")"
{ echo "0 a"; printf '10 text:'; head -c 16777208 /dev/zero | tr '\0' x; echo; } > "$work/long.keys"
err=$(bounded "$sim" --dir "$work" --keys "$work/long.keys" 2>&1 >/dev/null)
check "longest line status" 0 $?
{ echo "0 a"; printf '10 text:'; head -c 16777209 /dev/zero | tr '\0' x; echo; } > "$work/long.keys"
err=$(bounded "$sim" --dir "$work" --keys "$work/long.keys" 2>&1 >/dev/null)
check "overlong line status" 2 $?
check "overlong line message" "updrift-sim: key script $work/long.keys: line 2 is longer than 16 MiB" "$(head -n 1 <<<"$err")"
# A script out of time order is sorted in memory, up to 1048576 keys.
{ printf '10 text:'; head -c 1048576 /dev/zero | tr '\0' x; printf '\n5 a\n'; } > "$work/many.keys"
err=$(bounded "$sim" --dir "$work" --keys "$work/many.keys" 2>&1 >/dev/null)
check "too many keys to sort status" 2 $?
check "too many keys to sort message" "updrift-sim: key script $work/many.keys: its times go back, so its keys are sorted in memory, and it has more than 1048576 keys; put its lines in time order" "$(head -n 1 <<<"$err")"
rm -f "$work/long.keys" "$work/many.keys"

# FIFOs: never a silent hang. A script from a FIFO is read once, as its keys
# fall due: in time order, or refused. Output into a FIFO with no reader,
# and a script from one with no writer, wait with a line that says so.
wait_for_line() {  # wait_for_line FILE: until FILE has a line (at most 20 s)
  for _ in $(seq 200); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}
mkfifo "$work/keys.fifo" "$work/trace.fifo"
timeout 60 "$sim" --dir "$work" --keys "$work/keys.fifo" --trace "$work/fifo.txt" 2>"$work/fifo.err" &
fifo_pid=$!
wait_for_line "$work/fifo.err"
check "key script FIFO without writer" "updrift-sim: the key script $work/keys.fifo is a FIFO with nothing in it yet; waiting for its writer" "$(cat "$work/fifo.err")"
printf '0 a\n100 2\n200 Space\n300 3\n' > "$work/keys.fifo"
wait $fifo_pid
check "key script FIFO status" 0 $?
check "key script FIFO keys" "$(printf '0.000\tkey\ta\n100.000\tkey\t2\n200.000\tkey\t \n300.000\tkey\t3')" "$(grep -P '\tkey\t' "$work/fifo.txt")"
# Runs updrift-sim with ARGS while FILE is written into the key FIFO; sets status.
play_through_fifo() {  # play_through_fifo FILE ARGS...
  local file=$1
  shift
  timeout 60 "$sim" --dir "$work" "$@" 2>"$work/fifo.err" &
  local pid=$!
  cat "$file" > "$work/keys.fifo"
  wait $pid
  status=$?
}
play_through_fifo "$work/rec.txt" --replay "$work/keys.fifo" --until 6000 --screen "$work/fifo.png"
check "recording FIFO status" 0 $status
cmp -s "$work/rec1.png" "$work/fifo.png"
check "recording FIFO plays the same game" 0 $?
play_through_fifo "$work/unsorted.keys" --keys "$work/keys.fifo"
check "unsorted FIFO status" 2 $status
check "unsorted FIFO message" "updrift-sim: key script $work/keys.fifo: line 2: its time goes back, and a script read once (from a pipe, a FIFO or a device) cannot be sorted; give a regular file" "$(grep -v '^usage\|^  ' "$work/fifo.err" | tail -n 1)"
timeout 60 "$sim" --dir "$work" --keys "$work/round.keys" --until 6000 --trace "$work/trace.fifo" 2>"$work/fifo.err" &
fifo_pid=$!
wait_for_line "$work/fifo.err"
check "trace FIFO without reader" "updrift-sim: the trace $work/trace.fifo is a FIFO that nobody reads yet; waiting for its reader" "$(cat "$work/fifo.err")"
check "trace FIFO end" "$(printf '6000.000\tend\tuntil\t0')" "$(tail -n 1 < "$work/trace.fifo")"
wait $fifo_pid
check "trace FIFO status" 0 $?

# Control bytes of the input never reach the terminal raw: the recording
# line "0 ESC]0;PWNED BEL ESC[31mRED" is quoted with \x escapes.
printf 'clock 5\n0 \033]0;PWNED\007\033[31mRED\n' > "$work/hostile.rec"
err=$("$sim" --dir "$work" --replay "$work/hostile.rec" 2>&1 >/dev/null)
check "hostile recording status" 2 $?
check "hostile recording message" "updrift-sim: recording $work/hostile.rec: line 2: unknown key '\\x1b]0;PWNED\\x07\\x1b[31mRED'" "$(head -n 1 <<<"$err")"
err=$("$sim" --dir "$work" --until $'\033[2J' 2>&1 >/dev/null)
check "hostile option value" "updrift-sim: --until needs a number of 0 or more, not '\\x1b[2J'" "$(head -n 1 <<<"$err")"

echo "sim cli: $failures failed"
[ "$failures" -eq 0 ]

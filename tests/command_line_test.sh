#!/usr/bin/env bash
# The command lines of the three programs: help, version, and refusals with
# the usage line on stderr and status 2, before anything runs.
# command_line_test.sh VERSION UPDRIFT UPDRIFT_SIM UPDRIFT_EFX (UPDRIFT may be "")
set -u
version=$1
declare -A programs=([updrift]=$2 [updrift-sim]=$3 [updrift-efx]=$4)
. "$(dirname "$0")/shell_checks.sh"

# expect_refusal NAME "MESSAGE" ARGS...: status 2, nothing on stdout, and on
# stderr "NAME: MESSAGE" then the usage line.
expect_refusal() {
  local name=$1 message=$2
  shift 2
  local program=${programs[$name]}
  "$program" "$@" >"$work/out" 2>"$work/err"
  local status=$?
  [ "$status" -eq 2 ] || fail "$name $*: status $status, not 2"
  [ -s "$work/out" ] && fail "$name $*: wrote to stdout: $(cat "$work/out")"
  [ "$(head -n 1 "$work/err")" = "$name: $message" ] ||
    fail "$name $*: stderr began [$(head -n 1 "$work/err")], not [$name: $message]"
  sed -n 2p "$work/err" | grep -q "^usage: $name " || fail "$name $*: no usage line on stderr"
}

for name in "${!programs[@]}"; do
  program=${programs[$name]}
  [ -n "$program" ] || continue
  out=$("$program" --help 2>"$work/err")
  [ $? -eq 0 ] || fail "$name --help: status not 0"
  [ -s "$work/err" ] && fail "$name --help: wrote to stderr"
  case "$out" in "usage: $name "*) ;; *) fail "$name --help: [$out]" ;; esac
  case "$out" in *"--version"*) ;; *) fail "$name --help lists no --version" ;; esac
  [ "$("$program" --version)" = "$name $version" ] || fail "$name --version: [$("$program" --version)]"
  expect_refusal "$name" "unknown option --bogus" --bogus
  expect_refusal "$name" "unknown option --bogus" --bogus 1
done

# Every option that updrift and updrift-sim take is listed in their help.
if [ -n "${programs[updrift]}" ]; then
  help=$("${programs[updrift]}" --help)
  for option in --dir --fullscreen --window --mute --renderer --frame-ms --trace-clock \
    --no-record --replay --other-pictures --submit --name; do
    case "$help" in *"  $option"*) ;; *) fail "updrift --help lacks $option" ;; esac
  done
  expect_refusal updrift "unexpected argument 'play'" play
  expect_refusal updrift "--window needs a size WxH in pixels, each from 1 to 16384 (960x720), not '640'" --window 640
  expect_refusal updrift "--renderer needs software or accelerated, not 'fast'" --renderer fast
  expect_refusal updrift "--frame-ms needs a number from 0 to 1000, not '-1'" --frame-ms -1
  expect_refusal updrift "missing DIR after --dir" --dir
  expect_refusal updrift "missing DIR after --dir, before the option '--mute'" --dir --mute
  expect_refusal updrift "cannot enter $work/none: No such file or directory" --dir "$work/none"
  expect_refusal updrift "--fullscreen takes no value" --fullscreen=yes
  # A record longer than any the game writes is not recorded, before a window opens.
  mkdir "$work/long-record"
  head -c 5000 /dev/zero | tr '\0' x > "$work/long-record/dats.qel"
  expect_refusal updrift "cannot record: dats.qel is longer than a record (4096 bytes)" \
    --dir "$work/long-record" --record "$work/long-record.rec"
  [ -e "$work/long-record.rec" ] && fail "a refused recording left a file"
  echo "an earlier recording" > "$work/kept.rec"
  expect_refusal updrift "cannot record: dats.qel is longer than a record (4096 bytes)" \
    --dir "$work/long-record" --record "$work/kept.rec"
  [ "$(cat "$work/kept.rec")" = "an earlier recording" ] || fail "a refused recording cut an earlier file short"
  expect_refusal updrift "--trace-clock needs real or game, not 'fast'" --trace-clock fast
  # A recording to watch that cannot be watched, before a window opens; no
  # folder of a replay is left.
  export TMPDIR=$work/tmp
  mkdir "$work/tmp" "$work/other"
  printf 'updrift-recording 1\nclock 0\n' > "$work/watched.rec"
  for picture in title main high sprites; do
    echo "picture $picture.efx missing" >> "$work/watched.rec"
  done
  printf 'record \n0 a\n' >> "$work/watched.rec"
  echo "a picture of another game" > "$work/other/title.efx"
  printf 'updrift-recording 7\n' > "$work/v7.rec"
  expect_refusal updrift "recording $work/none.rec: no such file" --replay "$work/none.rec"
  expect_refusal updrift "recording $work: not a regular file" --replay "$work"
  expect_refusal updrift "recording $work/v7.rec: a version 7 recording; this program reads version 1" \
    --replay "$work/v7.rec"
  expect_refusal updrift "recording $work/watched.rec: a replay is watched, not recorded: --record cannot be given" \
    --replay "$work/watched.rec" --record "$work/again.rec"
  expect_refusal updrift "recording $work/watched.rec: it gives the frame pause, so --frame-ms cannot be given" \
    --replay "$work/watched.rec" --frame-ms 20
  expect_refusal updrift "recording $work/watched.rec was played with other pictures than the game's (title.efx differ); --other-pictures plays it all the same" \
    --dir "$work/other" --replay "$work/watched.rec"
  check "the replay's folders left by refusals" "" "$(ls "$work/tmp")"
  unset TMPDIR
fi

sim=${programs[updrift-sim]}
expect_refusal updrift-sim "unexpected argument 'keys.txt'" keys.txt
expect_refusal updrift-sim "cannot enter $work/none: No such file or directory" --dir "$work/none"
expect_refusal updrift-sim "--clock needs a number from 0 to 86400, not 'inf'" --clock inf
expect_refusal updrift-sim "--clock needs a number from 0 to 86400, not '86400.5'" --clock 86400.5
expect_refusal updrift-sim "--clock needs a number from 0 to 86400, not 'nan'" --clock nan
four_hundred_digits=$(printf '9%.0s' $(seq 400))
expect_refusal updrift-sim "--until needs a number of 0 or more, not '$four_hundred_digits'" --until "$four_hundred_digits"
expect_refusal updrift-sim "--until needs a number of 0 or more, not 'soon'" --until soon
expect_refusal updrift-sim "--frame-ms needs a number from 0 to 1000, not '1e4'" --frame-ms 1e4

efx=${programs[updrift-efx]}
expect_refusal updrift-efx "no command given"
expect_refusal updrift-efx "unknown command 'show'" show a.efx
expect_refusal updrift-efx "wrong number of files for check" check
expect_refusal updrift-efx "unexpected argument 'c'" decode a b c

finish_checks "command lines"

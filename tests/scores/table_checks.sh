# shellcheck shell=bash
# Sourced by the score server's shell tests after shell_checks.sh, with
# $scores, $sim and $game_dir set: servers of their own on free ports of
# 127.0.0.1, and sessions recorded by updrift-sim. The test's EXIT trap
# kills "${pids[@]}".
pids=()

# start_server NAME OPTIONS...: a server with a database of its own, the
# SQLite file $work/NAME.db unless $new_database names a command that makes
# one for NAME and prints its --database; sets $url, $port and $pid.
start_server() {
  local name=$1 database
  shift
  database="$work/$name.db"
  [ -n "${new_database:-}" ] && database=$($new_database "$name")
  "$scores" --listen 127.0.0.1:0 --database "$database" "$@" 2> "$work/$name.log" &
  pid=$!
  pids+=("$pid")
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^updrift-scores: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/$name.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || fail "$name: the server did not start: $(cat "$work/$name.log")"
  url="http://127.0.0.1:$port"
}

# record NAME KEYS [RECORD]: a session played from the key script KEYS into
# $work/NAME.rec, beginning with the game's dats.qel or with RECORD.
record() {
  rm -rf "${work:?}/$1.played"
  mkdir "$work/$1.played"
  cp "$game_dir"/*.efx "$game_dir"/dats.qel "$work/$1.played"/
  [ -n "${3:-}" ] && printf '%s' "$3" > "$work/$1.played/dats.qel"
  printf '%s' "$2" > "$work/$1.keys"
  "$sim" --dir "$work/$1.played" --keys "$work/$1.keys" --record "$work/$1.rec" ||
    fail "$1: not recorded"
}

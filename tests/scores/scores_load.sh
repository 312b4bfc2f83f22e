# shellcheck shell=bash
# Sourced by the score server's tests of many submissions at once, after
# shell_checks.sh, with $scores, $sim and $game_dir set: servers on free
# ports, recordings of many different games, and posting them in parallel.
pids=()

# start_scores NAME DATABASE OPTIONS...: a server on a free port of 127.0.0.1
# that takes as many submissions as it is sent; sets $url and $pid.
# launch_scores starts it, await_scores NAME waits for it to listen.
start_scores() {
  launch_scores "$@"
  await_scores "$1"
}
launch_scores() {
  local name=$1 database=$2
  shift 2
  "$scores" --listen 127.0.0.1:0 --database "$database" --per-minute 1000000 --queued 1000 "$@" \
    2> "$work/$name.log" &
  pid=$!
  pids+=("$pid")
}
await_scores() {
  local port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^updrift-scores: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/$1.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || fail "$1: the server did not start: $(cat "$work/$1.log")"
  url="http://127.0.0.1:$port"
}
stop_scores() { kill "$1" 2> /dev/null; wait "$1" 2> /dev/null; }

# record_games SET FIRST COUNT: recordings of COUNT different games in
# $work/SET/, named by their SHA-256; each session begins at its own clock and
# level, and every third plays a second round. $work/SET/ID.rounds holds the
# rounds its replay finishes.
record_one() {  # record_one FOLDER CLOCK
  local played="$1/played.$2" keys="$1/keys.$2"
  mkdir "$played"
  cp "$game_dir"/*.efx "$game_dir"/dats.qel "$played"/
  printf 'clock %s\n0 a\n100 1\n200 %s\n' "$2" $(($2 % 5 + 1)) > "$keys"
  [ $(($2 % 3)) -eq 0 ] && printf '60000 y\n60100 5\n200000 n\n' >> "$keys"
  "$sim" --dir "$played" --keys "$keys" --record "$played/game.rec" || return 1
  local id
  id=$(sha256sum "$played/game.rec" | cut -c1-64)
  mv "$played/game.rec" "$1/$id.rec"
  "$sim" --verify "$1/$id.rec" | jq '[.rounds[] | select(.end != "unfinished")] | length' \
    > "$1/$id.rounds"
  rm -rf "$played" "$keys"
}
record_games() {
  mkdir -p "$work/$1"
  export -f record_one
  export sim game_dir
  seq "$2" $(($2 + $3 - 1)) | xargs -P 4 -I{} bash -c 'record_one "$1" {}' _ "$work/$1" ||
    fail "$1: not recorded"
}

# post_games URL SET ANSWERS: posts every recording of SET at once, 16 at a
# time; each answer is a line "STATUS ID" in ANSWERS, the reply's body
# $work/SET/ID.reply.
post_games() {
  local set=$work/$2
  find "$set" -name '*.rec' -printf '%f\n' | sed 's/\.rec$//' |
    xargs -P 16 -I{} curl -s -m 30 -o "$set/{}.reply" -w '%{http_code} {}\n' --data-binary "@$set/{}.rec" \
      -H 'Content-Type: application/octet-stream' "$1/api/games" > "$3"
}
# answered COUNT FILE: waits until COUNT answers 201 are in FILE.
answered() {
  for _ in $(seq 300); do
    [ "$(grep -c '^201 ' "$2")" -ge "$1" ] && return 0
    sleep 0.02
  done
  fail "fewer than $1 submissions answered 201"
}

# check_table NAME URL SET ANSWERS QUERY: every game of SET answered 201 in
# ANSWERS is stored whole and comes back byte for byte, every stored game is
# one of the recorded sets' with all its rounds, and the database holds no
# part of a game without the rest. QUERY SQL prints the rows of SQL in the
# database, "|" between fields. $work/SET.stored lists "ID|ROUNDS" stored.
check_table() {
  local name=$1 url=$2 set=$work/$3 answers=$4 query=$5 id
  check "$name: no game without its entries" 0 \
    "$($query 'SELECT count(*) FROM games WHERE id NOT IN (SELECT game_id FROM entries)')"
  check "$name: no entry without its game" 0 \
    "$($query 'SELECT count(*) FROM entries WHERE game_id NOT IN (SELECT id FROM games)')"
  $query 'SELECT game_id, count(*) FROM entries GROUP BY game_id ORDER BY game_id' > "$set.stored"
  local expected="" gone=0 changed=0
  for id in $(cut -d'|' -f1 "$set.stored"); do
    local rounds=("$work"/*/"$id.rounds")
    [ -f "${rounds[0]}" ] && expected+="$id|$(cat "${rounds[0]}")"$'\n'
  done
  check "$name: every stored game ours, with all its rounds" "$(printf '%s' "$expected")" "$(cat "$set.stored")"
  for id in $(sed -n 's/^201 //p' "$answers"); do
    grep -q "^$id|" "$set.stored" || gone=$((gone + 1))
    curl -s -o "$set/$id.back" "$url/api/games/$id.rec"
    cmp -s "$set/$id.back" "$set/$id.rec" || changed=$((changed + 1))
  done
  check "$name: games answered 201 and not stored" 0 "$gone"
  check "$name: games answered 201 that come back changed" 0 "$changed"
}

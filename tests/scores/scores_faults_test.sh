#!/usr/bin/env bash
# The score server's durability: a submission answered 201 is committed. The
# server is killed with SIGKILL under a load of submissions and started again
# on its database, on SQLite and on PostgreSQL; PostgreSQL itself is stopped
# at once under load and started again while a server runs. Every game
# answered 201 is then in the table, whole, and no game is there in part; a
# server that idled through the database's restart serves the next request.
#   scores_faults_test.sh UPDRIFT_SCORES UPDRIFT_SIM GAME_DIR
set -u
export LC_ALL=C
scores=$1
sim=$2
game_dir=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../shell_checks.sh"
. "$here/scores_load.sh"
. "$here/postgres_scratch.sh"
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; pg_scratch_stop; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM  # the EXIT trap stops the cluster when the test is stopped too
pg_scratch_start || { echo "FAIL PostgreSQL did not start; Debian's postgresql-15 is needed"; exit 1; }

games=160
record_games load 1000 "$games"
record_games after 5000 20

# killed_under_load NAME DATABASE QUERY: SIGKILL once some games are
# answered, a new server on the same database, and the load sent again.
killed_under_load() {
  local name=$1 database=$2 query=$3
  start_scores "$name" "$database"
  post_games "$url" load "$work/$name.answers" &
  local posting=$!
  answered 40 "$work/$name.answers"
  kill -9 "$pid"
  { wait "$pid"; } 2> /dev/null
  wait "$posting"
  echo "$name: $(grep -c '^201 ' "$work/$name.answers") of $games answered 201 before the kill"
  start_scores "$name.again" "$database"
  check_table "$name: after the kill" "$url" load "$work/$name.answers" "$query"
  echo "$name: $(wc -l < "$work/load.stored") games found after the restart"
  cut -d'|' -f1 "$work/load.stored" > "$work/$name.stored"
  post_games "$url" load "$work/$name.resent"
  check "$name: sent again, each stored or taken" "" "$(grep -v '^20[01] ' "$work/$name.resent")"
  check "$name: sent again, 200 for the games stored before" "$(cat "$work/$name.stored")" \
    "$(sed -n 's/^200 //p' "$work/$name.resent" | sort)"
  check_table "$name: every game once" "$url" load "$work/$name.resent" "$query"
  check "$name: all of them" "$games" "$($query 'SELECT count(*) FROM games')"
  stop_scores "$pid"
}

# ---- The server killed under load, on SQLite and on PostgreSQL ----
killed_under_load sqlite "$work/killed.db" "sqlite3 $work/killed.db"
killed_under_load postgresql "$(pg_scratch_new_database killed)" "pg_scratch_query killed"

# ---- PostgreSQL stopped at once under load and started again ----
start_scores restart "$(pg_scratch_new_database restart)"
post_games "$url" load "$work/restart.answers" &
posting=$!
answered 40 "$work/restart.answers"
pg_scratch_crash || fail "restart: PostgreSQL did not stop"
sleep 0.5
pg_scratch_restart || fail "restart: PostgreSQL did not start again"
# New games while what is left of the load may still be answered.
post_games "$url" after "$work/after.answers"
wait "$posting"
echo "restart: $(grep -c '^201 ' "$work/restart.answers") answered 201 and" \
  "$(grep -c '^503 ' "$work/restart.answers") answered 503 of $games"
check "restart: each answer 201, or 503 while the database was down" "" \
  "$(grep -v '^201 \|^503 ' "$work/restart.answers")"
check_table "restart: after PostgreSQL's restart" "$url" load "$work/restart.answers" \
  "pg_scratch_query restart"
echo "restart: $(grep -c '^201 ' "$work/after.answers") of 20 sent once it is back answered 201"
check "restart: the games sent once it is back, all taken" "" "$(grep -v '^201 ' "$work/after.answers")"
check_table "restart: the games sent once it is back" "$url" after "$work/after.answers" \
  "pg_scratch_query restart"

# ---- A server idle while PostgreSQL stops, at once or as for a restart:
# while it is down, 503; once it is back, the next request is served ----
record_games idle 7000 2
status() { curl -s -o "$work/reply.json" -w '%{http_code}' "$@"; }
modes=(immediate fast)
for idle in "$work"/idle/*.rec; do
  mode=${modes[0]}
  modes=("${modes[@]:1}")
  pg_scratch_crash "$mode" || fail "idle, $mode: PostgreSQL did not stop"
  check "idle, $mode, the database down: the table" 503 "$(status "$url/api/scores")"
  check "idle, $mode, the database down: a game" 503 "$(status --data-binary "@$idle" "$url/api/games")"
  pg_scratch_restart || fail "idle, $mode: PostgreSQL did not start again"
  check "idle, $mode, the database back: the next request" 200 "$(status "$url/api/scores")"
  check "idle, $mode, the database back: the game" 201 "$(status --data-binary "@$idle" "$url/api/games")"
done

finish_checks scores_faults

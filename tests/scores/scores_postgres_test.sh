#!/usr/bin/env bash
# The score server on a real PostgreSQL, started in a scratch folder: the
# cases of scores_test.sh, each server on its own database; then servers
# sharing one database, as behind a load balancer. They make the schema once
# when started together, and the same recordings sent to two of them at the
# same moment are stored once, so that both serve one table.
#   scores_postgres_test.sh UPDRIFT_SCORES UPDRIFT_SIM GAME_DIR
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

# ---- The cases of the SQLite table ----
"$here/scores_test.sh" "$scores" "$sim" "$game_dir" "$here/postgres_scratch.sh new-database" ||
  fail "the cases of scores_test.sh on PostgreSQL"

# ---- Servers started together on an empty database ----
shared=$(pg_scratch_new_database shared)
urls=()
servers=(a b c d e f)
for name in "${servers[@]}"; do launch_scores "shared-$name" "$shared"; done
for name in "${servers[@]}"; do
  await_scores "shared-$name"
  urls+=("$url")
done
check "started together: one schema" "1" \
  "$(pg_scratch_query shared 'SELECT count(*) FROM schema_version')"

# ---- The same games sent to two servers at the same moment ----
record_games twice 2000 40
find "$work/twice" -name '*.rec' -printf '%f\n' | sed 's/\.rec$//' | sort > "$work/twice.ids"
while read -r id; do
  printf '%s %s a\n%s %s b\n' "${urls[0]}" "$id" "${urls[1]}" "$id"
done < "$work/twice.ids" |
  xargs -P 16 -L 1 bash -c 'curl -s -o "$0/$2.$3.reply" -w "%{http_code} $2\n" --data-binary "@$0/$2.rec" \
    -H "Content-Type: application/octet-stream" "$1/api/games"' "$work/twice" > "$work/twice.answers"
check "sent twice: one 201 for each game" "$(cat "$work/twice.ids")" \
  "$(sed -n 's/^201 //p' "$work/twice.answers" | sort)"
check "sent twice: one 200 for each game" "$(cat "$work/twice.ids")" \
  "$(sed -n 's/^200 //p' "$work/twice.answers" | sort)"
differ=0
while read -r id; do
  [ "$(jq -c . "$work/twice/$id.a.reply")" = "$(jq -c . "$work/twice/$id.b.reply")" ] ||
    differ=$((differ + 1))
done < "$work/twice.ids"
check "sent twice: both servers answer the same entries" 0 "$differ"
check_table "sent twice" "${urls[2]}" twice "$work/twice.answers" "pg_scratch_query shared"
check "sent twice: each game once" 40 "$(pg_scratch_query shared 'SELECT count(*) FROM games')"
table=$(curl -s "${urls[0]}/api/scores?limit=100")
check "sent twice: a table of every entry" "$(cat "$work"/twice/*.rounds | jq -s add)" \
  "$(jq length <<< "$table")"
for u in "${urls[@]:1}"; do
  check "sent twice: $u serves the same table" "$table" "$(curl -s "$u/api/scores?limit=100")"
done

# ---- A schema newer than the server's ----
newer=$(pg_scratch_new_database newer)
start_scores newer "$newer"
stop_scores "$pid"
pg_scratch_query newer 'UPDATE schema_version SET version = 99' > /dev/null
err=$(timeout 10 "$scores" --listen 127.0.0.1:0 --database "$newer" 2>&1)
check "newer schema: status" 1 $?
check "newer schema: the reason" "updrift-scores: cannot open $newer: the database's schema is version 99, newer than this server's 2" "$err"

finish_checks scores_postgres

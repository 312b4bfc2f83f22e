#!/usr/bin/env bash
# The score server under load: COUNT distinct recordings, each a short round
# played by updrift-sim --record from a key script of its own (its clock
# line seeds another game, at a level from 1 to 5), are sent by the
# scores_load client from CLIENTS threads to a fresh updrift-scores. The
# server's limits are raised so that the bench measures the replays and the
# storage, not the rate limiter. Prints the client's JSON line, then the
# server's CPU time per verified game (utime + stime from /proc/PID/stat).
#
#   bench/scores_load.sh [--build DIR] [--database sqlite|postgres]
#                        [--count N] [--clients N]
#                        [--server-cores LIST] [--client-cores LIST]
#                        [--database-cores LIST] [--server PROGRAM]
#
# The server runs on core 2, the one kept for benchmarks, and the client on
# core 3, so that the client's work is not counted against the server's
# core. The recordings are kept in DIR/scores-load/ for the next run.
# PostgreSQL: the tests' scratch cluster (tests/scores/postgres_scratch.sh),
# in a temporary folder, on a free port of 127.0.0.1, as the user postgres
# when run as root, on cores 0-1; its CPU time (the postmaster's, its
# children's) is printed beside the server's.
# The server's replays make their folders in TMPDIR, which it inherits.
set -eu
build=build-bench
database=sqlite
count=5000
clients=50
server_cores=2
client_cores=3
database_cores=0-1
scores=""
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --database) database=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --clients) clients=$2; shift 2 ;;
    --server-cores) server_cores=$2; shift 2 ;;
    --client-cores) client_cores=$2; shift 2 ;;
    --database-cores) database_cores=$2; shift 2 ;;
    --server) scores=$(realpath "$2"); shift 2 ;;
    *) echo "scores_load.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
case $database in sqlite|postgres) ;; *) echo "scores_load.sh: --database sqlite|postgres" >&2; exit 2 ;; esac
# Each recording's clock is 13 s after the one before, within one day.
[ "$count" -ge 1 ] && [ "$count" -le 6500 ] || { echo "scores_load.sh: --count from 1 to 6500" >&2; exit 2; }
build=$(cd "$build" && pwd)
sim=$build/updrift-sim
scores=${scores:-$build/updrift-scores}
client=$build/bench/scores_load
for program in "$sim" "$scores" "$client"; do
  [ -x "$program" ] || { echo "scores_load.sh: no $program; build updrift-sim updrift-scores scores_load" >&2; exit 1; }
done

work=$(mktemp -d "$build/scores-load-run.XXXXXX")
server_pid=""
postgres_data=""
cleanup() {
  set +e
  [ -n "$server_pid" ] && kill "$server_pid" 2> /dev/null && wait "$server_pid" 2> /dev/null
  [ -n "$postgres_data" ] && pg_scratch_stop
  rm -rf "$work"
}
trap cleanup EXIT

# ---- The recordings: made once, kept for later runs ----
recordings=$build/scores-load/recordings-$count
if [ "$(find "$recordings" -name '*.rec' 2> /dev/null | wc -l)" != "$count" ]; then
  rm -rf "$recordings" "$build/scores-load/played"
  mkdir -p "$recordings" "$build/scores-load/played"
  # A round that ends by leaving the play area sets no best, so the record
  # in the one folder they all play in stays as it is.
  cp "$build"/game/*.efx "$build"/game/dats.qel "$build/scores-load/played"/
  echo "making $count recordings in $recordings" >&2
  seq 0 $((count - 1)) | taskset -c 4-14 xargs -P 8 -n 50 sh -c '
    sim=$1 played=$2 out=$3; shift 3
    for i in "$@"; do
      name=$out/$(printf %05d "$i")
      printf "clock %d\n0 a\n100 1\n200 %d\n" $((1000 + i * 13)) $((1 + i % 5)) > "$name.keys"
      "$sim" --dir "$played" --keys "$name.keys" --record "$name.rec" || exit 255
      rm "$name.keys"
    done' sh "$sim" "$build/scores-load/played" "$recordings"
fi
distinct=$(sha256sum "$recordings"/*.rec | cut -c1-64 | sort -u | wc -l)
[ "$distinct" = "$count" ] || { echo "scores_load.sh: only $distinct of $count recordings differ" >&2; exit 1; }

# ---- The database ----
if [ "$database" = postgres ]; then
  . "$(dirname "$0")/../tests/scores/postgres_scratch.sh"
  pg_scratch_start
  postgres_data=$PG_SCRATCH_DIR/data
  # The postmaster and the processes it has started keep to their cores;
  # those it starts later are born there.
  for process in $(head -n 1 "$postgres_data/postmaster.pid") \
    $(ps --ppid "$(head -n 1 "$postgres_data/postmaster.pid")" -o pid=); do
    taskset -a -c -p "$database_cores" "$process" > /dev/null
  done
  url_of_database=$PG_SCRATCH_URL
else
  url_of_database=$work/scores.db
fi

# ---- The server ----
taskset -c "$server_cores" "$scores" --listen 127.0.0.1:0 --database "$url_of_database" \
  --per-minute 1000000 --queued 1000 ${UPDRIFT_LOAD_SERVER_OPTIONS:-} 2> "$work/server.log" &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^updrift-scores: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "scores_load.sh: the server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }

# utime + stime of the server, in clock ticks (fields 14 and 15; the name in
# field 2 holds no blank here).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }
# The cluster's: the postmaster's own and its ended children's (fields 16
# and 17), and those of its children still running.
database_ticks() {
  [ -n "$postgres_data" ] || { echo 0; return; }
  local postmaster
  postmaster=$(head -n 1 "$postgres_data/postmaster.pid")
  { awk '{ print $14 + $15 + $16 + $17 }' "/proc/$postmaster/stat"
    for child in $(ps --ppid "$postmaster" -o pid=); do
      awk '{ print $14 + $15 }' "/proc/$child/stat" 2> /dev/null
    done; } | awk '{ sum += $1 } END { print sum + 0 }'
}
before=$(cpu_ticks)
database_before=$(database_ticks)
status=0
taskset -c "$client_cores" "$client" --clients "$clients" --url "http://127.0.0.1:$port" \
  --recordings "$recordings" > "$work/summary.json" || status=$?
after=$(cpu_ticks)
database_after=$(database_ticks)
cat "$work/summary.json"
created=$(jq '.statuses["201"] // 0' "$work/summary.json")
awk -v ticks=$((after - before)) -v db_ticks=$((database_after - database_before)) \
  -v hz="$(getconf CLK_TCK)" -v games="$created" -v db="$database" \
  'BEGIN { printf "{\"database\": \"%s\", \"server_cpu_s\": %.2f, \"cpu_ms_per_verified_game\": %.3f",
           db, ticks / hz, games ? ticks / hz * 1000 / games : 0
           if (db == "postgres")
             printf ", \"database_cpu_s\": %.2f, \"database_cpu_ms_per_verified_game\": %.3f",
               db_ticks / hz, games ? db_ticks / hz * 1000 / games : 0
           printf "}\n" }'
exit "$status"

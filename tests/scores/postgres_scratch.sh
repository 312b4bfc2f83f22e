#!/usr/bin/env bash
# A scratch PostgreSQL cluster in a temporary folder, on a free port of
# 127.0.0.1, for the tests and benches of the score server. PostgreSQL
# refuses to run as root, so under root (as in CI) its programs run as the
# postgres user the Debian package makes, in a folder that user owns.
#
# Sourced:
#   pg_scratch_start           starts a cluster; sets and exports PG_SCRATCH_DIR
#                              and PG_SCRATCH_URL (its empty database "scores");
#                              returns 1 with the reason on stderr if it cannot
#   pg_scratch_new_database N  makes an empty database N, prints its URL
#   pg_scratch_query N SQL     prints the rows of SQL in database N, "|" between fields
#   pg_scratch_crash [MODE]    stops the cluster at once, as a crash would
#                              (MODE fast: as an administrator's restart does)
#   pg_scratch_restart         starts it again on its port, after a crash
#   pg_scratch_stop            stops it and removes its folder (call it from
#                              your EXIT trap, also on failure)
# Run:
#   eval "$(postgres_scratch.sh start)"     prints the two assignments
#   postgres_scratch.sh stop|crash|restart|new-database N|query N SQL
#                                           with PG_SCRATCH_DIR set
pg_scratch_bin=${PG_SCRATCH_BIN:-/usr/lib/postgresql/15/bin}

# pg_scratch_run PROGRAM ARGS...: as the postgres user when root.
pg_scratch_run() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$pg_scratch_bin/$1" "${@:2}"
  else
    "$pg_scratch_bin/$1" "${@:2}"
  fi
}
pg_scratch_port() { cat "$PG_SCRATCH_DIR/port"; }
pg_scratch_sql() {  # pg_scratch_sql SQL: run in the "postgres" database
  pg_scratch_run psql -q -X -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$(pg_scratch_port)" -U updrift \
    -d postgres -c "$1" > /dev/null
}
pg_scratch_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

pg_scratch_start() {
  if [ ! -x "$pg_scratch_bin/initdb" ]; then
    echo "postgres_scratch: no PostgreSQL at $pg_scratch_bin (Debian's postgresql-15)" >&2
    return 1
  fi
  PG_SCRATCH_DIR=$(mktemp -d "${TMPDIR:-/tmp}/updrift-pg.XXXXXX") || return 1
  export PG_SCRATCH_DIR
  [ "$(id -u)" -eq 0 ] && chown postgres: "$PG_SCRATCH_DIR"
  if ! pg_scratch_run initdb -D "$PG_SCRATCH_DIR/data" -U updrift --auth=trust -E UTF8 \
    --locale=C --no-sync > "$PG_SCRATCH_DIR/initdb.log" 2>&1; then
    echo "postgres_scratch: initdb failed:" >&2
    cat "$PG_SCRATCH_DIR/initdb.log" >&2
    return 1
  fi
  # A port found free may be taken before the server binds it: try a few.
  for _ in 1 2 3; do
    pg_scratch_free_port > "$PG_SCRATCH_DIR/port"
    pg_scratch_restart && break
  done || { cat "$PG_SCRATCH_DIR/server.log" >&2; return 1; }
  pg_scratch_sql "CREATE DATABASE scores" || return 1
  PG_SCRATCH_URL="postgresql://updrift@127.0.0.1:$(pg_scratch_port)/scores"
  export PG_SCRATCH_URL
}

pg_scratch_restart() {
  if ! pg_scratch_run pg_ctl -D "$PG_SCRATCH_DIR/data" -l "$PG_SCRATCH_DIR/server.log" -w -t 30 \
    -o "-p $(pg_scratch_port) -k $PG_SCRATCH_DIR -c listen_addresses=127.0.0.1" start > /dev/null; then
    echo "postgres_scratch: PostgreSQL did not start on port $(pg_scratch_port)" >&2
    return 1
  fi
}

pg_scratch_new_database() {
  pg_scratch_sql "CREATE DATABASE \"$1\"" || return 1
  echo "postgresql://updrift@127.0.0.1:$(pg_scratch_port)/$1"
}

pg_scratch_query() {
  pg_scratch_run psql -X -A -t -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$(pg_scratch_port)" -U updrift \
    -d "$1" -c "$2"
}

pg_scratch_crash() {
  pg_scratch_run pg_ctl -D "$PG_SCRATCH_DIR/data" -m "${1:-immediate}" -w stop > /dev/null
}

pg_scratch_stop() {
  [ -n "${PG_SCRATCH_DIR:-}" ] && [ -d "$PG_SCRATCH_DIR" ] || return 0
  pg_scratch_run pg_ctl -D "$PG_SCRATCH_DIR/data" -m fast -w stop > /dev/null 2>&1
  rm -rf "$PG_SCRATCH_DIR"
  unset PG_SCRATCH_DIR PG_SCRATCH_URL
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    start) pg_scratch_start || exit 1
      printf 'PG_SCRATCH_DIR=%q\nPG_SCRATCH_URL=%q\n' "$PG_SCRATCH_DIR" "$PG_SCRATCH_URL" ;;
    stop) pg_scratch_stop ;;
    crash) pg_scratch_crash "${2:-}" ;;
    restart) pg_scratch_restart ;;
    new-database) pg_scratch_new_database "$2" ;;
    query) pg_scratch_query "$2" "$3" ;;
    *) echo "usage: postgres_scratch.sh start|stop|crash|restart|new-database NAME|query NAME SQL" >&2
      exit 2 ;;
  esac
fi

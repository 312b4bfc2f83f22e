#!/usr/bin/env bash
# The score server under hostile load, from the outside, on 127.0.0.1 only:
# replays bounded in frames and time, a full replay queue answered with 503,
# clients that trickle a byte a second cut off while others are served, a
# bound on connections and on a request's bytes, and the client address
# behind a trusted proxy.
#   scores_limits_test.sh UPDRIFT_SCORES UPDRIFT_SIM GAME_DIR
set -u
scores=$1
sim=$2
game_dir=$3
. "$(dirname "$0")/../shell_checks.sh"
. "$(dirname "$0")/table_checks.sh"
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

# post URL FILE [CURL OPTIONS...]: prints the status; the body goes to
# $work/reply.json, the head to $work/reply.head.
post() {
  local to=$1 file=$2
  shift 2
  curl -s -o "$work/reply.json" -D "$work/reply.head" -w '%{http_code}' --data-binary "@$file" \
    -H 'Content-Type: application/octet-stream' "$@" "$to/api/games"
}
reason() { jq -r '.error' "$work/reply.json"; }

record one-round $'clock 1000\n0 a\n100 1\n200 3\n'
# Thousands of rounds, each far under the frame limit of a round, answering
# "y" to play again after each; the record is too high to beat, so that no
# round asks for a name.
{
  printf 'clock 1000\n0 a\n100 1\n200 1\n'
  for i in $(seq 5000); do printf '%d y\n%d 1\n' $((i * 10000)) $((i * 10000 + 100)); done
} > "$work/many-rounds.script"
record many-rounds "$(cat "$work/many-rounds.script")" $'Nobody\r\n 9999999 \r\n'
printf 'no recording at all\n' > "$work/garbage.rec"
total_frames=$("$sim" --verify "$work/many-rounds.rec" | jq '[.rounds[].frames] | add')

# ---- A replay's frames in all, and its time ----
start_server all-frames --most-total-frames "$total_frames" --most-replay-ms 600000
check "all its frames: accepted" 201 "$(post "$url" "$work/many-rounds.rec")"
start_server one-frame-less --most-total-frames $((total_frames - 1)) --most-replay-ms 600000
check "one frame past the limit in all: refused" 422 "$(post "$url" "$work/many-rounds.rec")"
check "one frame past the limit in all: the reason" \
  "the recording plays more than $((total_frames - 1)) frames in all" "$(reason)"
start_server replay-time --most-replay-ms 1
check "past the replay's time: refused" 422 "$(post "$url" "$work/many-rounds.rec")"
check "past the replay's time: the reason" "the replay ran past its limit of 1 ms" "$(reason)"
check "past the replay's time: nothing stored" "[]" "$(curl -s "$url/api/scores" | jq -c .)"

# ---- A full replay queue ----
# With one replay at a time and none waiting, long replays are sent at
# once, and while they play, short submissions are sent until one is
# turned away: it must be a 503 with Retry-After, and once the long ones
# are done a submission is replayed again.
start_server queue --queued 1 --per-minute 100000 --most-replay-ms 600000
long=()
for i in 1 2 3; do
  curl -s -o /dev/null -w '%{http_code}\n' --data-binary "@$work/many-rounds.rec" \
    -H 'Content-Type: application/octet-stream' "$url/api/games" > "$work/long-$i.status" &
  long+=($!)
done
busy=""
while [ -z "$busy" ] && kill -0 "${long[@]}" 2> /dev/null; do
  [ "$(post "$url" "$work/garbage.rec")" = 503 ] && busy=$(cat "$work/reply.head")
done
wait "${long[@]}"
case "$busy" in *$'\nRetry-After: 5\r'*) ;; *) fail "no 503 with Retry-After while replays played: [$busy]" ;; esac
statuses=$(cat "$work"/long-*.status | tr '\n' ' ')
case "$statuses" in *201*) ;; *) fail "no long replay stored: $statuses" ;; esac
for s in $statuses; do
  case "$s" in 200 | 201 | 503) ;; *) fail "a long replay answered $s" ;; esac
done
check "after the queue drains: replayed again" 422 "$(post "$url" "$work/garbage.rec")"
check "after the queue drains: stored before" 200 "$(post "$url" "$work/many-rounds.rec")"

# ---- Clients that trickle ----
# slow_client PORT MODE OUT: sends a request a byte a second, the head
# ("head") or the body after a whole head ("body"), watching for an answer
# before each byte. OUT gets "refused" for a 503, "cut" when the server
# closes the connection first, "finished" when every byte went out.
cat > "$work/slow_client.py" << 'PY'
import socket, sys, time
port, mode, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
head = b"POST /api/games HTTP/1.1\r\nHost: x\r\nContent-Length: 60\r\n\r\n"
data = b"x" * 60 if mode == "body" else b"GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"a" * 40 + b"\r\n\r\n"
connection = socket.create_connection(("127.0.0.1", port))
connection.settimeout(0.5)
def verdict():
    try:
        got = connection.recv(4096)
    except socket.timeout:
        return None
    except OSError:
        return "cut"
    return "refused" if got.startswith(b"HTTP/1.1 503") else "cut"
result = verdict()
if result is None and mode == "body":
    connection.sendall(head)
for byte in data if result is None else b"":
    try:
        connection.send(bytes([byte]))
    except OSError:
        result = "cut"
        break
    result = verdict()
    if result:
        break
    time.sleep(0.5)
open(out, "w").write((result or "finished") + "\n")
PY
slow_clients() {  # slow_clients NAME MODE...: one client per mode, $work/NAME-I.result each
  local name=$1 i=0
  shift
  slow=()
  for mode in "$@"; do
    i=$((i + 1))
    python3 "$work/slow_client.py" "$port" "$mode" "$work/$name-$i.result" &
    slow+=($!)
    sleep 0.3
  done
}
start_server trickle --request-seconds 5 --connections 8 --per-minute 1000
slow_clients trickle head body head body
check "while clients trickle: the page" 200 "$(curl -s -o /dev/null -w '%{http_code}' "$url/")"
check "while clients trickle: a submission" 201 "$(post "$url" "$work/one-round.rec")"
check "while clients trickle: they still send" "" "$(cat "$work"/trickle-*.result 2> /dev/null)"
wait "${slow[@]}"
check "trickling clients: each cut off" "cut cut cut cut" "$(cat "$work"/trickle-*.result | tr '\n' ' ' | sed 's/ $//')"

# One connection served and one waiting: of four at once, the others are
# refused with a 503 at once, and the server serves again after.
start_server one-connection --request-seconds 3 --connections 1
slow_clients bound head head head head
wait "${slow[@]}"
results=$(cat "$work"/bound-*.result | sort | uniq -c | awk '{print $2 "=" $1}' | tr '\n' ' ')
case "$results" in "cut=2 refused=2 ") ;; *) fail "past the connections: $results" ;; esac
check "past the connections: served again after" 200 "$(curl -s -o /dev/null -w '%{http_code}' "$url/")"

# ---- Requests past their bytes ----
# A head of endless header lines, or a chunked body without end: httplib
# bounds neither, so the server cuts the connection past the bytes a
# request may have, long before these 64 MB are sent.
cat > "$work/flood_client.py" << 'PY'
import socket, sys
port, mode = int(sys.argv[1]), sys.argv[2]
connection = socket.create_connection(("127.0.0.1", port))
if mode == "head":
    connection.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")
    unit = b"X-Flood: " + b"a" * 4000 + b"\r\n"
else:
    connection.sendall(b"POST /api/games HTTP/1.1\r\nHost: x\r\n"
                       b"Content-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n")
    unit = b"1000\r\n" + b"a" * 4096 + b"\r\n"
sent = 0
try:
    while sent < 64 * 1024 * 1024:
        connection.sendall(unit * 64)
        sent += len(unit) * 64
    print("finished")
except OSError:
    print("cut")
PY
start_server flood
check "endless header lines: cut" cut "$(python3 "$work/flood_client.py" "$port" head)"
check "a chunked body without end: cut" cut "$(python3 "$work/flood_client.py" "$port" body)"
check "after the floods: the page" 200 "$(curl -s -o /dev/null -w '%{http_code}' "$url/")"
check "after the floods: nothing stored" "[]" "$(curl -s "$url/api/scores" | jq -c .)"

# ---- The client's address behind a proxy ----
start_server untrusted --per-minute 2
check "forged: first" 422 "$(post "$url" "$work/garbage.rec" -H 'X-Forwarded-For: 10.0.0.1')"
check "forged: second" 422 "$(post "$url" "$work/garbage.rec" -H 'X-Forwarded-For: 10.0.0.2')"
check "forged: the header does not escape the limit" 429 \
  "$(post "$url" "$work/garbage.rec" -H 'X-Forwarded-For: 10.0.0.3')"
grep -q '^127\.0\.0\.1 POST /api/games 429 ' "$work/untrusted.log" || fail "forged: not logged as the peer"
start_server proxied --per-minute 2 --trusted-proxy 192.0.2.1,127.0.0.1
for i in 1 2; do
  check "proxied 10.0.0.1: $i" 422 "$(post "$url" "$work/garbage.rec" -H 'X-Forwarded-For: 10.0.0.1')"
done
check "proxied 10.0.0.1: past its limit" 429 \
  "$(post "$url" "$work/garbage.rec" -H 'X-Forwarded-For: 10.0.0.9, 10.0.0.1')"
check "proxied 10.0.0.2: its own limit" 422 \
  "$(post "$url" "$work/garbage.rec" -H 'X-Forwarded-For: 10.0.0.1, 10.0.0.2')"
grep -q '^10\.0\.0\.1 POST /api/games 429 ' "$work/proxied.log" || fail "proxied: not logged as the client"
grep -q '^10\.0\.0\.2 POST /api/games 422 ' "$work/proxied.log" || fail "proxied: not logged as the client"

# ---- The command line ----
for bad in "--most-replay-ms 0" "--most-total-frames x" "--connections 0" "--request-seconds 0" \
  "--trusted-proxy ,"; do
  # shellcheck disable=SC2086
  "$scores" $bad --listen 127.0.0.1:0 --database "$work/bad.db" 2> /dev/null
  check "$bad: refused" 2 $?
done
help=$("$scores" --help)
for option in --most-total-frames --most-replay-ms --connections --request-seconds --trusted-proxy; do
  case "$help" in *"$option"*) ;; *) fail "--help lacks $option" ;; esac
done

finish_checks scores_limits

#!/usr/bin/env bash
# updrift --submit from the outside: sessions recorded by updrift-sim are
# sent to score tables this test starts on free ports of 127.0.0.1. What it
# prints is the table's answer (the entries updrift-sim --verify gives, or
# the table's reason); a file that is no recording never leaves the machine;
# a bad address or a table that is not there is said plainly. The table
# answers a browser's preflight, so that the game's page may send games.
#   submit_test.sh UPDRIFT UPDRIFT_SCORES UPDRIFT_SIM GAME_DIR
set -u
updrift=$1
scores=$2
sim=$3
game_dir=$4
. "$(dirname "$0")/../shell_checks.sh"
. "$(dirname "$0")/table_checks.sh"
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
# Sending opens no window: none could be opened here.
unset DISPLAY WAYLAND_DISPLAY

# submit ARGS...: runs updrift --submit ARGS; sets $status, $out and $err.
submit() {
  "$updrift" --submit "$@" > "$work/out" 2> "$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
# The lines --submit prints for the finished rounds that --verify gives.
verified_lines() {  # verified_lines FILE NAME_OF_BEST OTHER_NAME
  "$sim" --verify "$1" | jq -r --arg best "$2" --arg other "$3" '. as $v | .rounds |
    to_entries[] | select(.value.end != "unfinished") |
    (if $v.best.name != "" and .value.score == $v.best.score then $best else $other end) as $name |
    "  round \(.key + 1), level \(.value.level), score \(.value.score + 0), \(
      if $name == "" then "no name" else $name end)"'
}
posts() { grep -c ' POST ' "$1"; }

record several-rounds $'clock 1000\n0 a\n100 1\n200 3\n60000 y\n60100 5\n200000 n\n'
record new-best $'clock 5000\n0 a\n100 1\n200 1\n500 Left\n550 Left\n600 Left\n650 Left\n30000 text:Ada\n30001 Enter\n40000 n\n'
record one-round $'clock 2000\n0 a\n100 1\n200 2\n'

# ---- A table takes games, and says so ----
start_server table --per-minute 1000
submit "$url" --name Bob "$work/several-rounds.rec"
check "entered: status" 0 "$status"
check "entered: the entries" "The score table entered the game:
$(verified_lines "$work/several-rounds.rec" "" Bob)" "$out"
check "entered: nothing on stderr" "" "$err"
submit "$url/" "$work/several-rounds.rec"
check "sent again: status" 0 "$status"
check "sent again: already there" "The game is already in the table:
$(verified_lines "$work/several-rounds.rec" "" Bob)" "$out"
submit "$url" --name Cy "$work/new-best.rec"
check "new best: the typed name and the given one" "The score table entered the game:
$(verified_lines "$work/new-best.rec" Ada Cy)" "$out"
# The name travels as a query's value, whatever it holds.
submit "$url" "--name=O'H &c=1 ?" "$work/one-round.rec"
check "name with query bytes: status" 0 "$status"
check "name with query bytes: entered" "The score table entered the game:
$(verified_lines "$work/one-round.rec" "" "O'H &c=1 ?")" "$out"
check "the table lists the games sent" 4 "$(curl -s "$url/api/scores?limit=100" | jq length)"
check "name with query bytes: stored" "O'H &c=1 ?" \
  "$(curl -s "$url/api/scores?level=2" | jq -r '.[0].name')"

# ---- The table refuses, and says why ----
submit "$url" --name twelve_bytes "$work/new-best.rec"
check "bad name: status" 1 "$status"
check "bad name: the reason" \
  "updrift: the score table refused the game (status 400): a name is at most 11 characters of printable ASCII" "$err"
check "bad name: nothing on stdout" "" "$out"
mkdir "$work/other-pictures"
cp "$game_dir"/*.efx "$work/other-pictures"/
printf 'X' >> "$work/other-pictures/main.efx"
start_server other --pictures "$work/other-pictures"
submit "$url" "$work/one-round.rec"
check "other pictures: status" 1 "$status"
check "other pictures: the reason" \
  "updrift: the score table refused the game (status 422): it was played with other pictures than these (main.efx differ)" "$err"
# Another server than a table, or a table under another path.
submit "$url/elsewhere/" "$work/one-round.rec"
check "not the table's address: status" 1 "$status"
check "not the table's address: said" \
  "updrift: the score table refused the game (status 404): no reason given; is the address the score table's own?" "$err"
# A recording longer than a table takes: the HTTP server refuses it unread.
cp "$work/one-round.rec" "$work/long.rec"
for _ in $(seq 30000); do echo '900000 a'; done >> "$work/long.rec"
submit "$url" "$work/long.rec"
check "too long: status" 1 "$status"
check "too long: said" \
  "updrift: the score table refused the game (status 413): the recording is longer than the table takes" "$err"
check "other pictures, not the table's, too long: sent" 3 "$(posts "$work/other.log")"

# ---- Pages on other hosts may send games and read the table ----
# preflight PATH METHOD: the headers of the answer to a browser's preflight.
preflight() {
  curl -s -o /dev/null -D - -X OPTIONS -H 'Origin: http://page.example' \
    -H "Access-Control-Request-Method: $2" -H 'Access-Control-Request-Headers: content-type' \
    "$url$1" | tr -d '\r' | grep -i '^access-control-' | sort
}
check "preflight: sending a game" "Access-Control-Allow-Headers: Content-Type
Access-Control-Allow-Methods: POST, OPTIONS
Access-Control-Allow-Origin: *
Access-Control-Max-Age: 86400" "$(preflight /api/games POST)"
for path in /api/scores "/api/games/$(printf '%064d' 0).rec"; do
  check "preflight: $path" "Access-Control-Allow-Headers: Content-Type
Access-Control-Allow-Methods: GET, OPTIONS
Access-Control-Allow-Origin: *
Access-Control-Max-Age: 86400" "$(preflight "$path" GET)"
done
check "a refusal may be read by a page" "Access-Control-Allow-Origin: *" \
  "$(curl -s -o /dev/null -D - --data-binary @"$work/long.rec" "$url/api/games" | tr -d '\r' |
    grep -i '^access-control-')"

# ---- No recording, no sending ----
printf 'no recording at all\n' > "$work/garbage.rec"
printf 'updrift-recording 7\n' > "$work/v7.rec"
sent=$(posts "$work/other.log")
refusals=(
  "garbage.rec|recording $work/garbage.rec: not a recording: it starts with neither 'updrift-recording 1' nor a clock line"
  "v7.rec|recording $work/v7.rec: a version 7 recording; this program reads version 1"
  "none.rec|recording $work/none.rec: no such file"
)
for r in "${refusals[@]}"; do
  IFS='|' read -r file message <<< "$r"
  submit "$url" "$work/$file"
  check "$file: status" 2 "$status"
  check "$file: refused here" "updrift: $message" "$(head -n 1 "$work/err")"
done
check "refused files: none sent" "$sent" "$(posts "$work/other.log")"

# ---- Bad command lines ----
port=${url##*:}
usages=(
  "ftp://127.0.0.1/|ftp://127.0.0.1/': it is not an http:// or https:// address"
  "127.0.0.1:$port|127.0.0.1:$port': it is not an http:// or https:// address"
  "http://|http://': it names no host"
  "http://127.0.0.1:0/|http://127.0.0.1:0/': its port is not a number from 1 to 65535"
  "http://127.0.0.1:65536/|http://127.0.0.1:65536/': its port is not a number from 1 to 65535"
  "http://127.0.0.1:x/|http://127.0.0.1:x/': its port is not a number from 1 to 65535"
  "http://me@127.0.0.1:$port/|http://me@127.0.0.1:$port/': it holds a user name"
  "$url/?x=1|$url/?x=1': it holds a query or a fragment"
)
for u in "${usages[@]}"; do
  IFS='|' read -r address message <<< "$u"
  submit "$address" "$work/one-round.rec"
  check "$address: status" 2 "$status"
  check "$address: refused" \
    "updrift: --submit needs a score table's address, http://HOST[:PORT][/PATH], not '$message" \
    "$(head -n 1 "$work/err")"
done
submit "$url"
check "no file: refused" "updrift: --submit URL needs the recording's FILE after it" "$(head -n 1 "$work/err")"
submit "$url" --mute "$work/one-round.rec"
check "a window's option: refused" \
  "updrift: --submit sends a recording and takes no option but --name, not --mute" "$(head -n 1 "$work/err")"
"$updrift" --name Bob 2> "$work/err"
check "--name alone: status" 2 $?
check "--name alone: refused" "updrift: --name goes with --submit URL FILE" "$(head -n 1 "$work/err")"

# ---- No table there ----
start_server gone
kill "$pid"
wait "$pid" 2> /dev/null
submit "$url" "$work/one-round.rec"
check "table down: status" 1 "$status"
check "table down: said" \
  "updrift: the score table at $url/ could not be reached: could not connect (no table listening there, or no such host)" "$err"
# An https address of a table that speaks plain HTTP.
start_server plain
submit "https://${url#http://}" "$work/one-round.rec"
check "https to plain HTTP: status" 1 "$status"
check "https to plain HTTP: said" \
  "updrift: the score table at https://${url#http://}/ could not be reached: no TLS connection could be made (does it speak https?)" "$err"

# ---- Other servers in front of a table, or in its place ----
# serve_node NAME SCRIPT ARGS...: runs a node server that prints its port; sets $port.
serve_node() {
  local name=$1
  shift
  node -e "$@" > "$work/$name.port" 2> "$work/$name.log" &
  pids+=($!)
  port=""
  for _ in $(seq 100); do
    port=$(head -n 1 "$work/$name.port")
    [ -n "$port" ] && break
    sleep 0.1
  done
}
# A server that moves every game elsewhere: the game is not sent again.
serve_node mover 'const server = require("http").createServer((q, a) => {
  q.resume();
  q.on("end", () => a.writeHead(308, { Location: "http://elsewhere.example/api/games" }).end());
}).listen(0, "127.0.0.1", () => console.log(server.address().port));'
submit "http://127.0.0.1:$port/" "$work/one-round.rec"
check "moved: status" 1 "$status"
check "moved: said" "updrift: the address sends the game elsewhere (status 308), to http://elsewhere.example/api/games; give that address if it is the table's" "$err"

# https through a TLS front, as a reverse proxy gives one, with a
# certificate of this test's own: taken when the system trusts it, refused
# otherwise.
if command -v openssl > /dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/tls.key" -out "$work/tls.pem" -days 1 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2> /dev/null
  start_server behind-tls
  serve_node tls 'const [key, cert, port] = process.argv.slice(1).map((a, i) => i < 2 ? require("fs").readFileSync(a) : +a);
  const server = require("tls").createServer({ key, cert }, (outside) => {
    const table = require("net").connect(port, "127.0.0.1");
    outside.on("error", () => table.destroy());
    table.on("error", () => outside.destroy());
    outside.pipe(table).pipe(outside);
  }).listen(0, "127.0.0.1", () => console.log(server.address().port));' \
    "$work/tls.key" "$work/tls.pem" "${url##*:}"
  export SSL_CERT_FILE="$work/tls.pem"
  submit "https://127.0.0.1:$port" "$work/one-round.rec"
  unset SSL_CERT_FILE
  check "https: status" 0 "$status"
  check "https: entered" "The score table entered the game:
$(verified_lines "$work/one-round.rec" "" "")" "$out"
  submit "https://127.0.0.1:$port" "$work/one-round.rec"
  check "https, a certificate no one vouches for: status" 1 "$status"
  check "https, a certificate no one vouches for: said" \
    "updrift: the score table at https://127.0.0.1:$port/ could not be reached: its certificate could not be verified" "$err"
else
  echo "submit: no openssl here to make a certificate; https is left untested"
fi

finish_checks submit

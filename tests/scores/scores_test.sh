#!/usr/bin/env bash
# The score server from the outside, on 127.0.0.1 only: sessions recorded by
# updrift-sim are sent to servers this test starts on free ports, and the
# table lists exactly their finished rounds with the scores that
# updrift-sim --verify gives. Bad submissions are refused and store nothing.
#   scores_test.sh UPDRIFT_SCORES UPDRIFT_SIM GAME_DIR [NEW_DATABASE]
# NEW_DATABASE is a command that makes an empty store for a server's name and
# prints its --database (scores_postgres_test.sh gives one); without it each
# server has its own SQLite file.
set -u
scores=$1
sim=$2
game_dir=$3
new_database=${4:-}
. "$(dirname "$0")/../shell_checks.sh"
. "$(dirname "$0")/table_checks.sh"
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

# post URL FILE [QUERY]: prints the status; the body goes to $work/reply.json.
post() {
  curl -s -o "$work/reply.json" -w '%{http_code}' --data-binary "@$2" \
    -H 'Content-Type: application/octet-stream' "$1/api/games${3:-}"
}
status_of() { curl -s -o "$work/reply.json" -w '%{http_code}' "$@"; }

# Rounds as the table gives them: "game round level score frames name", best first.
table_rows() { jq -r '.[] | "\(.game) \(.round) \(.level) \(.score) \(.frames) \(.name)"'; }
# The finished rounds that --verify gives for a recording, in the same form.
verified_rows() {  # verified_rows FILE NAME_OF_BEST OTHER_NAME
  "$sim" --verify "$1" | jq -r --arg id "$(sha256sum "$1" | cut -c1-64)" --arg best "$2" \
    --arg other "$3" '. as $v | .rounds | to_entries[] | select(.value.end != "unfinished") |
      "\($id) \(.key + 1) \(.value.level) \(.value.score) \(.value.frames) \(
        if $v.best.name != "" and .value.score == $v.best.score then $best else $other end)"'
}

# ---- A table of sessions ----
start_server table --page-url https://example.org/updrift/ --per-minute 1000
declare -A keys=(
  [one-round]=$'clock 1000\n0 a\n100 1\n200 3\n'
  [several-rounds]=$'clock 1500\n0 a\n100 1\n200 3\n60000 y\n60100 5\n200000 n\n'
  [new-best]=$'clock 5000\n0 a\n100 1\n200 1\n500 Left\n550 Left\n600 Left\n650 Left\n30000 text:Ada\n30001 Enter\n40000 n\n'
  [other-level]=$'clock 2000\n0 a\n100 1\n200 2\n'
)
declare -A given=([one-round]="?name=Bob" [several-rounds]="" [new-best]="?name=Cy" [other-level]="?name=Dee")
declare -A given_name=([one-round]=Bob [several-rounds]="" [new-best]=Cy [other-level]=Dee)
expected=""
for name in one-round several-rounds new-best other-level; do
  record "$name" "${keys[$name]}"
  check "$name: created" 201 "$(post "$url" "$work/$name.rec" "${given[$name]}")"
  check "$name: the entries made" "$(verified_rows "$work/$name.rec" Ada "${given_name[$name]}")" \
    "$(jq '.entries' "$work/reply.json" | table_rows)"
  expected+=$(verified_rows "$work/$name.rec" Ada "${given_name[$name]}")$'\n'
done
sorted=$(printf '%s' "$expected" | sort -k4,4gr -k1,1 -k2,2n)
check "the table: every finished round, best first" "$sorted" \
  "$(curl -s "$url/api/scores?limit=100" | table_rows)"
check "new best: the typed name" "Ada" "$(curl -s "$url/api/scores?limit=100" |
  jq -r --arg id "$(sha256sum "$work/new-best.rec" | cut -c1-64)" '[.[] | select(.game == $id)][0].name')"
check "level 3 only" "$(printf '%s\n' "$sorted" | awk '$3 == 3')" \
  "$(curl -s "$url/api/scores?level=3" | table_rows)"
check "limit" "$(printf '%s\n' "$sorted" | head -n 2)" "$(curl -s "$url/api/scores?limit=2" | table_rows)"
check "the same recording again: 200" 200 "$(post "$url" "$work/one-round.rec")"
check "the same recording again: its entries" "$(verified_rows "$work/one-round.rec" Ada Bob)" \
  "$(jq '.entries' "$work/reply.json" | table_rows)"
check "stored once" "$sorted" "$(curl -s "$url/api/scores?limit=100" | table_rows)"

# The page sends the session so far after each round: a longer recording of
# one session enters only the rounds it adds, and one that adds none is
# told the stored ones and kept nowhere.
record page-session $'clock 1700\n0 a\n100 1\n200 3\n60000 y\n60100 5\n200000 n\n'
head -n -3 "$work/page-session.rec" > "$work/page-round-1.rec"
head -n -2 "$work/page-session.rec" > "$work/page-answered-y.rec"
round_1=$(verified_rows "$work/page-round-1.rec" Ada "")
round_2=$(verified_rows "$work/page-session.rec" Ada "" | tail -n 1)
check "after round 1: created" 201 "$(post "$url" "$work/page-round-1.rec")"
check "after round 1: its entry" "$round_1" "$(jq '.entries' "$work/reply.json" | table_rows)"
check "after round 2: created" 201 "$(post "$url" "$work/page-session.rec")"
check "after round 2: only its new round" "$round_2" "$(jq '.entries' "$work/reply.json" | table_rows)"
check "with no new round: 200" 200 "$(post "$url" "$work/page-answered-y.rec")"
check "with no new round: the stored round" "$round_1" "$(jq '.entries' "$work/reply.json" | table_rows)"
check "with no new round: not kept" 404 \
  "$(status_of "$url/api/games/$(sha256sum "$work/page-answered-y.rec" | cut -c1-64).rec")"
check "the session's rounds, once each" "$(printf '%s\n%s' "$round_2" "$round_1")" \
  "$(curl -s "$url/api/scores?limit=100" | table_rows | grep -F -e "${round_1%% *}" -e "${round_2%% *}")"

# The recording back, and the watch link's deflated copy of it.
id=$(sha256sum "$work/several-rounds.rec" | cut -c1-64)
curl -s -o "$work/back.rec" "$url/api/games/$id.rec"
cmp -s "$work/back.rec" "$work/several-rounds.rec" || fail "the recording comes back changed"
check "unknown game" 404 "$(status_of "$url/api/games/$(printf '%064d' 0).rec")"
location=$(curl -s -o /dev/null -w '%{redirect_url}' "$url/games/$id/watch")
check "watch: the page" "https://example.org/updrift/" "${location%%#watch=*}"
python3 -c 'import base64, sys, zlib; h = sys.argv[1]; sys.stdout.buffer.write(zlib.decompress(base64.urlsafe_b64decode(h + "=" * (-len(h) % 4))))' \
  "${location#*#watch=}" > "$work/watched.rec"
cmp -s "$work/watched.rec" "$work/several-rounds.rec" || fail "watch: the hash is not the recording"

# ---- Bad values and bad submissions ----
for query in level=0 level=6 level=x level= limit=0 limit=101 limit=5x; do
  check "scores?$query" 400 "$(status_of "$url/api/scores?$query")"
done
before=$(curl -s "$url/api/scores?limit=100")
sed 's/^record .*/record Eve%0D%0A%2099999%20%0D%0A/' "$work/one-round.rec" > "$work/claims.rec"
check "claimed score: created" 201 "$(post "$url" "$work/claims.rec")"
check "claimed score: the replay's score" "$(verified_rows "$work/claims.rec" Eve "")" \
  "$(jq '.entries' "$work/reply.json" | table_rows)"
check "claimed score: not the claim" 0 "$(jq '[.entries[] | select(.score == 99999 or .name == "Eve")] | length' "$work/reply.json")"
# A record that already holds a round's score: no one typed it in this game.
tie=$("$sim" --verify "$work/one-round.rec" | jq -r '.rounds[0].score')
sed "s/^record .*/record Eve%0D%0A%20$tie%20%0D%0A/" "$work/one-round.rec" > "$work/claims-tie.rec"
check "claimed tie: created" 201 "$(post "$url" "$work/claims-tie.rec")"
check "claimed tie: nobody's name" "$(verified_rows "$work/claims-tie.rec" "" "")" \
  "$(jq '.entries' "$work/reply.json" | table_rows)"
before=$(curl -s "$url/api/scores?limit=100")
printf 'no recording at all\n' > "$work/garbage.rec"
: > "$work/empty.rec"
head -c 10485760 /dev/zero > "$work/huge.rec"
record no-round $'clock 1000\n0 a\n'
cases=("garbage|422" "empty|422" "huge|413" "no-round|422")
for c in "${cases[@]}"; do
  IFS='|' read -r name want <<< "$c"
  check "$name: status" "$want" "$(post "$url" "$work/$name.rec")"
  [ "$want" = 422 ] && { jq -e '.error | length > 0' "$work/reply.json" > /dev/null || fail "$name: no reason"; }
done
check "nothing stored from bad submissions" "$before" "$(curl -s "$url/api/scores?limit=100")"

# Names: stored as given, escaped on the page; too long or not printable ASCII refused.
names=("O'Hara \"Q\"" "<script>" "x');DROP--" "a%00b|400" "twelve_bytes|400" "caf%C3%A9|400")
clock=3000
for n in "${names[@]}"; do
  IFS='|' read -r text want <<< "$n"
  record "name$clock" $"clock $clock"$'\n0 a\n100 1\n200 4\n'
  got=$(post "$url" "$work/name$clock.rec" "?name=$(jq -rn --arg t "$text" '$t | @uri' | sed 's/%25/%/g')")
  check "name $text: status" "${want:-201}" "$got"
  [ -z "$want" ] && check "name $text: stored" "$text" "$(jq -r '.entries[0].name' "$work/reply.json")"
  clock=$((clock + 100))
done
page=$(curl -s "$url/")
case "$page" in *"<script>"*) fail "the page holds a name unescaped" ;; esac
case "$page" in *"&lt;script&gt;"*) ;; *) fail "the page lacks the escaped name" ;; esac
case "$page" in *"O&#39;Hara &quot;Q&quot;"*) ;; *) fail "the page lacks the quoted name" ;; esac
grep -q ' /api/scores 200 ' "$work/table.log" || fail "no log line for a request"

# ---- Limits: other pictures, frames, submissions a minute ----
mkdir "$work/other-pictures"
cp "$game_dir"/*.efx "$work/other-pictures"/
printf 'X' >> "$work/other-pictures/main.efx"
start_server limits --pictures "$work/other-pictures" --per-minute 3
check "other pictures: refused" 422 "$(post "$url" "$work/one-round.rec")"
check "other pictures: the reason" "it was played with other pictures than these (main.efx differ)" \
  "$(jq -r '.error' "$work/reply.json")"
check "second a minute" 422 "$(post "$url" "$work/garbage.rec")"
check "third a minute" 422 "$(post "$url" "$work/garbage.rec")"
check "past the rate" 429 "$(post "$url" "$work/one-round.rec")"
check "past the rate: nothing stored" "[]" "$(curl -s "$url/api/scores" | jq -c .)"
start_server frames --most-frames 100
check "past the frame limit" 422 "$(post "$url" "$work/one-round.rec")"
check "past the frame limit: the reason" "a round plays more than 100 frames" "$(jq -r '.error' "$work/reply.json")"

# ---- The command line ----
"$scores" --version > "$work/version" 2>&1
check "--version" 0 $?
"$scores" --listen nowhere 2> /dev/null
check "--listen without a port" 2 $?
err=$("$scores" --listen 127.0.0.1:0 --database "$work/no/such/folder.db" 2>&1)
check "database in a missing folder: status" 1 $?
case "$err" in "updrift-scores: cannot open $work/no/such/folder.db: "*) ;; *) fail "database: [$err]" ;; esac
err=$("$scores" --listen 127.0.0.1:0 --database "$work/x.db" --pictures "$work/no-pictures" 2>&1)
check "missing pictures: status" 1 $?
check "missing pictures: message" "updrift-scores: no pictures folder at $work/no-pictures" "$err"
err=$("$scores" --listen 127.0.0.1:0 --database postgresql://ada:secret@127.0.0.1:1/scores 2>&1)
check "postgresql not there: status" 1 $?
case "$err" in "updrift-scores: cannot open postgresql://ada:***@127.0.0.1:1/scores: "*"Connection refused"*) ;;
  *) fail "postgresql not there: [$err]" ;; esac

finish_checks scores

#!/usr/bin/env bash
# The score server's .deb as an administrator meets it: built by cpack beside
# the game's, its files and metadata checked by Debian's own tools, then
# unpacked into a staging root of its own, without the game's package, and
# run from there: it finds the pictures shipped with it, and takes a game
# recorded with the game's package's pictures.
#   scores_package_test.sh BUILD_DIR
set -u
build_dir=$1
. "$(dirname "$0")/shell_checks.sh"
server_pid=""
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT

# ---- The package and its metadata ----

(cd "$build_dir" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  fail "cpack -G DEB"
  exit 1
}
deb=$(ls "$work"/deb/updrift-scores_*_*.deb)
game_deb=$(ls "$work"/deb/updrift_*_*.deb)
version=$(dpkg-deb -f "$game_deb" Version)
check "package name" "updrift-scores_${version}_$(dpkg --print-architecture).deb" "$(basename "$deb")"
check "the game's version" "$version" "$(dpkg-deb -f "$deb" Version)"

files_of() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sort; }
expected_files="./etc/default/updrift-scores
./lib/systemd/system/updrift-scores.service
./usr/bin/updrift-scores
./usr/share/doc/updrift-scores/SCORES.md.gz
./usr/share/doc/updrift-scores/changelog.gz
./usr/share/doc/updrift-scores/copyright
./usr/share/man/man1/updrift-scores.1.gz
./usr/share/updrift-scores/high.efx
./usr/share/updrift-scores/main.efx
./usr/share/updrift-scores/sprites.efx
./usr/share/updrift-scores/title.efx"
check "file list" "$expected_files" "$(files_of "$deb")"
check "no file in both packages" "" "$(comm -12 <(files_of "$deb") <(files_of "$game_deb"))"
dpkg-deb -c "$deb" | awk '{ print $2 }' | grep -qv '^root/root$' && fail "files not owned by root"
check "conffiles" "/etc/default/updrift-scores" "$(dpkg-deb -I "$deb" conffiles)"

# Dependencies come from the libraries the server links; none is the game's
# package or its window's.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsqlite3-0 zlib1g libcpp-httplib; do
  case "$depends" in *"$library"*) ;; *) fail "Depends lacks $library: $depends" ;; esac
done
case ", $depends" in *", updrift "* | *libsdl2*) fail "Depends on the game or its window: $depends" ;; esac

# Errors fail; warnings are shown, and none is expected.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
grep -v 'running with root privileges' "$work/lintian.log"
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"
grep -q '^W: ' "$work/lintian.log" && fail "lintian reports warnings"

stage=$work/stage
game_stage=$work/game-stage
dpkg-deb -x "$deb" "$stage"
dpkg-deb -x "$game_deb" "$game_stage"
server=$stage/usr/bin/updrift-scores
for picture in title main high sprites; do
  cmp -s "$stage/usr/share/updrift-scores/$picture.efx" \
    "$game_stage/usr/share/games/updrift/$picture.efx" || fail "$picture.efx is not the game's"
done

# ---- The program's own words ----

check "--version" "updrift-scores $version" "$("$server" --version)"
"$server" --help >"$work/help.txt"
check "--help status" 0 $?
check "--help first line" "usage: updrift-scores" "$(head -n 1 "$work/help.txt" | cut -c1-21)"

# The man page renders without a warning, and names every option.
LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 \
  -l "$stage/usr/share/man/man1/updrift-scores.1.gz" >"$work/man.txt" 2>"$work/man.err"
[ -s "$work/man.err" ] && fail "man updrift-scores: $(cat "$work/man.err")"
for option in $(grep -o '^  --[a-z-]*' "$work/help.txt"); do
  grep -q -- "$option" "$work/man.txt" || fail "man updrift-scores lacks $option"
done
for section in SYNOPSIS OPTIONS FILES "EXIT STATUS"; do
  grep -q "^$section" "$work/man.txt" || fail "man updrift-scores lacks $section"
done

# ---- The service ----

unit=$stage/lib/systemd/system/updrift-scores.service
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
check "ExecStart: the installed program" /usr/bin/updrift-scores "${exec_start%% *}"
[ -x "$stage${exec_start%% *}" ] || fail "ExecStart: $stage${exec_start%% *} is no program"
case " $exec_start " in
  *" --database /var/lib/updrift-scores/scores.db "*) ;;
  *) fail "ExecStart: the database is not in the state folder: $exec_start" ;;
esac
check "EnvironmentFile: the shipped options" "-/etc/default/updrift-scores" \
  "$(sed -n 's/^EnvironmentFile=//p' "$unit")"
for setting in DynamicUser=yes StateDirectory=updrift-scores NoNewPrivileges=yes \
  ProtectSystem=strict ProtectHome=yes PrivateTmp=yes PrivateDevices=yes \
  "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX" SystemCallFilter=@system-service \
  Restart=on-failure WantedBy=multi-user.target; do
  grep -qxF "$setting" "$unit" || fail "the unit lacks $setting"
done
grep -q '^MemoryMax=[0-9]' "$unit" || fail "the unit sets no MemoryMax"
# systemd's own check wants the program where ExecStart names it: a copy of
# the unit names the staged one.
if command -v systemd-analyze >/dev/null; then
  sed "s|^ExecStart=/|ExecStart=$stage/|" "$unit" >"$work/updrift-scores.service"
  MANPATH=$stage/usr/share/man systemd-analyze verify "$work/updrift-scores.service" \
    >"$work/verify.log" 2>&1
  check "systemd-analyze verify: status" 0 $?
  check "systemd-analyze verify: nothing to say" "" "$(cat "$work/verify.log")"
else
  echo "systemd-analyze is not installed: the unit is not verified"
fi

# ---- The maintainer scripts, as dpkg runs them into another root ----

# Under DPKG_ROOT they touch only that root: the running system's systemd
# is never asked, so systemctl and deb-systemd-invoke here only note a call.
root=$work/root
cp -a "$stage" "$root"
dpkg-deb -e "$deb" "$work/control"
mkdir "$work/bin"
for command in systemctl deb-systemd-invoke; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$command" "$work/calls" >"$work/bin/$command"
  chmod +x "$work/bin/$command"
done
# maintainer_script NAME ARGUMENTS...
maintainer_script() {
  local name=$1
  shift
  PATH=$work/bin:$PATH DPKG_ROOT=$root DPKG_MAINTSCRIPT_PACKAGE=updrift-scores \
    DPKG_MAINTSCRIPT_NAME=$name "$work/control/$name" "$@" 2>>"$work/scripts.err"
  check "$name $*: status" 0 $?
}
wants=$root/etc/systemd/system/multi-user.target.wants/updrift-scores.service
maintainer_script postinst configure
[ -e "$wants" ] && fail "the install enabled the service"
# The administrator enables it, as systemctl enable does.
mkdir -p "$(dirname "$wants")"
ln -s /lib/systemd/system/updrift-scores.service "$wants"
maintainer_script prerm upgrade "$version"
maintainer_script postinst configure "$version"
[ -L "$wants" ] || fail "the upgrade lost the administrator's link"
maintainer_script prerm remove
rm -rf "${root:?}/usr" "${root:?}/lib"
maintainer_script postrm remove
[ -L "$wants" ] || fail "a removal that is no purge removed the link"
maintainer_script postrm purge
[ -L "$wants" ] && fail "the purge left the link"
check "no state left after the purge" "" \
  "$(ls "$root/var/lib/systemd/deb-systemd-helper-enabled" 2>/dev/null)"
check "the running system's systemd never asked" "" "$(cat "$work/calls" 2>/dev/null)"
check "the scripts' stderr" "" "$(cat "$work/scripts.err")"

# ---- Served from the staging root ----

# record NAME KEYS: a session played by the build's updrift-sim with the
# game package's pictures, into $work/NAME.rec.
record() {
  mkdir "$work/$1.played"
  cp "$game_stage"/usr/share/games/updrift/* "$work/$1.played"/
  printf '%s' "$2" >"$work/$1.keys"
  "$build_dir/updrift-sim" --dir "$work/$1.played" --keys "$work/$1.keys" --record "$work/$1.rec" ||
    fail "$1: not recorded"
}
# start_server ROOT NAME: the server of the staging root ROOT, with the
# service's options and then a free port and a database of its own, run from
# another folder; sets $url.
start_server() {
  local options
  options=$(. "$1/etc/default/updrift-scores" && echo "$UPDRIFT_SCORES_OPTIONS")
  mkdir -p "$work/$2.db" "$work/elsewhere"
  # shellcheck disable=SC2086 # the options are words, as systemd splits them
  (cd "$work/elsewhere" && exec "$1/usr/bin/updrift-scores" $options --listen 127.0.0.1:0 \
    --database "$work/$2.db/scores.db") 2>"$work/$2.log" &
  server_pid=$!
  local port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^updrift-scores: listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/$2.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || fail "$2: the server did not start: $(cat "$work/$2.log")"
  url="http://127.0.0.1:$port"
}
stop_server() {  # stop_server NAME
  kill -TERM "$server_pid"
  wait "$server_pid"
  check "$1: status after SIGTERM" 0 $?
  server_pid=""
}
post() {  # post FILE: prints the status; the body goes to $work/reply.json
  curl -s -o "$work/reply.json" -w '%{http_code}' --data-binary "@$1" \
    -H 'Content-Type: application/octet-stream' "$url/api/games?name=Ada"
}

record game $'clock 1000\n0 a\n100 1\n200 3\n'
start_server "$stage" staged
check "staged: a recorded game is created" 201 "$(post "$work/game.rec")"
check "staged: its round in the table" \
  "$("$build_dir/updrift-sim" --verify "$work/game.rec" | jq -r '.rounds[0].score') Ada" \
  "$(curl -s "$url/api/scores" | jq -r '.[] | "\(.score) \(.name)"')"
stop_server staged
[ -s "$work/staged.db/scores.db" ] || fail "staged: no database where it was told"

# The pictures it replays with are the ones staged beside it: with another
# picture there in place of main.efx, the same game is refused as played
# with other pictures.
cp -a "$stage" "$work/other-stage"
cp "$work/other-stage/usr/share/updrift-scores/high.efx" "$work/other-stage/usr/share/updrift-scores/main.efx"
start_server "$work/other-stage" other
check "other pictures: refused" 422 "$(post "$work/game.rec")"
case "$(jq -r '.error' "$work/reply.json")" in
  *"other pictures"*"main.efx"*) ;;
  *) fail "other pictures: $(cat "$work/reply.json")" ;;
esac
stop_server other

finish_checks "scores package"

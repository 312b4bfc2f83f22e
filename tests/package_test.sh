#!/usr/bin/env bash
# The .deb as a player meets it: built with cpack, its files and metadata
# checked by Debian's own tools, then unpacked into a staging root and played
# from another folder, with HOME and XDG_DATA_HOME in temporary folders, the
# window under a virtual X server.
#   package_test.sh BUILD_DIR
set -u
# The whole test runs under a virtual X server of its own, never on the
# desktop it was started from.
if [ -z "${UPDRIFT_UNDER_XVFB:-}" ]; then
  UPDRIFT_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
build_dir=$1
. "$(dirname "$0")/shell_checks.sh"

# ---- The package and its metadata ----

(cd "$build_dir" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  fail "cpack -G DEB"
  exit 1
}
deb=$(ls "$work"/deb/updrift_*_*.deb)
case "$(basename "$deb")" in
  "updrift_$(dpkg-deb -f "$deb" Version)_$(dpkg --print-architecture).deb") ;;
  *) fail "package name $(basename "$deb")" ;;
esac

expected_files="./usr/games/updrift
./usr/games/updrift-efx
./usr/games/updrift-sim
./usr/share/applications/updrift.desktop
./usr/share/doc/updrift/changelog.gz
./usr/share/doc/updrift/copyright
./usr/share/games/updrift/dats.qel
./usr/share/games/updrift/high.efx
./usr/share/games/updrift/main.efx
./usr/share/games/updrift/sprites.efx
./usr/share/games/updrift/title.efx
./usr/share/icons/hicolor/128x128/apps/updrift.png
./usr/share/icons/hicolor/16x16/apps/updrift.png
./usr/share/icons/hicolor/256x256/apps/updrift.png
./usr/share/icons/hicolor/32x32/apps/updrift.png
./usr/share/icons/hicolor/48x48/apps/updrift.png
./usr/share/icons/hicolor/64x64/apps/updrift.png
./usr/share/man/man6/updrift-efx.6.gz
./usr/share/man/man6/updrift-sim.6.gz
./usr/share/man/man6/updrift.6.gz
./usr/share/metainfo/io.github.updrift.updrift.metainfo.xml"
check "file list" "$expected_files" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)"
dpkg-deb -c "$deb" | awk '{ print $2 }' | grep -qv '^root/root$' && fail "files not owned by root"

# Dependencies come from the libraries the programs link.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl2-2.0-0 libpng16-16 libgif7; do
  case "$depends" in *"$library "*) ;; *) fail "Depends lacks $library: $depends" ;; esac
done

stage=$work/stage
dpkg-deb -x "$deb" "$stage"
desktop-file-validate "$stage/usr/share/applications/updrift.desktop" || fail "desktop-file-validate"
grep -qx 'Categories=Game;ArcadeGame;' "$stage/usr/share/applications/updrift.desktop" ||
  fail "desktop entry categories"
appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml >"$work/appstream.log" 2>&1 || {
  cat "$work/appstream.log"
  fail "appstreamcli validate --no-net"
}
grep -q '<screenshot' "$stage"/usr/share/metainfo/*.metainfo.xml || fail "no screenshot in the metainfo"

for size in 16 32 48 64 128 256; do
  icon=$stage/usr/share/icons/hicolor/${size}x${size}/apps/updrift.png
  case "$(file -b "$icon")" in
    "PNG image data, $size x $size, 8-bit/color RGBA, non-interlaced") ;;
    *) fail "icon ${size}x${size}: $(file -b "$icon")" ;;
  esac
done

# Errors fail; warnings are shown, and none is expected.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
grep -v 'running with root privileges' "$work/lintian.log"
grep -q '^E: ' "$work/lintian.log" && fail "lintian reports errors"
grep -q '^W: ' "$work/lintian.log" && fail "lintian reports warnings"

# Each man page renders without a warning, and names every option of its program.
for page in updrift updrift-sim updrift-efx; do
  file=$stage/usr/share/man/man6/$page.6.gz
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$file" >"$work/$page.txt" 2>"$work/man.err"
  [ -s "$work/man.err" ] && fail "man $page: $(cat "$work/man.err")"
  for option in $("$stage/usr/games/$page" --help | grep -o '^  --[a-z-]*'); do
    grep -q -- "$option" "$work/$page.txt" || fail "man $page lacks $option"
  done
  for section in SYNOPSIS OPTIONS FILES "EXIT STATUS"; do
    grep -q "^$section" "$work/$page.txt" || fail "man $page lacks $section"
  done
done
grep -q '^KEYS' "$work/updrift.txt" || fail "man updrift lacks KEYS"

# ---- Played from the staging root, in the player's folder ----

export HOME=$work/home XDG_DATA_HOME=$work/data
mkdir -p "$HOME" "$work/elsewhere"
cd "$work/elsewhere" || exit 1
games=$stage/usr/games
installed=$stage/usr/share/games/updrift
mine=$XDG_DATA_HOME/updrift

# play_window NAME EXPECTED_STATUS KEYS... [-- ARGS]: starts the staged game
# in a window, types each key once the window is there, and waits for it.
play_window() {
  local name=$1 expected=$2
  shift 2
  local keys=() args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do keys+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  args=("$@")
  "$games/updrift" --mute "${args[@]}" 2>"$work/window.err" &
  local pid=$!
  # Keys go to the window with the input focus; there is no window manager
  # to give it.
  local window
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Updrift$' 2>/dev/null | head -n 1)
  if [ -n "$window" ]; then
    xdotool windowfocus --sync "$window" 2>/dev/null
  else
    fail "$name: no window"
  fi
  for key in "${keys[@]}"; do
    sleep 0.5
    xdotool key "$key"
  done
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt 200 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "$name: the window did not close"
  fi
  wait "$pid"
  check "$name: status" "$expected" $?
  grep -q 'ALSA lib' "$work/window.err" && fail "$name: ALSA noise on stderr"
}

window_checks() {
  # The first start makes the player's folder: links to the installed
  # pictures and a copy of the first record; the title, the menu, then "3".
  play_window "first start" 0 a 3
  for picture in title main high sprites; do
    check "link $picture.efx" "$installed/$picture.efx" "$(readlink "$mine/$picture.efx")"
  done
  [ -L "$mine/dats.qel" ] && fail "dats.qel is a link"
  cmp -s "$mine/dats.qel" "$installed/dats.qel" || fail "dats.qel is not the first record"

  # A second start leaves the player's own picture and record as they are.
  "$games/updrift-efx" decode "$installed/high.efx" "$work/high.png" &&
    rm "$mine/title.efx" && "$games/updrift-efx" encode "$work/high.png" "$mine/title.efx" ||
    fail "making a picture of the player's own"
  cp "$mine/title.efx" "$work/own-title.efx"
  printf 'Me\r\n 975 \r\n' >"$mine/dats.qel"
  play_window "second start" 0 a 3
  cmp -s "$mine/title.efx" "$work/own-title.efx" || fail "the player's title.efx changed"
  [ -L "$mine/title.efx" ] && fail "the player's title.efx became a link"
  check "the player's record" "$(printf 'Me\r\n 975 \r\n')" "$(cat "$mine/dats.qel")"

  # A refused picture: its name and why on stderr, status 1 after a key.
  mkdir "$work/broken"
  cp "$installed"/*.efx "$installed/dats.qel" "$work/broken/"
  : >"$work/broken/main.efx"
  play_window "refused picture" 1 a space -- --dir "$work/broken"
  check "refused picture stderr" "updrift: main.efx: Unknown extension type. (the file is empty)" \
    "$(cat "$work/window.err")"

  # No dats.qel: the stopping report, also on stderr, status 1 after a key.
  rm "$work/broken/dats.qel"
  play_window "missing record" 1 space -- --dir "$work/broken"
  case "$(head -n 1 "$work/window.err")" in
    "updrift: File not found in open_text_input (dats.qel)"*) ;;
    *) fail "missing record stderr: $(cat "$work/window.err")" ;;
  esac
}

window_checks

# updrift-sim from the staging root plays a round in the player's folder,
# with the player's record: level 1, no steering, until the round is over.
printf '0 a\n1 1\n2 1\n' >"$work/round.keys"
"$games/updrift-sim" --dir "$mine" --keys "$work/round.keys" --trace "$work/round.txt"
check "sim round status" 0 $?
grep -qP '\ttone\t0\t0.5$' "$work/round.txt" || fail "sim round: no frames"
grep -qP '\tprint\t.*Do you want to play again\?' "$work/round.txt" || fail "sim round: did not end"
check "sim round end" "idle 0" "$(tail -n 1 "$work/round.txt" | cut -f 3,4 | tr '\t' ' ')"
check "sim round record" "$(printf 'Me\r\n 975 \r\n')" "$(cat "$mine/dats.qel")"

finish_checks "package"

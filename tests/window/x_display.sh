# Sourced by the window tests once $work is made: an X server of the test's
# own, the game and that server ended and $work removed at exit, and the
# leaks of the system's D-Bus library (not the game's) kept out of the
# sanitizer's report. start_display sets DISPLAY; the test sets game_pid.
xvfb_pid=""
game_pid=""
end_display() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap end_display EXIT

echo "leak:libdbus-1.so" > "$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

start_display() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  export DISPLAY=":$(head -n 1 "$work/display")"
}

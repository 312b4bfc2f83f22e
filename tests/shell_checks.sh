# Sourced by the shell tests: a scratch folder removed at exit, and checks
# that count their failures. End with: finish_checks NAME.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
check() {  # check NAME EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}
finish_checks() {
  echo "$1: $failures failed"
  [ "$failures" -eq 0 ]
}

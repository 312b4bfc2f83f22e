#!/usr/bin/env bash
# Every path of the source tree that the docs name exists, so that a map
# never sends a reader to a file that moved or went.
# Usage: docs_paths_test.sh SOURCE_DIR
set -uo pipefail
. "$(dirname "$0")/shell_checks.sh"
cd "$1" || exit 1

# Paths that start a word (after a blank, a backquote or a bracket) in one of
# the tree's top folders; a build folder such as build-bench/bench/ is none.
named_paths() {
  grep -oE "(^|[[:space:]\`(])(src|apps|tests|bench|fuzz|tools|scripts|packaging|docs)/[A-Za-z0-9_./{},*-]*" "$@" |
    sed -E "s/^[^:]*:[[:space:]\`(]?//; s/[.,:;]+$//" | sort -u
}

docs=(README.md docs/*.md bench/README.md)
count=0
for path in $(named_paths "${docs[@]}"); do
  count=$((count + 1))
  # A brace list names several files: src/host/speaker.{h,cpp}.
  found=0
  for each in $(eval "echo $path"); do
    compgen -G "$each" >/dev/null && found=1 || { found=0; break; }
  done
  [ "$found" -eq 1 ] || fail "named in the docs but not in the tree: $path"
done
[ "$count" -gt 0 ] || fail "no paths found in ${docs[*]}"
finish_checks docs_paths

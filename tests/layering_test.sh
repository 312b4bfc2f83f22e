#!/usr/bin/env bash
# The rooms of src/ and who may include whom: the game sees only the PC's
# services; the platform layer knows no back end; a back end's cores need no
# SDL, no DOM and no threads, and no back end reaches into another.
# Usage: layering_test.sh SOURCE_DIR
set -uo pipefail
. "$(dirname "$0")/shell_checks.sh"
src="$1/src"

# Every quoted include of the files under a folder, as "FILE: INCLUDED".
includes() {
  grep -rHo '^#include "[^"]*"' "$src/$1" | sed -e "s#^$src/##" -e 's#:\#include "\(.*\)"#: \1#'
}
# Fails for each include of the folder that matches none of the allowed patterns.
allow_only() {  # allow_only FOLDER REGEX
  local bad
  bad=$(includes "$1" | grep -Ev ": ($2)$")
  [ -z "$bad" ] || fail "$1 includes what it may not: $bad"
}

game='(shell|record|picture|round|text)/[a-z0-9_]+\.h'
for folder in shell record picture round text; do
  allow_only "$folder" "$game|platform/platform\.h"
done
# The shell starts rounds; a round never reaches back into the shell.
allow_only round '(record|picture|round|text)/[a-z0-9_]+\.h|platform/platform\.h'

allow_only platform 'platform/[a-z0-9_]+\.h|host/[a-z0-9_]+\.h'
allow_only host 'platform/[a-z0-9_]+\.h|host/[a-z0-9_]+\.h'
for backend in headless window web; do
  allow_only "backends/$backend/cores" "backends/$backend/cores/[a-z0-9_]+\.h|host/[a-z0-9_]+\.h|platform/platform\.h"
  allow_only "backends/$backend" "backends/$backend/[a-z0-9_/]+\.h|host/[a-z0-9_]+\.h|platform/platform\.h"
  system=$(grep -rlE '^#include <(SDL|emscripten|thread|mutex|condition_variable|atomic|X11/)' \
    "$src/backends/$backend/cores")
  [ -z "$system" ] || fail "backends/$backend/cores uses SDL, the DOM or threads: $system"
done
allow_only tooling 'tooling/[a-z0-9_]+\.h|platform/platform\.h'

# What the web page links holds no streams or locales: they would weigh more
# than the game itself.
streams=$(grep -rlE '^#include <(iostream|[io]?fstream|[io]?sstream|istream|ostream|locale|iomanip)>' \
  "$src"/{shell,record,picture,round,text,platform,host} "$src/backends/web" "$1/apps/updrift_web.cpp")
[ -z "$streams" ] || fail "code the web page links uses streams: $streams"

# The test would pass on a tree it cannot read; make sure it read one.
[ -n "$(includes shell)" ] || fail "no includes found under $src/shell"
finish_checks layering

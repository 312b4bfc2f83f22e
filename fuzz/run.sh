#!/bin/sh
# Builds the picture loader's fuzz target with clang in BUILD_DIR and fuzzes
# it for a bounded time, starting from the seed corpus in fuzz/corpus.
# A crash, a sanitizer report, a hang or a failed display check fails the run.
#
#   fuzz/run.sh BUILD_DIR [SECONDS]     (SECONDS defaults to 60)
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [SECONDS]" >&2
    exit 2
fi
build_dir=$1
seconds=${2:-60}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDRIFT_FUZZ=ON -DUPDRIFT_WINDOW=OFF
cmake --build "$build_dir" --target fuzz_loader --parallel

# New inputs go to a working corpus in the build directory; the seeds in the
# repository stay as they are.
corpus="$build_dir/fuzz-corpus"
mkdir -p "$corpus"
exec "$build_dir/fuzz/fuzz_loader" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$build_dir/fuzz-" \
    "$corpus" "$source_dir/fuzz/corpus"

#!/bin/sh
# Builds the libFuzzer targets with clang in BUILD_DIR and fuzzes each one,
# starting from its seeds in fuzz/corpus/NAME (if any: hand-made ones with
# names, and the inputs of deep runs that reached new code, merged in with
# -merge=1) and its dictionary fuzz/NAME.dict (if any). A crash, a sanitizer report, a hang or a failed
# check of a target fails the run; the input that did it is kept as
# BUILD_DIR/fuzz-NAME-crash-*.
#
#   fuzz/run.sh BUILD_DIR [brief [SECONDS]] [-- NAME...]
#       each target for SECONDS (default 15): the test suite's short run
#   fuzz/run.sh BUILD_DIR deep [RUNS [SECONDS]] [-- NAME...]
#       each target to RUNS executions (default 10,000,000), or for at most
#       SECONDS each when given
#
# Each target's executions, executions per second and coverage (edges) go
# to BUILD_DIR/fuzz-summary.txt and to standard output.
set -eu

usage() {
    echo "usage: $0 BUILD_DIR [brief [SECONDS] | deep [RUNS [SECONDS]]] [-- NAME...]" >&2
    exit 2
}

[ $# -ge 1 ] || usage
build_dir=$(mkdir -p "$1" && cd "$1" && pwd)
shift
mode=brief
[ $# -ge 1 ] && [ "$1" != "--" ] && { mode=$1; shift; }
seconds=15
runs=-1
case "$mode" in
brief)
    [ $# -ge 1 ] && [ "$1" != "--" ] && { seconds=$1; shift; } ;;
deep)
    runs=10000000
    seconds=0
    [ $# -ge 1 ] && [ "$1" != "--" ] && { runs=$1; shift; }
    [ $# -ge 1 ] && [ "$1" != "--" ] && { seconds=$1; shift; } ;;
*) usage ;;
esac
[ $# -ge 1 ] && [ "$1" = "--" ] && shift
targets=${*:-"loader decoder_agreement high_score high_score_round_trip typed_line game png_encode key_script sim_arguments"}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDRIFT_FUZZ=ON -DUPDRIFT_WINDOW=OFF >/dev/null
cmake --build "$build_dir" --target fuzz_targets --parallel 2

summary="$build_dir/fuzz-summary.txt"
printf '%-24s %12s %10s %8s\n' target executions exec/s edges >"$summary"
status=0
for name in $targets; do
    # New inputs go to a working corpus in the build directory; the seeds
    # in the repository stay as they are.
    corpus="$build_dir/fuzz-corpus/$name"
    mkdir -p "$corpus"
    seeds=
    [ -d "$source_dir/fuzz/corpus/$name" ] && seeds="$source_dir/fuzz/corpus/$name"
    dict=
    [ -f "$source_dir/fuzz/$name.dict" ] && dict="-dict=$source_dir/fuzz/$name.dict"
    # Pictures need room; image data alone, decoded twice (once a pixel at a
    # time), needs less; a few hundred keys say all a line or a run of the
    # game can, and longer inputs only slow the run down.
    case "$name" in
    loader | png_encode) max_len=32768 ;;
    decoder_agreement) max_len=8192 ;;
    *) max_len=2048 ;;
    esac
    log="$build_dir/fuzz-$name.log"
    echo "fuzzing $name ($mode)"
    if "$build_dir/fuzz/fuzz_$name" -runs="$runs" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
        -artifact_prefix="$build_dir/fuzz-$name-" $dict "$corpus" $seeds >"$log" 2>&1; then
        result=ok
    else
        result=FAILED
        status=1
        grep -E 'fuzz finding|ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -n 20 "$log" >&2
    fi
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    edges=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
    printf '%-24s %12s %10s %8s %s\n' "$name" "${executions:-?}" "${per_second:-?}" \
        "${edges:-?}" "$result" | tee -a "$summary"
done
exit $status

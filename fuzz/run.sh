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
#       each target to RUNS executions (default 10,000,000, and 1,000,000
#       for the whole game, each of whose runs plays seconds of it), or for
#       at most SECONDS each when given
#
# With UPDRIFT_FUZZ_CORES=LIST (as taskset takes it) the targets run at
# once, each on one core of the list.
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
    runs=default
    seconds=0
    [ $# -ge 1 ] && [ "$1" != "--" ] && { runs=$1; shift; }
    [ $# -ge 1 ] && [ "$1" != "--" ] && { seconds=$1; shift; } ;;
*) usage ;;
esac
[ $# -ge 1 ] && [ "$1" = "--" ] && shift
targets=${*:-"loader decoder_agreement high_score high_score_round_trip typed_line game png_encode key_script sim_arguments recording scores_submission decimal_agreement"}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDRIFT_FUZZ=ON -DUPDRIFT_WINDOW=OFF >/dev/null
cmake --build "$build_dir" --target fuzz_targets --parallel 2

# One target's run, on the core given if any; its result line goes to
# BUILD_DIR/fuzz-NAME.result.
fuzz_one() {
    name=$1
    pin=
    [ $# -ge 2 ] && pin="taskset -c $2"
    # New inputs go to a working corpus in the build directory; the seeds
    # in the repository stay as they are.
    corpus="$build_dir/fuzz-corpus/$name"
    mkdir -p "$corpus"
    seeds=
    [ -d "$source_dir/fuzz/corpus/$name" ] && seeds="$source_dir/fuzz/corpus/$name"
    dict=
    [ -f "$source_dir/fuzz/$name.dict" ] && dict="-dict=$source_dir/fuzz/$name.dict"
    # Pictures need room; image data alone, decoded twice (once a pixel at a
    # time), needs less. A typed line needs the number's 4 bytes, its 255
    # letters and Enter, and room for some 40 keys more: Backspaces at the
    # longest line, or the rounds of "Redo from start" that take the prompt
    # to the screen's last row (3 keys each). A few hundred keys say all a
    # run of the game can. Longer inputs reach no more code and only slow
    # the run down.
    case "$name" in
    loader | png_encode) max_len=32768 ;;
    decoder_agreement) max_len=8192 ;;
    typed_line) max_len=300 ;;
    *) max_len=2048 ;;
    esac
    target_runs=$runs
    if [ "$runs" = default ]; then
        target_runs=10000000
        [ "$name" = game ] && target_runs=1000000
    fi
    log="$build_dir/fuzz-$name.log"
    if $pin "$build_dir/fuzz/fuzz_$name" -runs="$target_runs" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
        -artifact_prefix="$build_dir/fuzz-$name-" $dict "$corpus" $seeds >"$log" 2>&1; then
        result=ok
    else
        result=FAILED
        grep -E 'fuzz finding|ERROR|SUMMARY|Test unit written' "$log" >&2 || tail -n 20 "$log" >&2
    fi
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    per_second=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    edges=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
    printf '%-24s %12s %10s %8s %s\n' "$name" "${executions:-?}" "${per_second:-?}" \
        "${edges:-?}" "$result" >"$build_dir/fuzz-$name.result"
}

# With UPDRIFT_FUZZ_CORES set to a list of cores (as taskset takes them,
# "4-14" or "4,6,8"), the targets run at once, each on a core of its own;
# there must be as many cores as targets.
cores=
if [ -n "${UPDRIFT_FUZZ_CORES:-}" ]; then
    cores=$(taskset -c "$UPDRIFT_FUZZ_CORES" sh -c 'cat /proc/self/status' |
        sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' | tr ',' '\n' |
        awk -F- '{ last = NF > 1 ? $2 : $1; for (c = $1; c <= last; c++) print c }')
    [ "$(echo "$cores" | wc -l)" -ge "$(echo $targets | wc -w)" ] ||
        { echo "$0: UPDRIFT_FUZZ_CORES has fewer cores than there are targets" >&2; exit 2; }
fi

for name in $targets; do
    rm -f "$build_dir/fuzz-$name.result"
    if [ -n "$cores" ]; then
        core=$(echo "$cores" | head -n 1)
        cores=$(echo "$cores" | tail -n +2)
        echo "fuzzing $name ($mode) on core $core"
        fuzz_one "$name" "$core" &
    else
        echo "fuzzing $name ($mode)"
        fuzz_one "$name"
        cat "$build_dir/fuzz-$name.result"
    fi
done
wait

summary="$build_dir/fuzz-summary.txt"
printf '%-24s %12s %10s %8s\n' target executions exec/s edges >"$summary"
status=0
for name in $targets; do
    result="$build_dir/fuzz-$name.result"
    [ -f "$result" ] || printf '%-24s %12s %10s %8s FAILED\n' "$name" ? ? ? >"$result"
    cat "$result" >>"$summary"
    grep -q ' ok$' "$result" || status=1
done
[ -z "${UPDRIFT_FUZZ_CORES:-}" ] || cat "$summary"
exit $status

#!/bin/sh
# Long fuzzing runs: each target in turn on many cores, from its seeds,
# regression inputs and the corpus of earlier runs, then one report line per
# target (the commit, the date, the inputs run over all workers, the coverage of
# the corpus and how it ended), as fuzz/README.md records them.
#
# Usage: run_long.sh FUZZ_BUILD WORKERS SECONDS RUNS TARGET...
#   SECONDS  wall-clock budget in all, an equal share per target (libFuzzer's
#            fork mode); used when RUNS is empty
#   RUNS     inputs per target instead, spread over the workers (-jobs/-workers)
# A failing input stays as FUZZ_BUILD/crash-<target>-*; keep it under
# fuzz/regressions/<target>/.
set -u
build=$(cd "$1" && pwd)
workers=$2
seconds=$3
runs=$4
shift 4
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# Run by hand, the script still leaves fontconfig's configuration blocks out of
# the leak check, as make does.
: "${LSAN_OPTIONS:=suppressions=$source_dir/tools/lsan-suppressions.txt:print_suppressions=0}"
export LSAN_OPTIONS
commit=$(git -C "$source_dir" rev-parse --short HEAD)
if ! git -C "$source_dir" diff --quiet HEAD -- src fuzz; then commit="$commit+changes"; fi
report="$build/fuzz-long-report.txt"
share=$((seconds / $#))
failed=0

for target in "$@"; do
    binary="$build/fuzz/fuzz_$target"
    corpus="$build/corpus/$target"
    work="$build/long/$target"
    rm -rf "$work"
    mkdir -p "$corpus" "$work"
    seeds="$source_dir/fuzz/corpus/$target"
    regressions="$source_dir/fuzz/regressions/$target"
    [ -d "$regressions" ] || regressions=""
    common="-max_len=$("$source_dir/fuzz/max_len" "$target") -timeout=10 -print_final_stats=1 -artifact_prefix=$build/crash-$target-"
    started=$(date -u +%Y-%m-%dT%H:%MZ)
    cd "$work" || exit 1
    if [ -n "$runs" ]; then
        echo "== fuzzing $target: $runs inputs over $workers workers"
        per_job=$(((runs + workers - 1) / workers))
        # shellcheck disable=SC2086
        "$binary" "$corpus" "$seeds" $regressions $common -jobs="$workers" -workers="$workers" \
            -runs="$per_job" > "$work/main.log" 2>&1
        status=$?
        inputs=$(cat "$work"/fuzz-*.log | sed -n 's/^stat::number_of_executed_units: *//p' |
            awk '{ total += $1 } END { print total + 0 }')
    else
        echo "== fuzzing $target for $share s on $workers workers"
        # shellcheck disable=SC2086
        "$binary" "$corpus" "$seeds" $regressions $common -fork="$workers" -max_total_time="$share" \
            > "$work/main.log" 2>&1
        status=$?
        inputs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$work/main.log" | tail -n 1)
    fi
    cd "$source_dir" || exit 1
    # The coverage of everything the corpus now holds.
    coverage=$("$binary" "$corpus" -runs=0 2>&1 | sed -n 's/.*INITED \(cov: [0-9]* ft: [0-9]*\).*/\1/p' | tail -n 1)
    crashes=$(ls "$build"/crash-"$target"-* 2>/dev/null | wc -l)
    result="clean"
    if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ]; then
        result="FAILED (see $work/main.log and $build/crash-$target-*)"
        failed=1
    fi
    line="$target commit=$commit date=$started inputs=${inputs:-0} $coverage $result"
    echo "$line"
    echo "$line" >> "$report"
done
exit $failed

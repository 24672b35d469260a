#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for SECONDS each, one process a target, as many at once
# as there are cores (OSTREL_FUZZ_JOBS caps them), and prints one line a target: runs, edges,
# corpus and findings.
# Each target grows its corpus in BUILD/corpus/NAME from the committed seeds and regressions; a
# finding leaves its reproducer in BUILD/findings/NAME/ and fails the run.
#   tests/fuzz/run.sh SECONDS BUILD
set -euo pipefail
seconds=$1
build=$2
source_dir=$(cd "$(dirname "$0")" && pwd)
targets=(fuzz_press fuzz_bitmap fuzz_library_readers fuzz_setup_reader)
jobs=${OSTREL_FUZZ_JOBS:-$(nproc)}
# Two targets write each input to a scratch file: in memory where possible, so that a busy disk
# cannot stall them into a timeout, and in a folder of this run's own, removed at its end.
scratch_root=${TMPDIR:-/tmp}
[ -z "${TMPDIR:-}" ] && [ -w /dev/shm ] && scratch_root=/dev/shm
TMPDIR=$(mktemp -d "$scratch_root/ostrel-fuzz.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

# Inputs the size of a few check blocks, a small setup or bitmap.
declare -A max_len=([fuzz_press]=20000 [fuzz_bitmap]=4096 [fuzz_library_readers]=20000
                    [fuzz_setup_reader]=20000)

run_target() {
    local name=$1 corpus=$build/corpus/$1 findings=$build/findings/$1
    mkdir -p "$corpus" "$findings"
    local options=(-max_total_time="$seconds" -max_len="${max_len[$name]}" -timeout=30
                   -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/")
    [ -f "$source_dir/dictionaries/$name.dict" ] && options+=(-dict="$source_dir/dictionaries/$name.dict")
    local corpora=("$corpus" "$source_dir/seeds/$name")
    [ -d "$source_dir/regressions/$name" ] && corpora+=("$source_dir/regressions/$name")
    "$build/tests/fuzz/$name" "${options[@]}" "${corpora[@]}" >"$build/findings/$name.log" 2>&1 || true
}

# The edges that a set of inputs covers, from a pass over them without fuzzing.
edges_of() {
    local name=$1
    shift
    "$build/tests/fuzz/$name" -runs=0 -max_len="${max_len[$name]}" "$@" 2>&1 |
        sed -nE 's/.*INITED cov: ([0-9]+).*/\1/p' | head -1
}

summarize() {
    local name=$1 log=$build/findings/$1.log findings=$build/findings/$1
    local runs edges seeded corpus found
    runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -1)
    found=$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' \
        -o -name 'oom-*' -o -name 'leak-*' \) | sort | tr '\n' ' ')
    if [ -n "$found" ]; then
        printf '%-22s %10s runs  FINDING: %s(log %s)\n' "$name" "${runs:-?}" "$found" "$log"
        return 1
    fi
    if grep -qE 'ERROR: libFuzzer|ERROR: AddressSanitizer|runtime error:' "$log"; then
        printf '%-22s %10s runs  FINDING without a reproducer: see %s\n' "$name" "${runs:-?}" "$log"
        return 1
    fi
    if [ -z "$runs" ]; then
        printf '%-22s did not run: see %s\n' "$name" "$log"
        return 1
    fi
    edges=$(edges_of "$name" "$build/corpus/$name")
    seeded=$(edges_of "$name" "$source_dir/seeds/$name")
    corpus=$(find "$build/corpus/$name" -type f | wc -l)
    printf '%-22s %10s runs %6s edges (seeds alone %s), corpus %s, no findings\n' "$name" \
        "$runs" "${edges:-?}" "${seeded:-?}" "$corpus"
}

# Findings of an earlier run stay until they are looked at; only this run's count here.
for name in "${targets[@]}"; do
    mkdir -p "$build/findings/$name"
    find "$build/findings/$name" -maxdepth 1 -type f -delete
done

# All targets at once when there are cores for them, else a few at a time.
parallel=$jobs
[ "$parallel" -le ${#targets[@]} ] || parallel=${#targets[@]}
running=0
for name in "${targets[@]}"; do
    run_target "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

failed=0
for name in "${targets[@]}"; do summarize "$name" || failed=1; done
exit $failed

#!/usr/bin/env bash
# Native decode in one process: the press engine from a record of jlha's archive against zlib's
# inflate of gzip -9, file to file, timed by Google Benchmark (bench/decode-in-process/
# press_zlib_bench.cpp) in interleaved repetitions, medians compared. On Wine's shell32.dll and on
# the payload's text file.
# usage: bench/decode-in-process/run.sh   (see bench/common.sh for the folders)
set -euo pipefail
source "$(dirname "$0")/../common.sh"
tool=$NATIVE/bench/decode-in-process/press_zlib_bench
maker=$NATIVE/bench/decode/press_decode
need "$tool" "$maker" jlha gzip
work=$BENCH_WORK/decode-in-process
rm -rf "$work" && mkdir -p "$work"
text=$(payload)/copyrigh.txt

for file in /usr/lib/i386-linux-gnu/wine/i386-windows/shell32.dll "$text"; do
    name=$(basename "$file")
    set -- $(decode_inputs "$file" "$work")
    "$tool" --benchmark_repetitions="${REPETITIONS:-10}" \
        --benchmark_enable_random_interleaving=true --benchmark_format=json \
        --benchmark_out="$work/times.json" --benchmark_out_format=json \
        "$work/$name.rec" "$2" "$work/$name.gz" "$work/press.out" "$work/zlib.out" >/dev/null
    cmp "$work/press.out" "$file"
    cmp "$work/zlib.out" "$file"
    read -r press zlib < <(python3 -c 'import json,sys
median = {b["run_name"]: b["real_time"] / 1000 for b in json.load(open(sys.argv[1]))["benchmarks"]
          if b.get("aggregate_name") == "median"}
print(median["press"], median["zlib"])' "$work/times.json")
    table_row in-process "press / zlib inflate, $name" "$(ms "$press")" "$(ms "$zlib")" \
        "$(ratio "$press" "$zlib")"
    rm -f "$work"/*.out
done

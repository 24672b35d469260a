#!/usr/bin/env bash
# Extraction of a whole setup of the payload with `ostrel-pack extract` (as many records at once
# as it takes by default, and one after the other with -j 1), in paired hyperfine runs against
# gzip -dc of the payload (one stream, written to a file) and lhasa xq of jlha's archive of the
# same files, each into an empty folder on the same file system.
# usage: bench/extract/run.sh
set -euo pipefail
source "$(dirname "$0")/../common.sh"
tool=$NATIVE/ostrel-pack
engine=$WIN32/harness/engine_probe.exe
need "$tool" "$engine" jlha lhasa gzip hyperfine
work=$BENCH_WORK/extract
rm -rf "$work" && mkdir -p "$work"
cd "$(payload)"
files=$(ls | sort | tr "\n" " ")
# Extraction does not depend on what precedes the library: a stand-in loader will do.
printf 'MZ stand-in loader\0000123456789\000' > "$work/loader.exe"
# create refuses a setup without an engine that Windows can start: the test engine goes first.
"$tool" create -q -o "$work/setup.exe" --loader "$work/loader.exe" "$engine=w32.exe" \
    $files 2>/dev/null
"$tool" test -q "$work/setup.exe"
jlha co5q "$work/jlha.lzh" $files >/dev/null
cat $files | gzip -9 > "$work/payload.gz"
echo "extract: $(echo $files | wc -w) files, $(cat $files | wc -c) bytes; setup $(stat -c %s "$work/setup.exe"), jlha $(stat -c %s "$work/jlha.lzh"), gzip -9 $(stat -c %s "$work/payload.gz") bytes"

out=$work/out
hyperfine -S bash --warmup 1 --runs "${RUNS:-8}" --export-json "$work/times.json" --style none \
    --prepare "rm -rf $out && mkdir -p $out" \
    -n ostrel-pack "$tool extract -q $work/setup.exe -C $out" \
    -n ostrel-pack-j1 "$tool extract -q -j 1 $work/setup.exe -C $out" \
    -n gzip "gzip -dc $work/payload.gz > $out/payload" \
    -n lhasa "cd $out && lhasa xq $work/jlha.lzh" >/dev/null
rm -rf "$out" && mkdir -p "$out" && "$tool" extract -q "$work/setup.exe" -C "$out"
for f in $files; do cmp "$f" "$out/$f"; done
declare -A mean=()
while read -r who seconds; do mean[$who]=$seconds; done < <(hyperfine_means "$work/times.json")
table_row extract "ostrel-pack extract / gzip -dc" "$(ms "${mean[ostrel-pack]}")" \
    "$(ms "${mean[gzip]}")" "$(ratio "${mean[ostrel-pack]}" "${mean[gzip]}")" "goal <= 0.70"
table_row extract "ostrel-pack extract -j 1 / gzip -dc" "$(ms "${mean[ostrel-pack-j1]}")" \
    "$(ms "${mean[gzip]}")" "$(ratio "${mean[ostrel-pack-j1]}" "${mean[gzip]}")"
table_row extract "ostrel-pack extract / lhasa xq" "$(ms "${mean[ostrel-pack]}")" \
    "$(ms "${mean[lhasa]}")" "$(ratio "${mean[ostrel-pack]}" "${mean[lhasa]}")"
rm -rf "$out"

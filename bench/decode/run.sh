#!/usr/bin/env bash
# Native decode, file to file, in paired hyperfine runs: the press engine (driven as the loader's
# driver drives it) against lhasa on jlha's archive of the same file, gzip -dc, libdeflate-gunzip
# and zstd -dc, with cat as the floor. On Wine's shell32.dll and on the payload's text file.
# usage: bench/decode/run.sh   (see bench/common.sh for the folders)
set -euo pipefail
source "$(dirname "$0")/../common.sh"
tool=$NATIVE/bench/decode/press_decode
need "$tool" jlha lhasa gzip libdeflate-gunzip zstd hyperfine
work=$BENCH_WORK/decode
rm -rf "$work" && mkdir -p "$work"
text=$(payload)/copyrigh.txt

for file in /usr/lib/i386-linux-gnu/wine/i386-windows/shell32.dll "$text"; do
    name=$(basename "$file")
    set -- $(decode_inputs "$file" "$work")
    zstd -q -19 -c "$file" > "$work/$name.zst"
    size=$2
    mkdir -p "$work/lha"
    echo "decode: $name, $size bytes (press record $1, gzip -9 $(stat -c %s "$work/$name.gz"), zstd -19 $(stat -c %s "$work/$name.zst"))"
    hyperfine -S bash --warmup 2 --runs "${RUNS:-10}" --export-json "$work/times.json" --style none \
        -n press "$tool $work/$name.rec $work/press.out $size" \
        -n lhasa "lhasa xqfw=$work/lha $work/$name.lzh" \
        -n gzip "gzip -dc $work/$name.gz > $work/gzip.out" \
        -n libdeflate "libdeflate-gunzip -c $work/$name.gz > $work/libdeflate.out" \
        -n zstd "zstd -q -dc $work/$name.zst > $work/zstd.out" \
        -n cat "cat $work/$name > $work/cat.out" >/dev/null
    cmp "$work/press.out" "$file"
    cmp "$work/lha/$name" "$file"
    declare -A mean=()
    while read -r who seconds; do mean[$who]=$seconds; done < <(hyperfine_means "$work/times.json")
    for peer in gzip libdeflate lhasa zstd cat; do
        goal=
        [ $peer = gzip ] && goal="goal <= 0.60"
        [ $peer = libdeflate ] && goal="goal <= 1.20"
        table_row decode "press / $peer, $name" "$(ms "${mean[press]}")" "$(ms "${mean[$peer]}")" \
            "$(ratio "${mean[press]}" "${mean[$peer]}")" "$goal"
    done
    rm -rf "$work/lha" "$work"/*.out
done

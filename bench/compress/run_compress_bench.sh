#!/bin/bash
# Compression against jlha's lh5 on an installer-like payload (Wine's Windows DLLs, text,
# bitmaps; over 30 MB), in the same run: sizes, ratios, times (hyperfine) and peak memory.
# usage: run_compress_bench.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail

build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/native}
work=${2:-/tmp/ostrel-compress-bench}
tool=$build/bench/compress/press-archive
dlls=/usr/lib/i386-linux-gnu/wine/i386-windows
[ -x "$tool" ] || { echo "no $tool: build the native tree first" >&2; exit 2; }
for need in jlha lhasa hyperfine convert; do
    command -v $need >/dev/null || { echo "missing $need" >&2; exit 2; }
done

payload=$work/payload
if [ ! -f "$work/payload.done" ]; then
    rm -rf "$work"
    mkdir -p "$payload"
    # DLLs of 50 KB to 2 MB in name order until 26 MB: code, resources, relocations.
    total=0
    for f in $(ls "$dlls" | sort); do
        size=$(stat -c %s "$dlls/$f")
        if [ "$size" -ge 50000 ] && [ "$size" -le 2000000 ]; then
            cp "$dlls/$f" "$payload/"
            total=$((total + size))
            [ $total -ge 26000000 ] && break
        fi
    done
    # Text: licence texts and the Debian copyright files, joined in name order.
    cat /usr/share/common-licenses/* > "$payload/licenses.txt"
    { find /usr/share/doc -name copyright | sort | xargs cat | head -c 3000000; } \
        > "$payload/copyright.txt" 2>/dev/null || true
    # Bitmaps: deterministic pictures as 24-bit and 8-bit BMP (splash-like).
    convert -size 800x600 -seed 7 plasma:fractal BMP3:"$payload/plasma.bmp"
    convert -size 1024x768 gradient:navy-gold -rotate 90 BMP3:"$payload/gradient.bmp"
    convert -size 640x480 -seed 3 plasma:fractal -colors 256 -type Palette BMP3:"$payload/splash8.bmp"
    convert -size 640x480 xc:white -fill navy -draw "rectangle 40,40 600,200" \
        -fill red -draw "circle 320,340 320,440" BMP3:"$payload/flash.bmp"
    touch "$work/payload.done"
fi
files=$(ls "$payload" | sort | tr "\n" " ")
bytes=$(cd "$payload" && cat $files | wc -c)
count=$(echo $files | wc -w)
echo "payload: $count files, $bytes bytes in $payload"

cd "$payload"
rm -f "$work"/*.lzh
jlha co5q "$work/jlha.lzh" $files >/dev/null
jlha_packed=$(lhasa v "$work/jlha.lzh" | awk '/^ Total/ {print $4}')
jlha_archive=$(stat -c %s "$work/jlha.lzh")
lhasa tq "$work/jlha.lzh"

declare -A packed archive
for level in fast normal best; do
    read -r _ packed[$level] < <("$tool" -l $level -o "$work/$level.lzh" $files)
    archive[$level]=$(stat -c %s "$work/$level.lzh")
    lhasa tq "$work/$level.lzh" || { echo "lhasa rejects our $level archive" >&2; exit 1; }
done

echo
printf "%-8s %12s %12s %10s %12s\n" who "lh5 bytes" "archive" "vs jlha" "of payload"
printf "%-8s %12s %12s %10s %11.2f%%\n" jlha "$jlha_packed" "$jlha_archive" "1.0000" \
    "$(echo "100 * $jlha_packed / $bytes" | bc -l)"
for level in fast normal best; do
    printf "%-8s %12s %12s %10.4f %11.2f%%\n" $level "${packed[$level]}" "${archive[$level]}" \
        "$(echo "${packed[$level]} / $jlha_packed" | bc -l)" \
        "$(echo "100 * ${packed[$level]} / $bytes" | bc -l)"
done

echo
hyperfine --warmup 1 --runs ${RUNS:-5} --export-json "$work/times.json" \
    --prepare "rm -f $work/t.lzh" \
    -n jlha "jlha co5q $work/t.lzh $files" \
    -n fast "$tool -l fast -o $work/t.lzh $files" \
    -n normal "$tool -l normal -o $work/t.lzh $files"
hyperfine --runs ${BEST_RUNS:-2} --export-json "$work/times_best.json" \
    -n best "$tool -l best -o $work/t.lzh $files"
python3 - "$work/times.json" "$work/times_best.json" <<'PY'
import json, sys
times = {}
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        times[r["command"]] = r["mean"]
for level in ("fast", "normal", "best"):
    print(f"{level}: {times[level]:.2f} s, {times['jlha'] / times[level]:.2f}x the speed of jlha ({times['jlha']:.2f} s)")
PY

echo
echo "peak resident memory (create):"
for level in fast normal best; do
    rss=$( { /usr/bin/time -v "$tool" -l $level -o "$work/t.lzh" $files >/dev/null; } 2>&1 |
        awk '/Maximum resident/ {print $6}')
    echo "  $level on the payload: $rss KB"
done
# One file three times the payload's size: memory must not grow with the input.
big=$work/big.bin
[ -f "$big" ] || for i in 1 2 3; do cat $files; done > "$big"
for level in normal best; do
    rss=$( { /usr/bin/time -v "$tool" -l $level -o "$work/big.lzh" "$big" >/dev/null; } 2>&1 |
        awk '/Maximum resident/ {print $6}')
    echo "  $level on one file of $(stat -c %s "$big") bytes: $rss KB"
done
lhasa tq "$work/big.lzh" && echo "  (its archive tests good with lhasa)"
rm -f "$work/t.lzh" "$work/big.lzh"

#!/bin/bash
# Extraction of a whole setup against the peers, on the installer-like payload of bench/compress
# (Wine's Windows DLLs, text, bitmaps; about 48 MB), in the same run: `ostrel-pack extract`
# against `lha xq` on jlha's lh5 archive of the same files (timed with lhasa, the C decoder, and
# with jlha, to which /usr/bin/lha points here) and `gzip -dc`; then the peak memory of create
# and extract, also on one file four times as large, to show that it does not grow with the input.
# usage: run_extract_bench.sh [NATIVE_BUILD_DIR] [WORK_DIR]   (RUNS=n for more runs)
set -euo pipefail

build=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/native}
work=${2:-/tmp/ostrel-extract-bench}
tool=$build/ostrel-pack
dlls=/usr/lib/i386-linux-gnu/wine/i386-windows
[ -x "$tool" ] || { echo "no $tool: build the native tree first" >&2; exit 2; }
for need in jlha lhasa hyperfine gzip convert /usr/bin/time; do
    command -v $need >/dev/null || { echo "missing $need" >&2; exit 2; }
done

payload=$work/payload
if [ ! -f "$work/payload.done" ]; then
    rm -rf "$work"
    mkdir -p "$payload"
    # DLLs of 50 KB to 2 MB in name order until 26 MB, under 8.3 names.
    total=0
    n=0
    for f in $(ls "$dlls" | sort); do
        size=$(stat -c %s "$dlls/$f")
        if [ "$size" -ge 50000 ] && [ "$size" -le 2000000 ]; then
            n=$((n + 1))
            cp "$dlls/$f" "$payload/$(printf 'lib%04d.dll' $n)"
            total=$((total + size))
            [ $total -ge 26000000 ] && break
        fi
    done
    cat /usr/share/common-licenses/* > "$payload/licenses.txt"
    find /usr/share/doc -name copyright | sort | head -600 | xargs cat > "$payload/copyrigh.txt"
    convert -size 800x600 -seed 7 plasma:fractal BMP3:"$payload/plasma.bmp"
    convert -size 1024x768 gradient:navy-gold -rotate 90 BMP3:"$payload/gradient.bmp"
    convert -size 640x480 -seed 3 plasma:fractal -colors 256 -type Palette BMP3:"$payload/splash8.bmp"
    convert -size 640x480 xc:white -fill navy -draw "rectangle 40,40 600,200" \
        -fill red -draw "circle 320,340 320,440" BMP3:"$payload/flash.bmp"
    touch "$work/payload.done"
fi
cd "$payload"
files=$(ls | sort | tr "\n" " ")
bytes=$(cat $files | wc -c)
echo "payload: $(echo $files | wc -w) files, $bytes bytes"

# A stand-in loader: extraction does not depend on what precedes the library.
loader=${LOADER:-$work/loader.exe}
[ -f "$loader" ] || printf 'MZ stand-in loader\0000123456789\000' > "$loader"

"$tool" create -q -o "$work/setup.exe" --loader "$loader" $files
jlha co5q "$work/jlha.lzh" $files >/dev/null
cat $files | gzip -6 > "$work/payload.gz"
"$tool" test -q "$work/setup.exe"
printf "%-14s %12s\n" setup.exe "$(stat -c %s "$work/setup.exe")" jlha.lzh \
    "$(stat -c %s "$work/jlha.lzh")" payload.gz "$(stat -c %s "$work/payload.gz")"

# Each run extracts into an empty directory on the same file system.
out=$work/out
hyperfine --warmup 1 --runs ${RUNS:-10} --export-json "$work/extract.json" \
    --prepare "rm -rf $out && mkdir -p $out" \
    -n ostrel-pack "$tool extract -q $work/setup.exe -C $out" \
    -n "lhasa xq" "cd $out && lhasa xq $work/jlha.lzh" \
    -n "jlha xq" "cd $out && jlha xq $work/jlha.lzh" \
    -n "gzip -dc" "gzip -dc $work/payload.gz > $out/payload"
python3 - "$work/extract.json" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours = runs["ostrel-pack"]["mean"]
print("\nextraction, mean time (ratio = ostrel-pack / peer; below 1 is faster)")
for name, r in runs.items():
    print(f"  {name:12} {r['mean'] * 1000:8.1f} ms ± {r['stddev'] * 1000:5.1f}   ratio {ours / r['mean']:.3f}")
PY

peak() { # peak resident set size in KB of a command
    /usr/bin/time -v "$@" 2> "$work/time.txt" >/dev/null
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt"
}
big=$work/big
mkdir -p "$big"
for i in 1 2 3 4; do cat $files; done > "$big/big.bin"
rm -rf "$out" && mkdir -p "$out"
echo
echo "peak memory (maximum resident set size)"
printf "  %-34s %8s KB\n" "create normal, payload" "$(peak "$tool" create -q -o "$work/p.exe" --loader "$loader" $files)"
printf "  %-34s %8s KB\n" "create best, payload" "$(peak "$tool" create -q --level best -o "$work/p.exe" --loader "$loader" $files)"
printf "  %-34s %8s KB\n" "extract, payload" "$(peak "$tool" extract -q "$work/setup.exe" -C "$out")"
printf "  %-34s %8s KB\n" "create normal, one $(( $(stat -c %s "$big/big.bin") / 1048576 )) MB file" "$(peak "$tool" create -q -o "$work/big.exe" --loader "$loader" "$big/big.bin")"
printf "  %-34s %8s KB\n" "extract, one $(( $(stat -c %s "$big/big.bin") / 1048576 )) MB file" "$(peak "$tool" extract -q "$work/big.exe" -C "$out")"
cmp "$big/big.bin" "$out/big.bin" && echo "  (the large file extracted byte-exact)"
rm -rf "$out" "$big" "$work/big.exe" "$work/p.exe"

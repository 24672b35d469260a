#!/usr/bin/env bash
# Decode of the loader's own build (i686, its size flags) under Wine against Debian's i686 zlib
# inflate, alternated in one process (bench/wine-decode/decode_pair.cpp), best of the rounds.
# Needs a Wine session (WINEPREFIX, DISPLAY; ./dev.sh bench makes one).
# usage: bench/wine-decode/run.sh
set -euo pipefail
source "$(dirname "$0")/../common.sh"
tool=$WIN32/bench/wine-decode/decode_pair.exe
maker=$NATIVE/bench/decode/press_decode
[ -x "$tool" ] || { echo "no $tool (libz-mingw-w64-dev missing?)" >&2; exit 2; }
need "$maker" jlha gzip wine
work=$BENCH_WORK/wine-decode
rm -rf "$work" && mkdir -p "$work"
win() { echo "Z:$(realpath "$1" | tr / '\\')"; }
text=$(payload)/copyrigh.txt

for file in /usr/lib/i386-linux-gnu/wine/i386-windows/shell32.dll "$text"; do
    name=$(basename "$file")
    set -- $(decode_inputs "$file" "$work")
    size=$2
    read -r press zlib < <(wine "$tool" "$(win "$work/$name.rec")" "$size" "$(win "$work/$name.gz")" \
        "$(win "$work")\\press.out" "$(win "$work")\\zlib.out" "${ROUNDS:-7}" | tr -d '\r')
    cmp "$work/press.out" "$file"
    cmp "$work/zlib.out" "$file"
    table_row wine "press / zlib inflate (i686), $name" "$(ms "$press")" "$(ms "$zlib")" \
        "$(ratio "$press" "$zlib")" "goal <= 1.00"
    rm -f "$work"/*.out
done

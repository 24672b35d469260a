#!/usr/bin/env bash
# Whole-setup benchmark under Wine: an Ostrel setup executable against an NSIS installer of the
# same files (about 35 MB of Wine's own Windows DLLs), in the same run. Prints the loader and
# stub sizes, the setup sizes and the extraction times with their ratios.
# Needs both builds (./dev.sh build), makensis, hyperfine, and WINEPREFIX/DISPLAY (a Wine
# session; ./dev.sh demo or test makes one, or export your own).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
WORK=${BENCH_DIR:-/tmp/ostrel-bench-setup}
DLLS=/usr/lib/i386-linux-gnu/wine/i386-windows
rm -rf "$WORK"
mkdir -p "$WORK/payload" "$WORK/temp-ostrel" "$WORK/nsis-lzma" "$WORK/nsis-zlib"
for dll in shell32.dll msxml3.dll user32.dll comctl32.dll; do cp "$DLLS/$dll" "$WORK/payload/"; done
echo "payload: $(du -cb "$WORK"/payload/* | tail -1 | cut -f1) bytes in $(ls "$WORK/payload" | wc -l) files"

"$ROOT/build/native/ostrel-pack" create -q -o "$WORK/setup-ostrel.exe" \
    "$ROOT/build/win32/harness/engine_probe.exe=w32.exe" "$WORK"/payload/*
win() { echo "Z:$(realpath "$1" | tr / '\\')"; }
# NSIS takes its own temporary directory from TMP first, so its installers write to a fixed folder.
for compressor in lzma zlib; do
    solid=$([ $compressor = lzma ] && echo /SOLID || true)
    cat > "$WORK/setup-$compressor.nsi" <<NSI
OutFile "$WORK/setup-nsis-$compressor.exe"
SilentInstall silent
RequestExecutionLevel user
SetCompressor $solid $compressor
Section
  SetOutPath "$(win "$WORK/nsis-$compressor")"
  File "$WORK/payload/*.dll"
SectionEnd
NSI
    makensis -V1 "$WORK/setup-$compressor.nsi"
done

loader=$(stat -c %s "$ROOT/build/win32/ostrel.exe")
stub=$(stat -c %s /usr/share/nsis/Stubs/lzma_solid-x86-ansi)
echo "loader size: ostrel.exe $loader bytes; NSIS lzma_solid-x86-ansi stub $stub bytes;" \
     "ratio $(echo "scale=3; $loader / $stub" | bc)"
for setup in ostrel nsis-lzma nsis-zlib; do
    echo "setup-$setup.exe: $(stat -c %s "$WORK/setup-$setup.exe") bytes"
done
runner="$ROOT/build/win32/harness/box_runner.exe"
hyperfine --warmup 1 --runs 5 --export-json "$WORK/times.json" \
    -n ostrel "wine $runner --temp '$(win "$WORK/temp-ostrel")\\' -- '$(win "$WORK/setup-ostrel.exe")'" \
    -n nsis-lzma "wine $runner -- '$(win "$WORK/setup-nsis-lzma.exe")' /S" \
    -n nsis-zlib "wine $runner -- '$(win "$WORK/setup-nsis-zlib.exe")' /S"
for dll in "$WORK"/payload/*; do
    for out in temp-ostrel nsis-lzma nsis-zlib; do cmp "$dll" "$WORK/$out/$(basename "$dll")"; done
done
python3 - "$WORK/times.json" <<'PY'
import json, sys
runs = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
for peer in ("nsis-lzma", "nsis-zlib"):
    print(f"extraction under Wine: ostrel {runs['ostrel']:.3f} s, {peer} {runs[peer]:.3f} s, "
          f"ratio ostrel/{peer} {runs['ostrel'] / runs[peer]:.2f}")
PY

#!/usr/bin/env bash
# The demo: packs the sample installation into a setup executable with ostrel-pack, runs it under
# Wine as a user would, and shows what happened. Needs both builds, WINEPREFIX and DISPLAY
# (./dev.sh demo prepares all of them).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=build/demo
rm -rf "$OUT"
mkdir -p "$OUT/payload" "$OUT/temp"

echo "== packing the sample installation"
python3 examples/make_flash.py "$OUT/payload/flash.bmp"
build/native/ostrel-pack create -o "$OUT/setup.exe" \
    build/win32/examples/sample_engine.exe=w32.exe \
    "$OUT/payload/flash.bmp" \
    examples/payload/readme.txt \
    build/win32/examples/sample.dll
echo
build/native/ostrel-pack list "$OUT/setup.exe"
echo
build/native/ostrel-pack test "$OUT/setup.exe"

echo
echo "== running setup.exe under Wine (TEMP is $OUT/temp)"
temp_dir="Z:$(realpath "$OUT/temp" | tr / '\\')\\"
setup="Z:$(realpath "$OUT/setup.exe" | tr / '\\')"
result=$(wine build/win32/harness/box_runner.exe --temp "$temp_dir" -- "$setup" /lang=en demo | tr -d '\r')
echo "$result" | sed -n 's/^BOX\t\(.*\)\t\(.*\)/a message box: [\1] \2/p'
status=$(echo "$result" | sed -n 's/^EXIT\t//p')
echo "setup.exe exit status: ${status:-unknown}"

report="$OUT/temp/korvane-demo.txt"
for _ in $(seq 100); do [ -s "$report" ] && break; sleep 0.1; done
echo
echo "== files extracted into TEMP"
ls -l "$OUT/temp" | tail -n +2
echo
echo "== what the engine received (from its report)"
if [ -s "$report" ]; then cat "$report"; else echo "the engine did not run"; exit 1; fi
[ "${status:-1}" = 0 ]

#!/usr/bin/env bash
# The loader's size against the stubs that NSIS puts in front of its installers' data.
# usage: bench/size/run.sh
set -euo pipefail
source "$(dirname "$0")/../common.sh"
loader=$(stat -c %s "$WIN32/ostrel.exe")
for stub in zlib-x86-ansi zlib_solid-x86-ansi lzma_solid-x86-ansi; do
    size=$(stat -c %s "/usr/share/nsis/Stubs/$stub")
    table_row size "ostrel.exe / NSIS $stub" "$loader B" "$size B" "$(ratio "$loader" "$size")"
done
table_row size "ostrel.exe / 40,960 bytes" "$loader B" "40960 B" "$(ratio "$loader" 40960)" "goal <= 1.00"

#!/usr/bin/env bash
# The loader's size against the stubs that NSIS puts in front of its installers' data, and what
# its sections hold (each is padded to the 512-byte file alignment).
# usage: bench/size/run.sh
set -euo pipefail
source "$(dirname "$0")/../common.sh"
loader=$(stat -c %s "$WIN32/ostrel.exe")
for stub in zlib-x86-ansi zlib_solid-x86-ansi lzma_solid-x86-ansi; do
    size=$(stat -c %s "/usr/share/nsis/Stubs/$stub")
    table_row size "ostrel.exe / NSIS $stub" "$loader B" "$size B" "$(ratio "$loader" "$size")"
done
table_row size "ostrel.exe / 38,912 bytes" "$loader B" "38912 B" "$(ratio "$loader" 38912)" "goal <= 1.00"
python3 - "$WIN32/ostrel.exe" <<'PY'
import struct, sys
image = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", image, 0x3C)[0]
count, optional = struct.unpack_from("<H", image, pe + 6)[0], struct.unpack_from("<H", image, pe + 20)[0]
table = pe + 24 + optional
parts = []
for i in range(count):
    name, virtual, _, raw, offset = struct.unpack_from("<8sIIII", image, table + 40 * i)
    if i == 0:
        parts.append(f"headers {offset}")
    name = name.rstrip(b"\0").decode()
    parts.append(f"{name} {virtual}" + (f"/{raw}" if raw else " (not in the file)"))
print("  sections (used/in the file):", ", ".join(parts))
PY

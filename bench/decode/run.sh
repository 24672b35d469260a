#!/bin/sh
# Decode throughput of one record, file to file: the press engine against lhasa (lhasa xq of
# jlha's archive) and gzip -dc of the same file, timed by hyperfine in one run, with ratios and
# peak memory. Usage: bench/decode/run.sh [FILE] [NATIVE_BUILD_DIR]
set -eu
file=${1:-/usr/lib/i386-linux-gnu/wine/i386-windows/shell32.dll}
build=${2:-$(cd "$(dirname "$0")/../.." && pwd)/build/native}
tool=$build/bench/decode/press_decode
work=$(mktemp -d /tmp/press-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

name=$(basename "$file")
cp "$file" "$work/$name"
(cd "$work" && jlha co5q "$name.lzh" "$name")
gzip -9 -c "$file" > "$work/$name.gz"
set -- $("$tool" --make-record "$work/$name.lzh" "$work/$name.rec")
record_bytes=$1
size=$2
mkdir -p "$work/lha"
echo "file: $file ($size bytes); press record $record_bytes bytes, gzip $(stat -c %s "$work/$name.gz") bytes"

hyperfine --warmup 2 --runs 15 --export-json "$work/times.json" \
    -n press "$tool $work/$name.rec $work/press.out $size" \
    -n lhasa "lhasa xqfw=$work/lha $work/$name.lzh" \
    -n gzip "gzip -dc $work/$name.gz > $work/gzip.out"
cmp "$work/press.out" "$file"
cmp "$work/lha/$name" "$file"

python3 - "$work/times.json" "$size" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
runs = {r["command"]: r["mean"] for r in results}
cpu = {r["command"]: r["user"] + r["system"] for r in results}
size = int(sys.argv[2])
for name, mean in runs.items():
    print(f"{name:6s} {mean * 1000:8.1f} ms  {size / mean / 1e6:7.1f} MB/s")
print(f"press throughput vs lhasa:   {runs['lhasa'] / runs['press']:.2f}x (goal >= 3)")
print(f"press time vs gzip -d:       {runs['press'] / runs['gzip']:.2f}x (goal <= 2)")
# CPU time shows the work each takes, apart from waiting on the disk.
print(f"CPU time: lhasa / press {cpu['lhasa'] / cpu['press']:.2f}x, press / gzip {cpu['press'] / cpu['gzip']:.2f}x")
PY

echo "peak memory:"
"$tool" --memory "$work/$name.rec" "$work/press.out" "$size"
for command in "$tool $work/$name.rec $work/press.out $size" \
    "lhasa xqfw=$work/lha $work/$name.lzh" "gzip -dc $work/$name.gz"; do
    /usr/bin/time -f "  max RSS %M KB: %C" sh -c "exec $command > /dev/null"
done

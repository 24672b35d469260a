# Shared by the bench/AREA/run.sh scripts (sourced): where the builds and the work folder are, the
# payload, and one way to add a row to the table that ./dev.sh bench prints.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
NATIVE=${OSTREL_NATIVE_BUILD:-$ROOT/build/native}
WIN32=${OSTREL_WIN32_BUILD:-$ROOT/build/win32}
BENCH_WORK=${BENCH_WORK:-/tmp/ostrel-bench}
BENCH_TABLE=${BENCH_TABLE:-/dev/null}
mkdir -p "$BENCH_WORK"

payload() { bash "$ROOT/bench/payload.sh" "$BENCH_WORK"; }

need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || [ -x "$tool" ] || { echo "missing $tool" >&2; exit 2; }
    done
}

# table_row AREA WHAT OURS PEER RATIO [GOAL]: one line of the summary (tab-separated).
table_row() {
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "${6:-}" >> "$BENCH_TABLE"
    printf '  %-10s %-40s %12s %12s %8s %s\n' "$1" "$2" "$3" "$4" "$5" "${6:-}"
}

# Paired runs of whole commands with hyperfine, exported as JSON; the means by name come back
# through hyperfine_means.
hyperfine_means() { # JSON -> "name mean_seconds" lines
    python3 -c 'import json,sys
for r in json.load(open(sys.argv[1]))["results"]: print(r["command"].replace(" ", "_"), r["mean"])' "$1"
}

# decode_inputs FILE WORK: FILE copied into WORK with jlha's lh5 archive of it, its gzip -9 stream
# and the press record of that archive (NAME, NAME.lzh, NAME.gz, NAME.rec); prints the record's
# size and FILE's.
decode_inputs() {
    local name
    name=$(basename "$1")
    cp "$1" "$2/$name"
    (cd "$2" && jlha co5q "$name.lzh" "$name" >/dev/null)
    gzip -9 -c "$1" > "$2/$name.gz"
    "$NATIVE/bench/decode/press_decode" --make-record "$2/$name.lzh" "$2/$name.rec"
}

ratio() { python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.2f}')" "$1" "$2"; }
ms() { python3 -c "import sys; print(f'{float(sys.argv[1]) * 1000:.0f} ms')" "$1"; }

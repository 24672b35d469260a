#!/usr/bin/env bash
# Whole setups under Wine, as a user starts them, in paired hyperfine runs: an Ostrel setup of the
# 78-file payload (and the test engine as w32.exe, which it starts) against solid zlib and solid
# LZMA NSIS installers of the same files; the fixed cost, a setup of the engine alone against an
# NSIS installer of that one file; and 1,000 files of 4 KB (the payload cut up), where the
# per-file costs rule. Every run extracts into an emptied folder, and the files are compared
# afterwards. In the same paired runs: file_costs.exe writing the same files with the loader's
# calls, with and without the flush (the difference is the flushes' cost), and the 1,000-file
# setup over its own last files (the difference is what making 1,000 new files costs: Wine's
# search of the folder for each new name, the file system's creation). Rows are medians.
# file_costs.exe then times create+write+close and the CRC-16 that checks each file on its own
# clock. Needs a Wine session (WINEPREFIX, DISPLAY; ./dev.sh bench makes one).
# usage: bench/setup/run.sh
set -euo pipefail
source "$(dirname "$0")/../common.sh"
pack=$NATIVE/ostrel-pack
runner=$WIN32/harness/box_runner.exe
engine=$WIN32/harness/engine_probe.exe
costs=$WIN32/bench/setup/file_costs.exe
need "$pack" "$runner" "$engine" "$costs" makensis hyperfine wine
work=$BENCH_WORK/setup
rm -rf "$work" && mkdir -p "$work"
payload=$(payload)
win() { echo "Z:$(realpath "$1" | tr / '\\')"; }
files=$(cd "$payload" && ls | sort | tr "\n" " ")

# nsis NAME COMPRESSOR FILES...: a silent solid NSIS installer that writes to $work/out-NAME.
nsis() {
    local name=$1 compressor=$2
    shift 2
    mkdir -p "$work/out-$name"
    {
        echo "OutFile \"$work/$name.exe\""
        echo "SilentInstall silent"
        echo "RequestExecutionLevel user"
        echo "SetCompressor /SOLID $compressor"
        echo "Section"
        echo "  SetOutPath \"$(win "$work/out-$name")\""
        for f in "$@"; do echo "  File \"$f\""; done
        echo "SectionEnd"
    } > "$work/$name.nsi"
    makensis -V1 "$work/$name.nsi"
}

# The first 4 MB of the payload, in 1,000 files of 4 KB.
small=$work/small
mkdir -p "$small"
{ cat "$payload"/* || true; } | head -c $((1000 * 4096)) | (cd "$small" && split -b 4096 -a 3 -d - s && \
    for f in s*; do mv "$f" "$f.bin"; done)
small_files=$(cd "$small" && ls | sort | tr "\n" " ")

(cd "$payload" && "$pack" create -q -o "$work/ostrel.exe" --loader "$WIN32/ostrel.exe" \
    "$engine=w32.exe" $files 2>/dev/null)
"$pack" create -q -o "$work/ostrel1.exe" --loader "$WIN32/ostrel.exe" "$engine=w32.exe"
(cd "$small" && "$pack" create -q -o "$work/ostrel1000.exe" --loader "$WIN32/ostrel.exe" \
    "$engine=w32.exe" $small_files 2>/dev/null)
mkdir -p "$work/out-ostrel" "$work/out-ostrel1" "$work/out-ostrel1000"
args=()
for f in $files; do args+=("$payload/$f"); done
nsis zlib zlib "${args[@]}"
nsis lzma lzma "${args[@]}"
nsis zlib1 zlib "$engine"
small_args=()
for f in $small_files; do small_args+=("$small/$f"); done
nsis zlib1000 zlib "${small_args[@]}"
echo "setup: ostrel $(stat -c %s "$work/ostrel.exe"), NSIS zlib $(stat -c %s "$work/zlib.exe"), NSIS lzma $(stat -c %s "$work/lzma.exe") bytes"

run_ostrel() { echo "wine $runner --temp '$(win "$work/out-$1")\\' -- '$(win "$work/$1.exe")'"; }
run_nsis() { echo "wine $runner -- '$(win "$work/$1.exe")' /S"; }
# The engine that a setup started may still be writing its report there: then try again.
clean() { echo "{ rm -rf $work/out-$1 || { sleep 1 && rm -rf $work/out-$1; }; } && mkdir -p $work/out-$1"; }
# file_costs.exe writing COUNT files of SIZE bytes with the loader's calls, flushed or not (FLUSH),
# into out-NAME: the difference of the two is what the flushes cost in the same run.
run_costs() { echo "wine $costs write '$(win "$work/out-$1")' $2 $3 $4"; }
payload_bytes=$(du -cb "$payload"/* | tail -1 | cut -f1)
mean_size=$((payload_bytes / 78))
# ostrel1000-again extracts over the files of its own last run: Wine then finds each name at its
# first look, where a new name costs a case-blind search of the whole folder, and the file system
# rewrites blocks it has instead of making and allocating a file.
mkdir -p "$work/out-again"
hyperfine -S bash --warmup 1 --runs "${RUNS:-10}" --export-json "$work/times.json" --style none \
    --prepare "$(clean ostrel)" --prepare "$(clean zlib)" --prepare "$(clean lzma)" \
    --prepare "$(clean ostrel1)" --prepare "$(clean zlib1)" \
    --prepare "$(clean ostrel1000)" --prepare "$(clean zlib1000)" --prepare ":" \
    --prepare "$(clean plain1000)" --prepare "$(clean flush1000)" \
    --prepare "$(clean plain78)" --prepare "$(clean flush78)" \
    -n ostrel "$(run_ostrel ostrel)" -n nsis-zlib "$(run_nsis zlib)" -n nsis-lzma "$(run_nsis lzma)" \
    -n ostrel1 "$(run_ostrel ostrel1)" -n nsis-zlib1 "$(run_nsis zlib1)" \
    -n ostrel1000 "$(run_ostrel ostrel1000)" -n nsis-zlib1000 "$(run_nsis zlib1000)" \
    -n ostrel1000-again "wine $runner --temp '$(win "$work/out-again")\\' -- '$(win "$work/ostrel1000.exe")'" \
    -n plain1000 "$(run_costs plain1000 1000 4096 0)" -n flush1000 "$(run_costs flush1000 1000 4096 1)" \
    -n plain78 "$(run_costs plain78 78 $mean_size 0)" -n flush78 "$(run_costs flush78 78 $mean_size 1)" \
    >/dev/null
# The last run of each left its files: check them all.
for f in $files; do
    for out in ostrel zlib lzma; do cmp "$payload/$f" "$work/out-$out/$f"; done
done
cmp "$engine" "$work/out-ostrel1/KORVEXEC.EXE"
for f in $small_files; do
    for out in ostrel1000 zlib1000 again; do cmp "$small/$f" "$work/out-$out/$f"; done
done
cmp "$engine" "$work/out-zlib1/engine_probe.exe"
# Medians of the runs, by name (the means swing with a single slow run on a busy machine).
declare -A median=()
while read -r who seconds; do median[$who]=$seconds; done < <(python3 -c 'import json, sys
for r in json.load(open(sys.argv[1]))["results"]: print(r["command"], r["median"])' "$work/times.json")
minus() { python3 -c "import sys; print(float(sys.argv[1]) - float(sys.argv[2]))" "$1" "$2"; }
table_row setup "78 files, ostrel / NSIS solid zlib" "$(ms "${median[ostrel]}")" \
    "$(ms "${median[nsis-zlib]}")" "$(ratio "${median[ostrel]}" "${median[nsis-zlib]}")" "goal <= 0.55"
table_row setup "78 files, ostrel / NSIS solid LZMA" "$(ms "${median[ostrel]}")" \
    "$(ms "${median[nsis-lzma]}")" "$(ratio "${median[ostrel]}" "${median[nsis-lzma]}")"
table_row setup "one file, ostrel / NSIS zlib" "$(ms "${median[ostrel1]}")" \
    "$(ms "${median[nsis-zlib1]}")" "$(ratio "${median[ostrel1]}" "${median[nsis-zlib1]}")" "goal <= 0.80"
table_row setup "1000 files of 4 KB, ostrel / NSIS zlib" "$(ms "${median[ostrel1000]}")" \
    "$(ms "${median[nsis-zlib1000]}")" "$(ratio "${median[ostrel1000]}" "${median[nsis-zlib1000]}")"

# The breakdown, from commands paired in the same run. NSIS flushes nothing.
# flush_rows FLUSHED_LABEL LABEL PEER_LABEL OSTREL PEER FLUSHED PLAIN: what the flushes cost
# (file_costs.exe with and without them), against the setup, and the setup less them against
# NSIS; the last four are names of medians.
flush_rows() {
    local ours=${median[$4]} peer=${median[$5]} flush without
    flush=$(minus "${median[$6]}" "${median[$7]}")
    without=$(minus "$ours" "$flush")
    table_row setup "$1, the flush / ostrel" "$(ms "$flush")" "$(ms "$ours")" "$(ratio "$flush" "$ours")"
    table_row setup "$2, ostrel less flush / $3" "$(ms "$without")" "$(ms "$peer")" \
        "$(ratio "$without" "$peer")"
}
flush_rows "78 files of their mean size" "78 files" "NSIS solid zlib" ostrel nsis-zlib flush78 plain78
flush_rows "1000 files of 4 KB" "1000 files of 4 KB" NSIS ostrel1000 nsis-zlib1000 flush1000 plain1000
lookup=$(minus "${median[ostrel1000]}" "${median[ostrel1000-again]}")
table_row setup "1000 files of 4 KB, new files less the same again / ostrel" "$(ms "$lookup")" \
    "$(ms "${median[ostrel1000]}")" "$(ratio "$lookup" "${median[ostrel1000]}")"
# file_costs.exe's own clock, without its process start: create, write and close alone.
median_of_runs() {
    local i
    for i in 1 2 3 4 5; do wine "$costs" "$@"; done | tr -d '\r' | python3 -c 'import sys, statistics
rows = [list(map(float, line.split())) for line in sys.stdin if line.strip()]
print(" ".join(f"{statistics.median(column) / 1000:.6f}" for column in zip(*rows)))'
}
rm -rf "$work/costs" && mkdir -p "$work/costs"
read -r plain _ < <(median_of_runs files "$(win "$work/costs")" 1000 4096)
table_row setup "1000 files of 4 KB, create+write+close / ostrel" "$(ms "$plain")" \
    "$(ms "${median[ostrel1000]}")" "$(ratio "$plain" "${median[ostrel1000]}")"
read -r crc _ < <(median_of_runs crc "$payload_bytes")
table_row setup "CRC-16 of the 78 files / their setup" "$(ms "$crc")" "$(ms "${median[ostrel]}")" \
    "$(ratio "$crc" "${median[ostrel]}")"

# Setup sizes: records with the window carried from record to record (the default) and each
# record on its own (--independent-records, the form before), against a solid zlib NSIS
# installer of the same files (the engine included in both, as the loader needs one).
setup_sizes() { # SLUG LABEL FOLDER
    local slug=$1 label=$2 folder=$3 names f
    names=$(cd "$folder" && ls | sort | tr "\n" " ")
    local list=("$engine")
    for f in $names; do list+=("$folder/$f"); done
    nsis "size-$slug" zlib "${list[@]}"
    for form in carried independent; do
        local option=
        [ $form = independent ] && option=--independent-records
        (cd "$folder" && "$pack" create -q $option -o "$work/$form-$slug.exe" \
            --loader "$WIN32/ostrel.exe" "$engine=w32.exe" $names 2>/dev/null)
        "$pack" test -q "$work/$form-$slug.exe" 2>/dev/null
        local ours peer
        ours=$(stat -c %s "$work/$form-$slug.exe")
        peer=$(stat -c %s "$work/size-$slug.exe")
        table_row setup "$label size, $form / NSIS solid zlib" "$ours" "$peer" \
            "$(python3 -c "print(f'{$ours / $peer:.3f}')")"
    done
}
setup_sizes files78 "78 files" "$payload"
setup_sizes text519 "519 texts" "$(bash "$ROOT/bench/payload.sh" "$BENCH_WORK" text519)"
setup_sizes man1000 "1,000 man pages" "$(bash "$ROOT/bench/payload.sh" "$BENCH_WORK" man1000)"

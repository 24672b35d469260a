#!/usr/bin/env bash
# Whole setups under Wine, as a user starts them, in paired hyperfine runs: an Ostrel setup of the
# 78-file payload (and the test engine as w32.exe, which it starts) against solid zlib and solid
# LZMA NSIS installers of the same files; then the fixed cost, a setup of the engine alone against
# an NSIS installer of that one file. Every run extracts into an emptied folder, and the files are
# compared afterwards. Needs a Wine session (WINEPREFIX, DISPLAY; ./dev.sh bench makes one).
# usage: bench/setup/run.sh
set -euo pipefail
source "$(dirname "$0")/../common.sh"
pack=$NATIVE/ostrel-pack
runner=$WIN32/harness/box_runner.exe
engine=$WIN32/harness/engine_probe.exe
need "$pack" "$runner" "$engine" makensis hyperfine wine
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

(cd "$payload" && "$pack" create -q -o "$work/ostrel.exe" --loader "$WIN32/ostrel.exe" \
    "$engine=w32.exe" $files 2>/dev/null)
"$pack" create -q -o "$work/ostrel1.exe" --loader "$WIN32/ostrel.exe" "$engine=w32.exe"
mkdir -p "$work/out-ostrel" "$work/out-ostrel1"
args=()
for f in $files; do args+=("$payload/$f"); done
nsis zlib zlib "${args[@]}"
nsis lzma lzma "${args[@]}"
nsis zlib1 zlib "$engine"
echo "setup: ostrel $(stat -c %s "$work/ostrel.exe"), NSIS zlib $(stat -c %s "$work/zlib.exe"), NSIS lzma $(stat -c %s "$work/lzma.exe") bytes"

run_ostrel() { echo "wine $runner --temp '$(win "$work/out-$1")\\' -- '$(win "$work/$1.exe")'"; }
run_nsis() { echo "wine $runner -- '$(win "$work/$1.exe")' /S"; }
# The engine that a setup started may still be writing its report there: then try again.
clean() { echo "{ rm -rf $work/out-$1 || { sleep 1 && rm -rf $work/out-$1; }; } && mkdir -p $work/out-$1"; }
hyperfine -S bash --warmup 1 --runs "${RUNS:-10}" --export-json "$work/times.json" --style none \
    --prepare "$(clean ostrel)" --prepare "$(clean zlib)" --prepare "$(clean lzma)" \
    --prepare "$(clean ostrel1)" --prepare "$(clean zlib1)" \
    -n ostrel "$(run_ostrel ostrel)" -n nsis-zlib "$(run_nsis zlib)" -n nsis-lzma "$(run_nsis lzma)" \
    -n ostrel1 "$(run_ostrel ostrel1)" -n nsis-zlib1 "$(run_nsis zlib1)" >/dev/null
# The last run of each left its files: check them all.
for f in $files; do
    for out in ostrel zlib lzma; do cmp "$payload/$f" "$work/out-$out/$f"; done
done
cmp "$engine" "$work/out-ostrel1/KORVEXEC.EXE"
cmp "$engine" "$work/out-zlib1/engine_probe.exe"
declare -A mean=()
while read -r who seconds; do mean[$who]=$seconds; done < <(hyperfine_means "$work/times.json")
table_row setup "78 files, ostrel / NSIS solid zlib" "$(ms "${mean[ostrel]}")" \
    "$(ms "${mean[nsis-zlib]}")" "$(ratio "${mean[ostrel]}" "${mean[nsis-zlib]}")" "goal <= 0.60"
table_row setup "78 files, ostrel / NSIS solid LZMA" "$(ms "${mean[ostrel]}")" \
    "$(ms "${mean[nsis-lzma]}")" "$(ratio "${mean[ostrel]}" "${mean[nsis-lzma]}")"
table_row setup "one file, ostrel / NSIS zlib" "$(ms "${mean[ostrel1]}")" \
    "$(ms "${mean[nsis-zlib1]}")" "$(ratio "${mean[ostrel1]}" "${mean[nsis-zlib1]}")" "goal <= 1.00"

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

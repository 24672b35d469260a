#!/usr/bin/env bash
# Compression of the payload file by file (as a setup stores its records): the total packed size
# and the time of each press level against jlha's lh5, gzip -9 and xz -9, in paired hyperfine runs.
# usage: bench/compress/run.sh
set -euo pipefail
source "$(dirname "$0")/../common.sh"
tool=$NATIVE/bench/compress/press-archive
pack=$NATIVE/ostrel-pack
engine=$WIN32/harness/engine_probe.exe
need "$tool" "$pack" "$engine" jlha lhasa gzip xz hyperfine
work=$BENCH_WORK/compress
rm -rf "$work" && mkdir -p "$work"
cd "$(payload)"
files=$(ls | sort | tr "\n" " ")
bytes=$(cat $files | wc -c)

# One timed run of each makes the archives whose sizes are compared.
mkdir -p "$work/gzip" "$work/xz"
each() { echo "for f in $files; do $1; done"; }
# A whole setup of the payload (and an engine, which every setup needs), with the default jobs.
create() {
    echo "$pack create -q --level $1 -o $work/create-$1.exe --loader $WIN32/ostrel.exe" \
        "$engine=w32.exe $files 2>/dev/null"
}
hyperfine -S bash --runs "${RUNS:-1}" --export-json "$work/times.json" --style none \
    -n fast "$tool -l fast -o $work/fast.lzh $files" \
    -n normal "$tool -l normal -o $work/normal.lzh $files" \
    -n best "$tool -l best -o $work/best.lzh $files" \
    -n create-normal "$(create normal)" -n create-best "$(create best)" \
    -n jlha "rm -f $work/jlha.lzh && jlha co5q $work/jlha.lzh $files" \
    -n gzip "$(each "gzip -9 -c \$f > $work/gzip/\$f.gz")" \
    -n xz "$(each "xz -9 -c \$f > $work/xz/\$f.xz")" >/dev/null
declare -A packed=()
for level in fast normal best jlha; do
    lhasa tq "$work/$level.lzh" || { echo "lhasa rejects the $level archive" >&2; exit 1; }
    packed[$level]=$(lhasa v "$work/$level.lzh" | awk '/^ Total/ {print $4}')
done
packed[gzip]=$(cat "$work"/gzip/* | wc -c)
packed[xz]=$(cat "$work"/xz/* | wc -c)
echo "compress: $(echo $files | wc -w) files, $bytes bytes; packed: fast ${packed[fast]}, normal ${packed[normal]}, best ${packed[best]}, jlha ${packed[jlha]}, gzip -9 ${packed[gzip]}, xz -9 ${packed[xz]}"
declare -A mean=()
while read -r who seconds; do mean[$who]=$seconds; done < <(hyperfine_means "$work/times.json")
table_row compress "time create normal / jlha" "$(ms "${mean[create-normal]}")" \
    "$(ms "${mean[jlha]}")" "$(ratio "${mean[create-normal]}" "${mean[jlha]}")" "goal <= 0.60"
table_row compress "time create best / jlha" "$(ms "${mean[create-best]}")" \
    "$(ms "${mean[jlha]}")" "$(ratio "${mean[create-best]}" "${mean[jlha]}")" "goal <= 1.00"
for level in fast normal best; do
    for peer in jlha gzip xz; do
        table_row compress "size $level / $peer" "${packed[$level]}" "${packed[$peer]}" \
            "$(python3 -c "print(f'{${packed[$level]} / ${packed[$peer]}:.3f}')")"
    done
    for peer in jlha gzip xz; do
        table_row compress "time $level / $peer" "$(ms "${mean[$level]}")" "$(ms "${mean[$peer]}")" \
            "$(ratio "${mean[$level]}" "${mean[$peer]}")"
    done
done

# Many small files, where each record starting from an empty window costs most: the records'
# data (check bytes included) with the window carried from record to record, and each record
# alone, against jlha's single lh5 stream over the files' concatenation, the format's limit for
# a run of records.
for kind in small1000 man1000; do
    cd "$(bash "$ROOT/bench/payload.sh" "$BENCH_WORK" $kind)"
    files=$(ls | sort | tr "\n" " ")
    cat $files > "$work/$kind.all"
    (cd "$work" && rm -f "$kind-jlha.lzh" && jlha co5q "$kind-jlha.lzh" "$kind.all")
    stream=$(lhasa v "$work/$kind-jlha.lzh" | awk '/^ Total/ {print $4}')
    for level in normal best; do
        carried=$("$tool" -l "$level" -c -o "$work/$kind-$level-c.lzh" $files | cut -d' ' -f3)
        alone=$("$tool" -l "$level" -o "$work/$kind-$level.lzh" $files | cut -d' ' -f3)
        goal=
        [ "$kind" = small1000 ] && [ "$level" = best ] && goal="goal <= 0.97"
        table_row compress "$kind $level carried / jlha one stream" "$carried" "$stream" \
            "$(python3 -c "print(f'{$carried / $stream:.3f}')")" "$goal"
        table_row compress "$kind $level alone / jlha one stream" "$alone" "$stream" \
            "$(python3 -c "print(f'{$alone / $stream:.3f}')")"
    done
done

#!/usr/bin/env bash
# Builds the payloads that the benchmarks use, each once per work folder, and prints its folder.
# The default, installer-like one: 72 of Wine's Windows DLLs (50 KB to 2 MB, in name order), two
# text files and four bitmaps, 78 files of about 35 MB. The text ones, for setups of many files:
#   text519   the first 519 distinct Debian changelogs of /usr/share/doc, in path order,
#             uncompressed (about 9 MB; distinct, as NSIS stores identical files once)
#   small1000 the first 1,000 headers of /usr/include of 2 to 8 KB, in path order
#   man1000   the first 1,000 manual pages of /usr/share/man/man1, in name order, uncompressed
# All under 8.3 names so that a setup can carry them.
# usage: bench/payload.sh WORK_DIR [text519|small1000|man1000]
set -euo pipefail
work=$1
kind=${2:-}

# text_payload NAME PREFIX EXTENSION: copies the files named on standard input, numbered.
text_payload() {
    local folder=$work/$1 n=0 f
    [ -f "$folder.done" ] && { echo "$folder"; return; }
    rm -rf "$folder" && mkdir -p "$folder"
    while read -r f; do
        n=$((n + 1))
        case $f in
        *.gz) gzip -dc "$f" > "$folder/$(printf "$2%04d.$3" $n)" ;;
        *) cp "$f" "$folder/$(printf "$2%04d.$3" $n)" ;;
        esac
    done
    touch "$folder.done"
    echo "$folder"
}
case $kind in
text519)
    find /usr/share/doc -name changelog.Debian.gz -type f | LC_ALL=C sort | xargs md5sum |
        awk '!seen[$1]++ && n++ < 519 {print $2}' | text_payload text519 c txt
    exit ;;
small1000)
    find /usr/include -name '*.h' -type f -size -9k | LC_ALL=C sort | while read -r f; do
        size=$(stat -c %s "$f")
        if [ "$size" -ge 2048 ] && [ "$size" -le 8192 ]; then echo "$f"; fi
    done | awk 'NR <= 1000' | text_payload small1000 h txt
    exit ;;
man1000)
    find /usr/share/man/man1 -name '*.gz' -type f | LC_ALL=C sort | awk 'NR <= 1000' |
        text_payload man1000 m 1
    exit ;;
'') ;;
*) echo "unknown payload $kind" >&2; exit 2 ;;
esac

payload=$work/payload
dlls=/usr/lib/i386-linux-gnu/wine/i386-windows
if [ ! -f "$work/payload.done" ]; then
    rm -rf "$payload"
    mkdir -p "$payload"
    n=0
    for f in $(ls "$dlls" | sort); do
        size=$(stat -c %s "$dlls/$f")
        if [ "$size" -ge 50000 ] && [ "$size" -le 2000000 ]; then
            n=$((n + 1))
            cp "$dlls/$f" "$payload/$(printf 'lib%04d.dll' $n)"
            [ $n -eq 72 ] && break
        fi
    done
    cat /usr/share/common-licenses/* > "$payload/licenses.txt"
    { find /usr/share/doc -name copyright | sort | xargs cat | head -c 3000000; } \
        > "$payload/copyrigh.txt" 2>/dev/null || true
    convert -size 800x600 -seed 7 plasma:fractal BMP3:"$payload/plasma.bmp"
    convert -size 1024x768 gradient:navy-gold -rotate 90 BMP3:"$payload/gradient.bmp"
    convert -size 640x480 -seed 3 plasma:fractal -colors 256 -type Palette BMP3:"$payload/splash8.bmp"
    convert -size 640x480 xc:white -fill navy -draw "rectangle 40,40 600,200" \
        -fill red -draw "circle 320,340 320,440" BMP3:"$payload/flash.bmp"
    touch "$work/payload.done"
fi
echo "$payload"

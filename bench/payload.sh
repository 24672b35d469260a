#!/usr/bin/env bash
# Builds the installer-like payload that every benchmark uses, once per work folder: 72 of Wine's
# Windows DLLs (50 KB to 2 MB, in name order), two text files and four bitmaps, 78 files of about
# 35 MB, all under 8.3 names so that a setup can carry them. Prints the payload's folder.
# usage: bench/payload.sh WORK_DIR
set -euo pipefail
work=$1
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

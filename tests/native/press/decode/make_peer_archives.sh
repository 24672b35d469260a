#!/bin/sh
# Makes the peer archives that the press tests decode: each file of the kinds installers carry,
# compressed by jlha with lh5, beside a copy of the original; the names go to members.txt.
# Usage: make_peer_archives.sh OUTDIR
set -eu
out=$1
mkdir -p "$out"
cd "$out"
rm -f members.txt ./*.lzh
dlls=/usr/lib/i386-linux-gnu/wine/i386-windows
# The Wine binaries come with wine32 on every machine that runs the tests; the texts are
# taken where their packages are there.
for source in "$dlls/winmm.dll" "$dlls/cmd.exe" "$dlls/combase.dll" "$dlls/advapi32.dll" \
    "$dlls/avifil32.dll" \
    /usr/share/vim/vim90/doc/version8.txt /usr/share/mime/packages/freedesktop.org.xml \
    /usr/share/nsis/Contrib/Graphics/Wizard/nsis3-metro.bmp \
    /usr/share/nsis/Contrib/Graphics/Wizard/orange.bmp; do
    if [ -f "$source" ]; then cp "$source" .; echo "$(basename "$source")" >> members.txt; fi
done
: > empty.bin
yes "All work and no play makes Jack a dull installer." | head -c 1500000 > repetitive.txt
head -c 300000 /dev/zero > zeros.bin
printf '%s\n' empty.bin repetitive.txt zeros.bin >> members.txt
# jlha takes about a third of a second per megabyte: compress them side by side.
while read -r name; do
    jlha co5q "$name.lzh" "$name" &
done < members.txt
wait

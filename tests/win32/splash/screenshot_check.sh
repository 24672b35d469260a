#!/bin/sh
# Shows a test splash under Wine, takes a screenshot of the X screen with ImageMagick and checks
# the colours of the image's four quadrants at the centred position, and black just outside it.
#   screenshot_check.sh SPLASH_HOLD_EXE WORK_DIR BITS
set -eu
hold=$1
dir=$2
bits=$3
rm -rf "$dir"
mkdir -p "$dir"
wine "$hold" write "$(winepath -w "$dir/flash.bmp")" "$bits"
wine "$hold" show "$(winepath -w "$dir/flash.bmp")" "$(winepath -w "$dir/ready")" \
    "$(winepath -w "$dir/done")" &
shown=$!
tries=0
while [ ! -e "$dir/ready" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then echo "the splash never came up"; touch "$dir/done"; exit 1; fi
    sleep 0.1
done
import -window root "$dir/shot.png"
touch "$dir/done"
wait "$shown"

size=$(identify -format '%w %h' "$dir/shot.png")
screen_width=${size% *}
screen_height=${size#* }
left=$(((screen_width - 200) / 2))
top=$(((screen_height - 100) / 2))
status=0
check() { # x y expected-hex, x and y inside the image (or just outside it)
    got=$(convert "$dir/shot.png" -crop "1x1+$(($left + $1))+$(($top + $2))" -depth 8 txt:- |
          sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | tr a-f A-F)
    if [ "$got" != "$3" ]; then
        echo "pixel ($1,$2) of the image: $got, expected $3"
        status=1
    fi
}
check 50 25 FF0000
check 150 25 00FF00
check 50 75 0000FF
check 150 75 FFFF00
check 0 0 FF0000
check 199 99 FFFF00
check -1 0 000000
check 200 99 000000
check 0 100 000000
[ "$status" -eq 0 ] && echo "the splash shows at ($left,$top) on the screenshot"
exit "$status"

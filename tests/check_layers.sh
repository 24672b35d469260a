#!/usr/bin/env bash
# The layering rule, kept by a test: an include in a layer's folder names its own folder or a
# lower layer (platform < runtime < library < press, splash < loader < pack), and only files in a
# win32/ folder include <windows.h>. Prints every include that breaks the rule. The examples are
# Windows programs of the demo, not layers, and are not checked.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
    case "$1" in
    platform) echo 0 ;; runtime) echo 1 ;; library) echo 2 ;; press | splash) echo 3 ;;
    loader) echo 4 ;; pack) echo 5 ;; *) echo "" ;;
    esac
}

broken=0
while IFS= read -r file; do
    layer=${file%%/*}
    own=$(rank "$layer")
    [ -n "$own" ] || continue
    while IFS= read -r line; do
        target=${line#*\"}
        target=${target%%\"*}
        dependency=${target%%/*}
        other=$(rank "$dependency")
        if [ -n "$other" ] && [ "$dependency" != "$layer" ] && [ "$other" -ge "$own" ]; then
            echo "upward include: $file includes \"$target\""
            broken=1
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
done < <(git ls-files -- '*.cpp' '*.h')

while IFS= read -r file; do
    [ -n "$(rank "${file%%/*}")" ] || [ "${file%%/*}" = tests ] || continue
    case "/$file" in */win32/*) ;; *)
        echo "<windows.h> outside a win32/ folder: $file"
        broken=1
        ;;
    esac
done < <(git grep -lE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<windows\.h>' -- '*.cpp' '*.h' || true)

[ "$broken" -eq 0 ] && echo "layers: every include runs downward"
exit "$broken"

#!/usr/bin/env bash
# The layering rule, kept by a test: an include in a layer's folder names its own folder or a
# lower layer (platform < runtime < library < press, splash < loader < pack), and only files in a
# win32/ folder include <windows.h>. pack's sub-folders are layers of their own, in the order
# base < pe < setup < commands. A folder with a face is included from outside only through the
# headers of its face (tests, which look inside, excepted). Prints every include that breaks a
# rule. The examples are Windows programs of the demo, not layers, and are not checked.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
    case "$1" in
    platform) echo 0 ;; runtime) echo 1 ;; library) echo 2 ;; press | splash) echo 3 ;;
    loader) echo 4 ;; pack/base) echo 5 ;; pack/pe) echo 6 ;; pack/setup) echo 7 ;;
    pack/commands) echo 8 ;; *) echo "" ;;
    esac
}

# The headers that other folders may include, for the folders that keep the rest to themselves.
face() {
    case "$1" in
    press/decode) echo "control.h" ;;
    press/encode) echo "encode.h" ;;
    pack/pe) echo "pe_bytes.h pe_checksum.h pe_image.h manifest.h pe_resources.h" ;;
    *) echo "" ;;
    esac
}

# A path's layer: its top folder, or its top two for pack.
layer_of() {
    case "$1" in
    pack/*/*) local rest=${1#pack/}; echo "pack/${rest%%/*}" ;;
    *) echo "${1%%/*}" ;;
    esac
}

broken=0
while IFS= read -r file; do
    layer=$(layer_of "$file")
    own=$(rank "$layer")
    [ -n "$own" ] || continue
    while IFS= read -r line; do
        target=${line#*\"}
        target=${target%%\"*}
        dependency=$(layer_of "$target")
        other=$(rank "$dependency")
        if [ -n "$other" ] && [ "$dependency" != "$layer" ] && [ "$other" -ge "$own" ]; then
            echo "upward include: $file includes \"$target\""
            broken=1
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
done < <(git ls-files -- '*.cpp' '*.h')

while IFS= read -r file; do
    [ "${file%%/*}" != tests ] || continue
    while IFS= read -r line; do
        target=${line#*\"}
        target=${target%%\"*}
        folder=$(dirname "$target")
        headers=$(face "$folder")
        [ -n "$headers" ] && [ "$folder" != "$(dirname "$file")" ] || continue
        case " $headers " in *" $(basename "$target") "*) ;; *)
            echo "past the face of $folder/: $file includes \"$target\""
            broken=1
            ;;
        esac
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

[ "$broken" -eq 0 ] && echo "layers: every include runs downward and through a face"
exit "$broken"

#!/usr/bin/env bash
# Checks that the program's folders include one another in one direction only
# (README, "Layers"): every #include "..." of a file is resolved as the
# compiler does (next to the file first, then from the checkout's root), and
# the folder it lands in must be one the file's own folder may use.
#   simd/     nothing of ours but itself
#   engine/   simd/; of modules/ only what the registry creates the types
#             through (engine/ModuleRegistry.cpp); of updates/ only the
#             checker the processor holds (engine/PluginProcessor.cpp)
#   modules/  simd/, engine/
#   ui/, updates/  anything but plugin/
# Prints every include that breaks a rule and fails if there is one.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# The folders a file's folder may include, and the single files allowed more.
allowed() {
    case "$1" in
        simd)    echo "simd" ;;
        engine)  echo "simd engine" ;;
        modules) echo "simd engine modules" ;;
        ui|updates) echo "simd engine modules ui updates" ;;
    esac
}
exception() {
    case "$1 -> $2" in
        "engine/ModuleRegistry.cpp -> modules/ModuleTypes.h") return 0 ;;
        "engine/PluginProcessor.cpp -> updates/Checker.h") return 0 ;;
    esac
    return 1
}

status=0
while IFS= read -r file; do
    own="${file%%/*}"
    dir="$(dirname "$file")"
    while IFS= read -r included; do
        if [[ -f "$dir/$included" ]]; then
            target="$(realpath -m --relative-to="$root" "$dir/$included")"
        elif [[ -f "$included" ]]; then
            target="$included"
        else
            continue   # generated (BinaryData.h) or outside the checkout
        fi
        folder="${target%%/*}"
        case " $(allowed "$own") " in *" $folder "*) continue ;; esac
        [[ "$folder" == "$target" ]] && continue   # a file at the root
        exception "$file" "$target" && continue
        echo "$file includes $target: $own/ may not use $folder/"
        status=1
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find simd engine modules ui updates -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inl' \) | sort)

[[ $status -eq 0 ]] && echo "Every include points down the layers."
exit $status

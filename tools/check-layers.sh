#!/usr/bin/env bash
# Lists every include of a folder that its folder's layer may not see, and fails if there is one. The build
# refuses them too (each library's include root holds only what it links); this check also covers headers that
# no source of the library includes yet.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# folder: the folders its files may include, itself included.
declare -A allowed=(
    [platform/win]="platform/win"
    [platform/vst]="platform/vst"
    [platform/aax]="platform/aax"
    [framework/core]="framework/core"
    [framework/data]="framework/data framework/core platform/win"
    [framework/dsp]="framework/dsp framework/core platform/win"
    [framework/presets]="framework/presets framework/data framework/core platform/win"
    [plugin]="plugin framework/presets framework/dsp framework/data framework/core platform/vst platform/win"
    [aax]="aax plugin framework/presets framework/dsp framework/data framework/core platform/aax platform/vst
           platform/win"
)

bad=0
for folder in "${!allowed[@]}"; do
    [ -d "$folder" ] || continue
    while IFS= read -r line; do
        file=${line%%:*}
        target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$line")
        case "$target" in */*) ;; *) continue ;; esac
        ok=0
        for prefix in ${allowed[$folder]}; do
            case "$target" in "$prefix"/*) ok=1 ;; esac
        done
        # A subfolder of the folder is a layer of its own only when the table names it.
        if [ "$ok" -eq 1 ]; then
            for other in "${!allowed[@]}"; do
                if [ "$other" != "$folder" ] && [[ "$other" == "$folder"/* ]] && [[ "$target" == "$other"/* ]]; then
                    [[ " ${allowed[$folder]} " == *" $other "* ]] || ok=0
                fi
            done
        fi
        if [ "$ok" -eq 0 ]; then
            echo "layers: $file includes $target"
            bad=$((bad + 1))
        fi
    done < <(grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include "' "$folder" \
        | grep -v -E "^$folder/[^:]*/" | cat; \
        for sub in "$folder"/*/; do
            [ -d "$sub" ] || continue
            s=${sub%/}
            [ -n "${allowed[$s]+x}" ] && continue
            grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include "' "$s"
        done)
done
if [ "$bad" -ne 0 ]; then
    echo "layers: $bad include(s) of a higher layer"
    exit 1
fi
echo "layers: no include of a higher layer"

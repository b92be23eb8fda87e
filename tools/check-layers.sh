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
    [platform/win/gui]="platform/win/gui"
    [platform/vstgui]="platform/vstgui platform/win/gui"
    [skin]="skin platform/win/gui"
    [platform/vst]="platform/vst"
    [platform/aax]="platform/aax"
    [framework/core]="framework/core"
    [framework/data]="framework/data framework/core platform/win"
    [framework/dsp]="framework/dsp framework/core platform/win"
    [framework/dsp/library/shared]="framework/dsp/library/shared framework/dsp framework/core platform/win"
    [framework/dsp/library/delays]="framework/dsp/library/delays framework/dsp/library/shared framework/dsp
           framework/core platform/win"
    [framework/dsp/library/reverbs]="framework/dsp/library/reverbs framework/dsp/library/shared framework/dsp
           framework/core platform/win"
    [framework/dsp/library/modulation]="framework/dsp/library/modulation framework/dsp/library/shared framework/dsp
           framework/core platform/win"
    [framework/dsp/library/drumverbs]="framework/dsp/library/drumverbs framework/dsp/library/shared framework/dsp
           framework/core platform/win"
    [framework/dsp/library/dynamics]="framework/dsp/library/dynamics framework/dsp/library/shared framework/dsp
           framework/core platform/win"
    [framework/dsp/library/lofi]="framework/dsp/library/lofi framework/dsp/library/shared framework/dsp
           framework/core platform/win"
    [framework/dsp/library/amps]="framework/dsp/library/amps framework/dsp/library/shared framework/dsp
           framework/core platform/win"
    [framework/dsp/library/filters]="framework/dsp/library/filters framework/dsp/library/shared framework/dsp
           framework/core platform/win"
    [framework/dsp/library/equalisers]="framework/dsp/library/equalisers framework/dsp/library/shared framework/dsp
           framework/core platform/win"
    # The catalog sees every family folder: one line each.
    [framework/dsp/library]="framework/dsp/library framework/dsp/library/shared framework/dsp framework/core platform/win
           framework/dsp/library/delays
           framework/dsp/library/reverbs
           framework/dsp/library/modulation
           framework/dsp/library/drumverbs
           framework/dsp/library/dynamics
           framework/dsp/library/lofi
           framework/dsp/library/amps
           framework/dsp/library/filters
           framework/dsp/library/equalisers
           "
    [framework/presets]="framework/presets framework/data framework/core platform/win"
    [framework/samples]="framework/samples framework/data framework/core platform/win"
    [framework/browser]="framework/browser framework/presets framework/data framework/core platform/win"
    [framework/gui]="framework/gui skin framework/data framework/core platform/vstgui platform/vst platform/win/gui
                     platform/win"
    [framework/gui/views]="framework/gui/views framework/gui framework/browser framework/samples framework/presets
                           framework/data framework/dsp framework/core platform/win platform/win/gui platform/vstgui"
    [plugin]="plugin framework/presets framework/dsp framework/data framework/core platform/vst platform/win"
    [plugin/editor]="plugin/editor plugin framework/gui/views framework/gui skin framework/browser framework/samples
                     framework/presets framework/dsp framework/data framework/core platform/vstgui platform/vst
                     platform/win/gui platform/win"
    [aax]="aax plugin framework/presets framework/dsp framework/data framework/core platform/aax platform/vst
           platform/win"
)

# The layer a path lies in: the longest folder of the table that holds it (empty for none).
layer_of() {
    local path=$1 best="" folder
    for folder in "${!allowed[@]}"; do
        if [[ "$path" == "$folder"/* && ${#folder} -gt ${#best} ]]; then
            best=$folder
        fi
    done
    echo "$best"
}

bad=0
while IFS= read -r file; do
    owner=$(layer_of "$file")
    [ -n "$owner" ] || continue
    while IFS= read -r target; do
        case "$target" in */*) ;; *) continue ;; esac
        layer=$(layer_of "$target")
        if [[ -z "$layer" || " ${allowed[$owner]//$'\n'/ } " != *" $layer "* ]]; then
            echo "layers: $file includes $target"
            bad=$((bad + 1))
        fi
    done < <(sed -n -E 's/^[[:space:]]*#[[:space:]]*include "([^"]+)".*/\1/p' "$file")
done < <(git ls-files '*.h' '*.cpp')
if [ "$bad" -ne 0 ]; then
    echo "layers: $bad include(s) of a higher layer"
    exit 1
fi
echo "layers: no include of a higher layer"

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
allowed[framework/gui]+=" framework/presets"
allowed[platform/vstgui]+=" platform/vst platform/win"
allowed[framework/presets]+=" platform/vstgui platform/vst platform/win/gui"

# One pass over every include line: the layer of a path is the longest folder of the table that holds it.
table=""
for folder in "${!allowed[@]}"; do
    table+="$folder=$(tr -s ' \n' ' ' <<<"${allowed[$folder]}")"$'\n'
done
git ls-files -z '*.h' '*.cpp' | xargs -0 grep -H -E '^[[:space:]]*#[[:space:]]*include "[^"]+/[^"]+"' |
    awk -v table="$table" '
    BEGIN {
        n = split(table, rows, "\n")
        for (i = 1; i <= n; i++) {
            if (rows[i] == "") continue
            eq = index(rows[i], "=")
            folder = substr(rows[i], 1, eq - 1)
            folders[folder] = 1
            allowed[folder] = " " substr(rows[i], eq + 1) " "
        }
    }
    function layer_of(path,    f, best) {
        best = ""
        for (f in folders)
            if (index(path, f "/") == 1 && length(f) > length(best)) best = f
        return best
    }
    {
        colon = index($0, ":")
        file = substr($0, 1, colon - 1)
        line = substr($0, colon + 1)
        sub(/^[^"]*"/, "", line)
        sub(/".*$/, "", line)
        if (!(file in owners)) owners[file] = layer_of(file)
        owner = owners[file]
        if (owner == "") next
        layer = layer_of(line)
        if (layer == "" || index(allowed[owner], " " layer " ") == 0) {
            print "layers: " file " includes " line
            bad++
        }
    }
    END {
        if (bad) {
            print "layers: " bad " include(s) of a higher layer"
            exit 1
        }
        print "layers: no include of a higher layer"
    }'

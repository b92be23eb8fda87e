#!/usr/bin/env bash
# Lists every include of a folder that its folder's layer may not see, and fails if there is one. The build
# refuses them too (each library's include root holds only what it links); this check also covers headers that
# no source of the library includes yet.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The layer table (cmake/layers.txt, which the build reads too): each folder may include itself and the folders of
# everything its library links, directly or through those. A row that names one source file adds no layer of its
# own (the file's folder is its layer) but lends its folder to those that link it.
declare -A folder_of links_of allowed single
while read -r name where rest; do
    [[ $name == kw_* ]] || continue
    folder_of[$name]=${where%/*.cpp}
    links_of[$name]=$rest
    [[ $where == *.cpp ]] && single[$name]=1
done <"$root/cmake/layers.txt"
for name in "${!folder_of[@]}"; do
    [[ -n ${single[$name]:-} ]] && continue
    seen=" $name "
    pending="${links_of[$name]}"
    while [[ -n ${pending// /} ]]; do
        read -r next pending <<<"$pending"
        [[ $next == kw_* && $seen != *" $next "* ]] || continue
        seen+="$next "
        pending+=" ${links_of[$next]}"
    done
    for library in $seen; do
        allowed[${folder_of[$name]}]+=" ${folder_of[$library]}"
    done
done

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

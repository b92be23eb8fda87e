#!/usr/bin/env bash
# Lists the C++ files that differ from what clang-format makes of them, and fails if there is one. The files go to
# clang-format in batches, one batch per core at a time, so the check takes seconds.
set -uo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
    echo "format: clang-format is not installed (tools/setup.sh installs it)"
    exit 1
fi
jobs=$(nproc 2>/dev/null || echo 2)
# clang-format names each file it would change in a "file:line:column: error:" line.
out=$(git ls-files -z '*.h' '*.cpp' | xargs -0 -n 100 -P "$jobs" "$format" --dry-run -Werror --ferror-limit=1 2>&1)
status=$?
bad=$(sed -n -E 's/^(.+):[0-9]+:[0-9]+: error: .*/\1/p' <<<"$out" | sort -u)
if [ "$status" -ne 0 ] && [ -z "$bad" ]; then
    echo "$out" | head -20
    echo "format: clang-format failed"
    exit 1
fi
if [ -n "$bad" ]; then
    while IFS= read -r file; do
        echo "format: $file differs from clang-format's layout"
    done <<<"$bad"
    echo "format: $(wc -l <<<"$bad") file(s) to run through clang-format -i"
    exit 1
fi
echo "format: every file as clang-format lays it out"

#!/usr/bin/env bash
# Lists the C++ files that differ from what clang-format makes of them, and fails if there is one.
set -uo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
    echo "format: clang-format is not installed (tools/setup.sh installs it)"
    exit 1
fi
bad=0
while IFS= read -r file; do
    if ! "$format" --dry-run -Werror "$file" >/dev/null 2>&1; then
        echo "format: $file differs from clang-format's layout"
        bad=$((bad + 1))
    fi
done < <(git ls-files '*.h' '*.cpp')
if [ "$bad" -ne 0 ]; then
    echo "format: $bad file(s) to run through clang-format -i"
    exit 1
fi
echo "format: every file as clang-format lays it out"

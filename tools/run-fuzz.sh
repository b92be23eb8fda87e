#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a few seconds on its seed corpus (copied, so the seeds stay as
# committed) and prints one summary line. An input that takes longer than `timeout` seconds fails the run: a
# reader that accepts counts which make later work crawl is as much a fault as a crash.
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-10}
timeout=${3:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
passed=0
failed=0
for bin in "$build"/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin")
    name=${name#fuzz_}
    work=$(mktemp -d)
    if [ -d "$root/fuzz/corpus/$name" ]; then
        cp -r "$root/fuzz/corpus/$name/." "$work/"
    fi
    if "$bin" -max_total_time="$seconds" -timeout="$timeout" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=0 \
        "$work" >"$work.log" 2>&1; then
        echo "fuzz $name: ok"
        passed=$((passed + 1))
    else
        echo "fuzz $name: FAILED"
        tail -n 40 "$work.log"
        failed=$((failed + 1))
    fi
    rm -rf "$work" "$work.log"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

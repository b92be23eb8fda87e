#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a few seconds on its seed corpus (copied, so the seeds stay as
# committed), as many at once as there are cores, and prints one summary line. Fails when a target fails, when
# one input takes longer than the per-input limit, and when the build holds no fuzz target at all.
set -uo pipefail
build=${1:-build-fuzz}
seconds=${2:-10}
input_limit=${3:-${KW_FUZZ_INPUT_SECONDS:-10}}
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

targets=()
for bin in "$build"/fuzz/fuzz_*; do
    [ -x "$bin" ] && targets+=("$bin")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz: no fuzz target in $build/fuzz; build them first (make test-fuzz)"
    exit 1
fi

# Inputs that crash or hang are kept there for a second look.
artifacts=$(cd "$build" && pwd)/fuzz-artifacts
mkdir -p "$artifacts"
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# One target: its own corpus copy and temporary folder, both removed afterwards, whatever the target left.
run_one() {
    local bin=$1 name work status
    name=$(basename "$bin")
    name=${name#fuzz_}
    work=$(mktemp -d)
    mkdir -p "$work/corpus" "$work/tmp"
    if [ -d "$root/fuzz/corpus/$name" ]; then
        cp -r "$root/fuzz/corpus/$name/." "$work/corpus/"
    fi
    if TMPDIR="$work/tmp" "$bin" -max_total_time="$seconds" -timeout="$input_limit" -max_len=65536 \
        -rss_limit_mb=2048 -print_final_stats=0 \
        -artifact_prefix="$artifacts/${name}-" "$work/corpus" >"$work/log" 2>&1; then
        echo "fuzz $name: ok" >"$results/$name"
    else
        { echo "fuzz $name: FAILED"; tail -n 40 "$work/log"; } >"$results/$name"
    fi
    rm -rf "$work"
}

running=0
for bin in "${targets[@]}"; do
    run_one "$bin" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

passed=0
failed=0
for bin in "${targets[@]}"; do
    name=$(basename "$bin")
    name=${name#fuzz_}
    if [ -f "$results/$name" ] && head -n 1 "$results/$name" | grep -q ': ok$'; then
        passed=$((passed + 1))
        cat "$results/$name"
    else
        failed=$((failed + 1))
        cat "$results/$name" 2>/dev/null || echo "fuzz $name: FAILED (no result)"
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

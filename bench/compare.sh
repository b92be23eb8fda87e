#!/usr/bin/env bash
# Runs the engine benchmark (bench/full_chain.cpp) on an older revision and on the working tree, on the same input,
# and prints each case's ns per frame, real-time factor and the speed-up. The older revision is built in a
# temporary git worktree with the working tree's benchmark program copied in, so both sides run the same code
# around the engine.
#
# Usage: bench/compare.sh [REV]
#   REV       the older revision (default: the merge base of HEAD with main)
# Environment:
#   JOBS      build jobs (default 4)
#   ROUNDS    runs of each side, alternating; the fastest and the median of each case are shown (default 3)
#   CORE      the core both sides are pinned to, when taskset is there (default 0)
#   MIN_TIME  seconds per case and run (default 1)
set -euo pipefail

root=$(git rev-parse --show-toplevel)
cd "$root"
rev=${1:-$(git merge-base HEAD main)}
old_commit=$(git rev-parse --verify "$rev^{commit}")
jobs=${JOBS:-4}
rounds=${ROUNDS:-3}
core=${CORE:-0}
min_time=${MIN_TIME:-1}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stepweave-compare.XXXXXX")
cleanup() {
    git -C "$root" worktree remove --force "$tmp/old" >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT

echo "compare: building $(git log -1 --format='%h %s' "$old_commit") in $tmp/old" >&2
git worktree add --detach "$tmp/old" "$old_commit" >/dev/null 2>&1
# The benchmark and the program builder it includes come from the working tree.
cp bench/full_chain.cpp "$tmp/old/bench/full_chain.cpp"
mkdir -p "$tmp/old/tools/demo-program"
cp tools/demo-program/KwDemoProgram.h "$tmp/old/tools/demo-program/KwDemoProgram.h"

build() {
    local source=$1 dir=$2
    cmake -S "$source" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKW_BENCH=ON >/dev/null
    cmake --build "$dir" -j "$jobs" --target bench_full_chain >"$tmp/build.log" 2>&1 ||
        { cat "$tmp/build.log" >&2; echo "compare: the build in $source failed" >&2; exit 1; }
}
# Paths relative to each tree, so that ccache finds the objects of an earlier comparison again.
CCACHE_BASEDIR="$tmp/old" build "$tmp/old" "$tmp/old/build"
echo "compare: building the working tree in $root/build" >&2
build "$root" "$root/build"

pin=()
if command -v taskset >/dev/null 2>&1; then
    pin=(taskset -c "$core")
fi
run() {
    "${pin[@]}" "$1" --benchmark_min_time="$min_time" --benchmark_format=json --benchmark_out="$2" \
        --benchmark_out_format=json >/dev/null
}
for ((r = 1; r <= rounds; ++r)); do
    echo "compare: round $r of $rounds" >&2
    run "$tmp/old/build/bench/bench_full_chain" "$tmp/old-$r.json"
    run "$root/build/bench/bench_full_chain" "$tmp/new-$r.json"
done

python3 - "$tmp" "$rounds" "$(git log -1 --format=%h "$old_commit")" "$(git rev-parse --short HEAD)" <<'EOF'
import json, sys
tmp, rounds, old_name, new_name = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

import statistics

def runs(side):
    found = {}
    for r in range(1, rounds + 1):
        with open(f"{tmp}/{side}-{r}.json") as f:
            for b in json.load(f)["benchmarks"]:
                name = b["name"].split("/min_time")[0]
                found.setdefault(name, []).append(b["ns_per_frame"] * 1e9)
    return found

old_runs, new_runs = runs("old"), runs("new")
# The fastest run shows the code with the least interference; the median what a loaded machine gives.
for label, pick in (("fastest", min), ("median", statistics.median)):
    print(f"48 kHz stereo, ns per frame (x real time), {label} of {rounds} runs")
    print(f"{'case':<22}{'old ' + old_name:>22}{'new ' + new_name + ' + working tree':>30}{'speed-up':>10}")
    for name in new_runs:
        if name not in old_runs:
            continue
        o, n = pick(old_runs[name]), pick(new_runs[name])
        print(f"{name:<22}{o:>12.1f} ({1e9 / o / 48000:6.1f}x){n:>20.1f} ({1e9 / n / 48000:6.1f}x){o / n:>10.2f}")
EOF

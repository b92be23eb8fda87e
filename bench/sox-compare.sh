#!/usr/bin/env bash
# Renders the same input (the host's built-in drum and bass loop, 48 kHz stereo, 60 s by default) through
# `stepweave-host render` with every lane open, and through sox's chain of six effects (reverb, chorus, phaser,
# echo, flanger, overdrive), and prints the CPU time (user + system) each took, file reading and writing included.
#
# Usage: bench/sox-compare.sh [SECONDS]
# Environment: BUILD_DIR (default build), JOBS (default 4), CORE (pin both runs to this core, when taskset is there)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${BUILD_DIR:-$root/build}
jobs=${JOBS:-4}

if ! command -v sox >/dev/null 2>&1; then
    echo "sox-compare: sox is not installed; installing the Debian package sox" >&2
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq >/dev/null
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq sox >/dev/null
fi

if [ ! -x "$build/stepweave-host" ] || [ ! -x "$build/stepweave-demo-program" ]; then
    echo "sox-compare: building stepweave-host in $build" >&2
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j "$jobs" --target stepweave-host stepweave-demo-program Stepweave >/dev/null
fi

pin=()
if [ -n "${CORE:-}" ] && command -v taskset >/dev/null 2>&1; then
    pin=(taskset -c "$CORE")
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/stepweave-sox.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The input, passed through the plug-in's bypass untouched, and the program with every lane open.
"$build/stepweave-host" render --bypass --seconds "$seconds" --rate 48000 --tempo 120 --out "$tmp/in.wav" \
    >/dev/null 2>&1
"$build/stepweave-demo-program" --every-lane "$tmp/every.kwe"

# CPU seconds (user + system) of one command; its own output is dropped.
cpu_seconds() {
    local TIMEFORMAT='%3U %3S'
    { time "${pin[@]}" "$@" >/dev/null 2>"$tmp/err.txt"; } 2>"$tmp/time.txt" ||
        { cat "$tmp/err.txt" >&2; echo "sox-compare: failed: $*" >&2; exit 1; }
    awk '{ printf "%.3f", $1 + $2 }' "$tmp/time.txt"
}

host_cpu=$(cpu_seconds "$build/stepweave-host" render --in "$tmp/in.wav" --out "$tmp/host.wav" \
    --program "$tmp/every.kwe" --block 512 --tempo 120)
sox_cpu=$(cpu_seconds sox "$tmp/in.wav" "$tmp/sox.wav" reverb chorus 0.7 0.9 55 0.4 0.25 2 -t \
    phaser 0.89 0.85 1 0.24 2 -t echo 0.8 0.88 60 0.4 flanger overdrive)

awk -v s="$seconds" -v h="$host_cpu" -v x="$sox_cpu" 'BEGIN {
    printf "%s s of 48 kHz stereo input, CPU time (user + system)\n", s
    printf "  %-50s %8.3f s  (%6.1fx real time)\n", "stepweave-host render, every lane open:", h, s / h
    printf "  %-50s %8.3f s  (%6.1fx real time)\n", "sox reverb chorus phaser echo flanger overdrive:", x, s / x
    printf "  ratio stepweave / sox: %.2f\n", h / x
}'

#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the benchmarks and the fuzz targets need.
# Idempotent, and quiet when everything is already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ make ccache pkg-config
    zlib1g-dev libpng-dev libmsgpack-cxx-dev libcairo2-dev fonts-liberation2
    libsndfile1-dev libmpg123-dev libfftw3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev clang-format-14
    libx11-dev libxtst-dev xvfb xdotool zenity xdg-utils
    sox util-linux strace
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

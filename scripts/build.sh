#!/usr/bin/env bash
# Configures (once) and builds everything into build/: plug-ins, tools and tests.
# Extra arguments go to `cmake --build`, for example `scripts/build.sh --target quilma_tests`.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

export CCACHE_BASEDIR="$root"
jobs="${QUILMA_JOBS:-2}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi

cmake --build "$build" --parallel "$jobs" "$@"

#!/usr/bin/env bash
# Builds the Debian package quilma_<version>_<architecture>.deb: installs what is missing,
# builds the plug-ins, the standalone program, quilma-render and the files that go with them
# (manual page, icons, changelog) in the build folder, and runs CPack there.
# The build folder is QUILMA_BUILD_DIR (default build/); the package is written into it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${QUILMA_BUILD_DIR:-$root/build}")"
jobs="${QUILMA_JOBS:-2}"
export CCACHE_BASEDIR="$root"

"$root/scripts/setup-deps.sh"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
else
    # Picks up the packaging tools (help2man, rsvg-convert) if they were installed since.
    cmake "$build" > /dev/null
fi

cmake --build "$build" --parallel "$jobs" \
    --target Quilma_VST3 Quilma_LV2 Quilma_Standalone quilma-render quilma_install_files

cd "$build"
rm -f quilma_*.deb
cpack -G DEB > cpack.log || { cat cpack.log; exit 1; }

package="$(ls "$build"/quilma_*.deb)"
echo "Built $package"

#!/usr/bin/env bash
# Cross-builds Quilma for 64-bit ARM (Debian's arm64, e.g. a Raspberry Pi 4 or 5 on 64-bit Raspberry
# Pi OS) on this x86-64 Debian 12 machine, with Debian's cross compiler and Debian's arm64 libraries
# (multiarch), into build-arm64/ (QUILMA_ARM64_BUILD_DIR), and packages it there as
# quilma_<version>_arm64.deb. What the build itself runs (the LV2 manifest helper, the test
# programs' test lists, quilma-render for its manual page) runs under qemu-user.
#
#   scripts/build-arm64.sh            install what is missing, build the package
#   scripts/build-arm64.sh --check    the same, then under emulation: the unit and render tests,
#                                     the package's checks and an LV2 host processing audio
#
# Idempotent: packages already installed are skipped; the build folder is reused.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${QUILMA_ARM64_BUILD_DIR:-$root/build-arm64}")"
jobs="${QUILMA_JOBS:-2}"

check=0
if [ "${1:-}" = "--check" ]; then
    check=1
fi

#---------------------------------------------------------------------------------------------------
# Dependencies: the native ones (scripts/setup-deps.sh: the framework's sources, CMake, packaging
# tools), the cross compiler, qemu-user and the arm64 builds of the libraries the plug-in links.

"$root/scripts/setup-deps.sh"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

apt_opts=(-o DPkg::Lock::Timeout=900)
export DEBIAN_FRONTEND=noninteractive

packages=(
    crossbuild-essential-arm64 qemu-user-static
    libasound2-dev:arm64 libjack-jackd2-dev:arm64 libfreetype-dev:arm64 libfontconfig1-dev:arm64
    libx11-dev:arm64 libxrandr-dev:arm64 libxinerama-dev:arm64 libxcursor-dev:arm64 libxext-dev:arm64
    libxcomposite-dev:arm64 libflac-dev:arm64 libogg-dev:arm64 libvorbis-dev:arm64
    libpng-dev:arm64 libjpeg-dev:arm64 libgtest-dev:arm64 libbenchmark-dev:arm64
    # the LV2 processing check: a small lilv host
    liblilv-dev:arm64
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        "${sudo_cmd[@]}" dpkg --add-architecture arm64
    fi
    "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" update -qq
    # The arm64 libraries must be the same versions as their amd64 twins, which may be upgraded.
    "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

#---------------------------------------------------------------------------------------------------
# The build: configured once with the cross toolchain, then packaged as the amd64 build is.

export CCACHE_BASEDIR="$root"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/Toolchain-arm64.cmake"
fi

QUILMA_BUILD_DIR="$build" "$root/scripts/package.sh"

if [ "$check" = 0 ]; then
    exit 0
fi

#---------------------------------------------------------------------------------------------------
# Under emulation: the unit tests, the renderer's tests and the headless LV2 host on the built
# bundle (the exhaustive maths sweeps, the editor tests and the benchmarks are left to amd64),
# then the package's checks, which load the packaged plug-ins in the hosting tests.

cmake --build "$build" --parallel "$jobs" \
    --target quilma_tests quilma_render_tests quilma_lv2_process_check quilma_hosting_tests

(
    cd "$build"
    ctest --output-on-failure --parallel "$jobs" -LE long \
        -E '_NOT_BUILT$|^StandaloneWindowShowsTheEditor$|^Benchmarks\.|^Hosting\.'
)

QUILMA_BUILD_DIR="$build" "$root/scripts/package-check.sh"

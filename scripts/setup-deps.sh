#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test and run the tools.
# Idempotent: packages already installed are skipped, and nothing runs when all are present.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build ccache pkg-config git
    # framework and maths
    juce-modules-source libeigen3-dev
    # tests and benchmarks
    googletest libgtest-dev libbenchmark-dev xvfb xauth
    # the Standalone screenshot test: root-window properties, window list and the screenshot
    x11-utils imagemagick
    # audio file codecs and plug-in hosting headers
    ladspa-sdk libflac-dev libogg-dev libvorbis-dev lv2-dev
    # JUCE's Linux back ends (audio, MIDI, graphics, windows)
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libxcomposite-dev libcurl4-openssl-dev
    # rendering the artwork sources in tools/artwork/
    librsvg2-bin
    # scripts/fuzz.sh (clang with libFuzzer) and scripts/jalv-check.sh (a real LV2 host on JACK)
    clang libclang-rt-14-dev jackd2 jalv python3
    # scripts/check-format.sh
    clang-format-14
    # packaging: the manual pages from --help, checks of the desktop entry, of the LV2 data
    # (lv2_validate from lv2-dev runs sordi's sord_validate) and of the Debian package
    help2man desktop-file-utils lilv-utils sordi lintian
    # the headless LV2 host of the processing check (tests/lv2)
    liblilv-dev
)

# The font is fetched with npm at configure time; machines that ship their own Node.js keep it.
if ! command -v npm >/dev/null 2>&1; then
    packages+=(npm)
fi

# Only this machine's own architecture counts: scripts/build-arm64.sh installs arm64 twins of some.
native="$(dpkg --print-architecture)"
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status} ${Architecture}\n' "$p" 2>/dev/null | grep -qE "^install ok installed (all|$native)\$"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

# Another apt run may hold the dpkg lock; wait for it instead of failing.
apt_opts=(-o DPkg::Lock::Timeout=900)
export DEBIAN_FRONTEND=noninteractive

"${sudo_cmd[@]}" apt-get "${apt_opts[@]}" update -qq
"${sudo_cmd[@]}" apt-get "${apt_opts[@]}" install -y -qq --no-install-recommends "${missing[@]}"

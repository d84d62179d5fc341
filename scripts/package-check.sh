#!/usr/bin/env bash
# Checks what reaches users, in the build folder (QUILMA_BUILD_DIR, default build/) after
# scripts/test.sh has built everything there (or scripts/build-arm64.sh --check, for arm64: the
# programs then run under the emulator):
#   1. builds the Debian package (scripts/package.sh), checks its fields and its contents, and has
#      lintian check it: no error and no warning (nothing is overridden);
#   2. unpacks it into a temporary folder (dpkg-deb -x) and runs the hosting tests on the
#      plug-ins found there;
#   3. runs scripts/install.sh in a temporary HOME, runs the hosting tests on ~/.vst3 and ~/.lv2,
#      uninstalls, and checks that nothing is left; the same for --system into a DESTDIR.
# The machine's own folders are not touched.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${QUILMA_BUILD_DIR:-$root/build}")"
export QUILMA_BUILD_DIR="$build"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail()
{
    echo "package check failed: $*" >&2
    exit 1
}

"$root/scripts/package.sh"
package="$(ls "$build"/quilma_*_*.deb)"
# QUILMA_VERSION, from the project's CMake files; the package's architecture and what runs the
# built programs here.
. "$build/quilma-project.env"
. "$build/quilma-package.env"
read -r -a emulator <<< "$QUILMA_EMULATOR"

#---------------------------------------------------------------------------------------------------
echo "== package fields and contents: $(basename "$package")"

field() { dpkg-deb -f "$package" "$1"; }

[ "$(basename "$package")" = "quilma_${QUILMA_VERSION}_${QUILMA_DEB_ARCHITECTURE}.deb" ] || fail "unexpected file name $(basename "$package")"
[ "$(field Package)" = quilma ] || fail "package name"
[ "$(field Version)" = "$QUILMA_VERSION" ] || fail "version"
[ "$(field Section)" = sound ] || fail "section"

for dependency in libc6 libstdc++6 libasound2 libfreetype6 libx11-6 libxext6; do
    field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qxF "$dependency" || fail "Depends lacks $dependency: $(field Depends)"
done

dpkg-deb -c "$package" | awk '{ print $1, $6 }' > "$work/listing"

expected=(
    "./usr/lib/vst3/Quilma.vst3/Contents/$QUILMA_VST3_ARCHITECTURE/Quilma.so"
    "./usr/lib/lv2/Quilma.lv2/libQuilma.so"
    "./usr/lib/lv2/Quilma.lv2/manifest.ttl"
    "./usr/lib/lv2/Quilma.lv2/dsp.ttl"
    "./usr/lib/lv2/Quilma.lv2/ui.ttl"
    "./usr/bin/quilma"
    "./usr/bin/quilma-render"
    "./usr/share/applications/quilma.desktop"
    "./usr/share/icons/hicolor/scalable/apps/quilma.svg"
    "./usr/share/icons/hicolor/48x48/apps/quilma.png"
    "./usr/share/icons/hicolor/256x256/apps/quilma.png"
    "./usr/share/man/man1/quilma.1.gz"
    "./usr/share/man/man1/quilma-render.1.gz"
    "./usr/share/doc/quilma/copyright"
    "./usr/share/doc/quilma/changelog.gz"
)

for path in "${expected[@]}"; do
    grep -q " $path\$" "$work/listing" || fail "$path is not in the package"
done

# Nothing outside /usr, and shared objects without the execute bit.
if awk '{ print $2 }' "$work/listing" | grep -v '^\./$' | grep -qv '^\./usr/'; then
    fail "files outside /usr: $(awk '{ print $2 }' "$work/listing" | grep -v '^\./usr/' | grep -v '^\./$')"
fi

if grep '\.so$' "$work/listing" | grep -q '^-..x'; then
    fail "executable shared objects: $(grep '\.so$' "$work/listing" | grep '^-..x')"
fi

echo "== lintian"
lintian --fail-on error,warning --show-overrides "$package" || fail "lintian reports errors or warnings (above)"
echo "lintian: no error, no warning"

#---------------------------------------------------------------------------------------------------
echo "== unpacked package"

unpacked="$work/unpacked"
dpkg-deb -x "$package" "$unpacked"

copyright="$unpacked/usr/share/doc/quilma/copyright"
grep -q "^License: GPL-3.0-or-later$" "$copyright" || fail "the copyright file does not name GPL-3.0-or-later"
grep -q "^License: OFL-1.1$" "$copyright" || fail "the copyright file does not name the font's OFL-1.1"
grep -q "SIL OPEN FONT LICENSE Version 1.1" "$copyright" || fail "the copyright file lacks the OFL's text"
zcat "$unpacked/usr/share/doc/quilma/changelog.gz" | dpkg-parsechangelog -l - -S Version | grep -qxF "$QUILMA_VERSION" \
    || fail "the changelog does not describe $QUILMA_VERSION"
desktop-file-validate "$unpacked/usr/share/applications/quilma.desktop" || fail "the desktop entry is not valid"
zcat "$unpacked/usr/share/man/man1/quilma-render.1.gz" | grep -q '^\.SH OPTIONS' || fail "the manual page lists no options"
zcat "$unpacked/usr/share/man/man1/quilma.1.gz" | grep -qF "Quilma $QUILMA_VERSION" || fail "quilma's manual page does not name version $QUILMA_VERSION"
"$root/scripts/lv2-validate.sh" "$unpacked/usr/lib/lv2/Quilma.lv2" || fail "the packaged LV2 bundle does not validate"
"${emulator[@]}" "$unpacked/usr/bin/quilma-render" --version | grep -qxF "quilma-render $QUILMA_VERSION" || fail "the packaged quilma-render does not run"

hosting_tests="$(find "$build/tests/hosting" -type f -name quilma_hosting_tests -perm -u+x | head -n 1)"
[ -n "$hosting_tests" ] || fail "no quilma_hosting_tests in $build; run scripts/test.sh first"

run_hosting_tests()
{
    QUILMA_HOSTING_VST3_DIR="$1" QUILMA_HOSTING_LV2_DIR="$2" \
        xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${emulator[@]}" "$hosting_tests" \
        --gtest_filter='Formats/HostedQuilma.*:BuiltLv2Bundle.*' --gtest_brief=1
}

run_hosting_tests "$unpacked/usr/lib/vst3" "$unpacked/usr/lib/lv2" || fail "the unpacked plug-ins fail the hosting tests"

# The packaged LV2 bundle in a headless lilv host, without a display.
lv2_check="$build/tests/lv2/quilma_lv2_process_check"
[ -x "$lv2_check" ] || fail "no $lv2_check; it needs liblilv-dev (scripts/setup-deps.sh)"
env -u DISPLAY "${emulator[@]}" "$lv2_check" "$unpacked/usr/lib/lv2/Quilma.lv2" "$QUILMA_LV2_URI" || fail "the packaged LV2 bundle does not process audio"

#---------------------------------------------------------------------------------------------------
echo "== scripts/install.sh for a user, in a temporary HOME"

home="$work/home"
mkdir "$home"

HOME="$home" "$root/scripts/install.sh"
HOME="$home" "$root/scripts/install.sh" > /dev/null # a second run replaces the first

for program in quilma quilma-render; do
    [ -x "$home/.local/bin/$program" ] || fail "$program is not in ~/.local/bin"
done

grep -qx "Exec=$home/.local/bin/quilma" "$home/.local/share/applications/quilma.desktop" || fail "the desktop entry does not start ~/.local/bin/quilma"

HOME="$home" run_hosting_tests "$home/.vst3" "$home/.lv2" || fail "the installed plug-ins fail the hosting tests"

HOME="$home" "$root/scripts/install.sh" --uninstall
left="$(find "$home" -mindepth 1)"
[ -z "$left" ] || fail "the uninstall left: $left"

echo "== scripts/install.sh --system into a DESTDIR"

destdir="$work/destdir"
mkdir "$destdir"
DESTDIR="$destdir" "$root/scripts/install.sh" --system > /dev/null
for path in usr/lib/vst3/Quilma.vst3 usr/lib/lv2/Quilma.lv2/manifest.ttl usr/bin/quilma usr/share/applications/quilma.desktop; do
    [ -e "$destdir/$path" ] || fail "the system install lacks /$path"
done

DESTDIR="$destdir" "$root/scripts/install.sh" --system --uninstall > /dev/null
left="$(find "$destdir" -mindepth 1)"
[ -z "$left" ] || fail "the system uninstall left: $left"

echo "package check passed"

#!/usr/bin/env bash
# Installs the built plug-ins, the standalone program and quilma-render, or removes them again.
#
#   scripts/install.sh               for the current user: ~/.vst3, ~/.lv2, ~/.local/bin and, under
#                                    ~/.local/share, the desktop entry, icons and manual pages
#   scripts/install.sh --system      for everyone: /usr/lib/vst3, /usr/lib/lv2, /usr/bin, /usr/share
#                                    (as root; DESTDIR=<folder> puts the same tree under a folder)
#   scripts/install.sh --uninstall   removes what the last install of that kind put there
#
# The files come from the build folder, QUILMA_BUILD_DIR (default build/), as scripts/build.sh
# or scripts/test.sh leave it. Each install records what it wrote in a list (user:
# ~/.local/share/quilma/installed-files, system: /var/lib/quilma/installed-files); installing
# again first removes what that list names, and --uninstall removes exactly that and the folders
# the install created, if they are empty by then.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage()
{
    sed -n '2,15s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
}

system=false
uninstall=false

for argument in "$@"; do
    case "$argument" in
        --system) system=true ;;
        --uninstall) uninstall=true ;;
        -h|--help) usage; exit 0 ;;
        *) echo "install.sh: unknown option '$argument'" >&2; usage >&2; exit 2 ;;
    esac
done

fail()
{
    echo "install.sh: $*" >&2
    exit 1
}

#---------------------------------------------------------------------------------------------------
# Where things go.

if $system; then
    destdir="${DESTDIR:-}"
    destdir="${destdir%/}"

    if [ -z "$destdir" ] && [ "$(id -u)" -ne 0 ]; then
        fail "--system writes to /usr; run it as root (sudo $0 $*)"
    fi

    vst3_dir="$destdir/usr/lib/vst3"
    lv2_dir="$destdir/usr/lib/lv2"
    bin_dir="$destdir/usr/bin"
    share_dir="$destdir/usr/share"
    record="$destdir/var/lib/quilma/installed-files"
    kind="system-wide"
else
    [ -n "${HOME:-}" ] || fail "HOME is not set"
    vst3_dir="$HOME/.vst3"
    lv2_dir="$HOME/.lv2"
    bin_dir="$HOME/.local/bin"
    share_dir="${XDG_DATA_HOME:-$HOME/.local/share}"
    record="$share_dir/quilma/installed-files"
    kind="for $(id -un)"
fi

applications_dir="$share_dir/applications"
icons_dir="$share_dir/icons/hicolor"
man_dir="$share_dir/man/man1"

# An uninstall only touches paths under these folders, whatever the list says; it may also remove
# the empty folders above them that the install created.
allowed_roots=("$vst3_dir" "$lv2_dir" "$bin_dir" "$share_dir" "$(dirname "$record")")

if $system; then
    folder_roots=("${allowed_roots[@]}" ${destdir:+"$destdir"})
else
    folder_roots=("${allowed_roots[@]}" "$HOME/.local")
fi

#---------------------------------------------------------------------------------------------------
# Removing what a list names.

# is_allowed <path> [roots...]: the path lies in one of the roots (by default allowed_roots)
is_allowed()
{
    local path="$1" allowed
    shift
    [ $# -gt 0 ] || set -- "${allowed_roots[@]}"

    case "$path" in
        */../*|*/..|../*) return 1 ;;
    esac

    for allowed in "$@"; do
        case "$path" in
            "$allowed"/*|"$allowed") return 0 ;;
        esac
    done

    return 1
}

# remove_recorded <quiet: true|false>
remove_recorded()
{
    local quiet="$1" entry_kind path i
    local -a kinds=() paths=()

    while IFS=$'\t' read -r entry_kind path; do
        [ -n "$path" ] || continue
        kinds+=("$entry_kind")
        paths+=("$path")
    done < "$record"

    rm -f "$record"

    for i in "${!paths[@]}"; do
        path="${paths[i]}"
        [ "${kinds[i]}" = file ] || [ "${kinds[i]}" = bundle ] || continue
        is_allowed "$path" || { echo "install.sh: skipping $path: not a place this script installs to" >&2; continue; }

        if [ -e "$path" ] || [ -L "$path" ]; then
            rm -rf "$path"
            $quiet || echo "  removed $path"
        fi
    done

    # Folders the install created, deepest first, and only once nothing else lives in them.
    for (( i = ${#paths[@]} - 1; i >= 0; i-- )); do
        path="${paths[i]}"

        if [ "${kinds[i]}" = folder ] && is_allowed "$path" "${folder_roots[@]}" && [ -d "$path" ] && rmdir "$path" 2>/dev/null; then
            $quiet || echo "  removed empty folder $path"
        fi
    done

    rmdir "$(dirname "$record")" 2>/dev/null || true
}

refresh_system_caches()
{
    # What the package's triggers do; only for the real system folders.
    if $system && [ -z "$destdir" ]; then
        if command -v update-desktop-database > /dev/null; then
            update-desktop-database -q "$applications_dir" || true
        fi

        if command -v gtk-update-icon-cache > /dev/null && [ -f "$icons_dir/index.theme" ]; then
            gtk-update-icon-cache --force --quiet "$icons_dir" || true
        fi
    fi
}

if $uninstall; then
    if [ ! -f "$record" ]; then
        echo "Nothing to uninstall $kind: there is no record of an installation ($record)."
        exit 0
    fi

    echo "Uninstalling Quilma $kind:"
    remove_recorded false
    refresh_system_caches
    echo "Done."
    exit 0
fi

#---------------------------------------------------------------------------------------------------
# Installing.

build="$(realpath -m "${QUILMA_BUILD_DIR:-$root/build}")"
artefacts="$build/Quilma_artefacts/Release"

vst3_bundle="$artefacts/VST3/Quilma.vst3"
lv2_bundle="$artefacts/LV2/Quilma.lv2"
standalone="$artefacts/Standalone/Quilma"
renderer="$build/quilma-render"
manuals=("$build/packaging/quilma.1.gz" "$build/packaging/quilma-render.1.gz")

for needed in "$vst3_bundle" "$lv2_bundle/manifest.ttl" "$standalone"; do
    [ -e "$needed" ] || fail "$needed is missing: build first (scripts/build.sh), or point QUILMA_BUILD_DIR at the build folder"
done

if $system && [ -z "$destdir" ] && command -v dpkg-query > /dev/null \
    && dpkg-query -W -f='${Status}' quilma 2>/dev/null | grep -q "install ok installed"; then
    fail "the quilma package is installed in these folders; remove it first (apt remove quilma), or install for your user only"
fi

if [ -f "$record" ]; then
    echo "Replacing the earlier installation $kind."
    remove_recorded true
fi

new_record="$(mktemp)"

note() { printf '%s\t%s\n' "$1" "$2" >> "$new_record"; }

# Creates a folder and its missing parents, recording each one it creates.
make_folder()
{
    local folder="$1" missing=()

    while [ ! -d "$folder" ]; do
        missing=("$folder" "${missing[@]}")
        folder="$(dirname "$folder")"
    done

    for folder in "${missing[@]}"; do
        mkdir "$folder"
        chmod 755 "$folder"
        note folder "$folder"
    done
}

# install_file <source> <destination> <mode>
install_file()
{
    make_folder "$(dirname "$2")"

    if [ -e "$2" ]; then
        echo "  replacing $2 (not installed by this script)"
    fi

    install -m "$3" "$1" "$2"
    note file "$2"
    echo "  $2"
}

# install_bundle <source folder> <destination folder>
install_bundle()
{
    make_folder "$(dirname "$2")"

    if [ -e "$2" ] || [ -L "$2" ]; then
        echo "  replacing $2 (not installed by this script)"
        rm -rf "$2"
    fi

    cp -R "$1" "$2"
    chmod -R u=rwX,go=rX "$2"
    # Shared objects need no execute bit.
    find "$2" -type f -exec chmod 644 {} +
    note bundle "$2"
    echo "  $2"
}

echo "Installing Quilma $kind from $build:"

install_bundle "$vst3_bundle" "$vst3_dir/Quilma.vst3"
install_bundle "$lv2_bundle" "$lv2_dir/Quilma.lv2"
install_file "$standalone" "$bin_dir/quilma" 755

if [ -x "$renderer" ]; then
    install_file "$renderer" "$bin_dir/quilma-render" 755
else
    echo "  (no quilma-render in the build folder; skipped)"
fi

# The user's desktop may not have ~/.local/bin on its PATH, so its entry names the program in full.
entry="$(mktemp)"
if $system; then
    cp "$root/packaging/quilma.desktop" "$entry"
else
    sed "s|^Exec=quilma\$|Exec=$bin_dir/quilma|" "$root/packaging/quilma.desktop" > "$entry"
fi
install_file "$entry" "$applications_dir/quilma.desktop" 644
rm -f "$entry"

install_file "$root/packaging/quilma.svg" "$icons_dir/scalable/apps/quilma.svg" 644

for size in 48 128 256; do
    icon="$build/packaging/icons/${size}x${size}/quilma.png"

    if [ -f "$icon" ]; then
        install_file "$icon" "$icons_dir/${size}x${size}/apps/quilma.png" 644
    fi
done

for manual in "${manuals[@]}"; do
    if [ -f "$manual" ]; then
        install_file "$manual" "$man_dir/$(basename "$manual")" 644
    fi
done

make_folder "$(dirname "$record")"
install -m 644 "$new_record" "$record"
rm -f "$new_record"
refresh_system_caches

echo "Done. Hosts find the plug-ins after their next scan; 'scripts/install.sh$($system && echo " --system") --uninstall' removes them again."

if ! $system; then
    case ":$PATH:" in
        *":$bin_dir:"*) ;;
        *) echo "Note: $bin_dir is not on your PATH; start the programs as $bin_dir/quilma and $bin_dir/quilma-render, or add it (Debian's ~/.profile does so at the next login)." ;;
    esac
fi

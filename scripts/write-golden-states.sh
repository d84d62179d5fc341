#!/usr/bin/env bash
# Writes the golden states of a release into tests/data/golden/<version>/ from the build in
# build/ (built here if needed): run it once, on the release's own code, before anything changes.
#
#   scripts/write-golden-states.sh [version]      (default: the project's version)
#
# 1. The hosting tests' writer saves each setting from the built VST3 and LV2 through the
#    framework's plug-in hosting, reloads it and records what the host reads (vst3/, lv2/,
#    hosted.tsv).
# 2. The built Standalone runs on a virtual display with a HOME of its own and is closed through
#    its window's close request, on which it saves its settings file: once from nothing (the
#    defaults) and once from a settings file holding one of the VST3 states' processor blob
#    (standalone/).
# 3. The unit tests' writer records how the processor reads each setting and renders it
#    (parameters.tsv, renders/).
# An existing folder is refused: goldens are written once and never replaced.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

"$root/scripts/setup-deps.sh"
"$root/scripts/build.sh" --target Quilma_Standalone quilma_hosting_tests quilma_tests

. "$build/quilma-project.env"
version="${1:-$QUILMA_VERSION}"
out="$root/tests/data/golden/$version"

[ ! -e "$out" ] || { echo "$out exists; golden states are never rewritten" >&2; exit 1; }
mkdir -p "$out"
export QUILMA_GOLDEN_WRITE_DIR="$out"

work="$(mktemp -d)"
server_pid=""
app_pid=""
cleanup()
{
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "write-golden-states: $*" >&2; exit 1; }

#---------------------------------------------------------------------------------------------------
echo "== VST3 and LV2 states through the framework's plug-in hosting"
hosting_tests="$(find "$build/tests/hosting" -type f -name quilma_hosting_tests -perm -u+x | head -n 1)"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$hosting_tests" \
    --gtest_filter='GoldenStates.WriteThisBuildsStates' --gtest_brief=1
[ -s "$out/hosted.tsv" ] || fail "the hosting tests wrote no states"

#---------------------------------------------------------------------------------------------------
echo "== Standalone settings files"
app="$(find "$build/Quilma_artefacts" -type f -name Quilma -path '*Standalone*' | head -n 1)"
[ -x "$app" ] || fail "no Standalone in $build"

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$work/display" > "$work/xvfb.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# The window manager's part, in Python over Xlib: "atoms" makes the window-manager atoms the
# framework looks for when it starts (without a window manager nobody has made them, and the
# framework would not know a close request), "close <window>" asks a window to close as a
# window manager's close button does (WM_DELETE_WINDOW).
x11()
{
    python3 - "$@" <<'EOF'
import ctypes, sys

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
display = x11.XOpenDisplay(None)
assert display, "no display"
atom = lambda name: x11.XInternAtom(display, name.encode(), 0)

if sys.argv[1] == "atoms":
    for name in ("WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                 "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"):
        atom(name)
else:
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(sys.argv[2], 16)
    event.xclient.message_type = atom("WM_PROTOCOLS")
    event.xclient.format = 32
    event.xclient.data[0] = atom("WM_DELETE_WINDOW")
    assert x11.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event))

x11.XFlush(display)
x11.XCloseDisplay(display)
EOF
}

x11 atoms

# standalone_settings <name> [settings file to start from]
standalone_settings()
{
    local name="$1" seed="${2:-}" home="$work/home-$1" window=""
    mkdir -p "$home/.config"
    [ -z "$seed" ] || cp "$seed" "$home/.config/Quilma.settings"

    HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" > "$work/app-$name.log" 2>&1 &
    app_pid=$!

    # The largest window of that name is the main one; the framework also keeps small hidden ones.
    for _ in $(seq 150); do
        window="$(xwininfo -root -tree | grep -E '^ +0x[0-9a-f]+ "Quilma": .* [0-9]+x[0-9]+' \
                  | awk '{ split ($(NF-1), s, "x"); split (s[2], h, "+"); print s[1] * h[1], $1 }' \
                  | sort -n | tail -n 1 | cut -d' ' -f2 || true)"
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "the Standalone showed no window ($name)"

    sleep 3
    x11 close "$window"

    for _ in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && fail "the Standalone did not close ($name)"
    wait "$app_pid" || fail "the Standalone failed ($name): $(cat "$work/app-$name.log")"
    app_pid=""

    local settings="$home/.config/Quilma.settings"
    grep -q 'name="filterState"' "$settings" || fail "the Standalone saved no state ($name)"
    mkdir -p "$out/standalone"
    cp "$settings" "$out/standalone/$name.settings"
}

standalone_settings defaults

# The seed holds the processor's blob from the VST3 state: the component state in the host's
# XML, less the framework's private data at its end. The framework writes binary as
# "<byte count>.<characters>", six bits a character from the lowest bit up, in its own alphabet.
python3 - "$out/vst3/noise-suppression-off.vst3state" "$work/seed.settings" <<'EOF'
import struct, sys, xml.etree.ElementTree as ET

alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"

def decode(text):
    size, chars = text.strip().split(".", 1)
    bits = sum(alphabet.index(c) << (6 * i) for i, c in enumerate(chars))
    return (bits & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")

def encode(data):
    bits = int.from_bytes(data, "little")
    return "%d.%s" % (len(data), "".join(alphabet[(bits >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6)))

host = open(sys.argv[1], "rb").read()
length = struct.unpack_from("<I", host, 4)[0]
component = decode(ET.fromstring(host[8:8 + length].rstrip(b"\0")).find("IComponent").text)
trailer = b"JUCEPrivateData"
assert component.endswith(trailer)
private = struct.unpack_from("<Q", component, len(component) - len(trailer) - 8)[0]
blob = component[:len(component) - len(trailer) - 16 - private]
assert blob[:4] == b"VC2!" and decode(encode(blob)) == blob
with open(sys.argv[2], "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>\n'
            % encode(blob))
EOF
standalone_settings noise-suppression-off "$work/seed.settings"

#---------------------------------------------------------------------------------------------------
echo "== how the processor reads each setting, and its renders"
"$build/tests/quilma_tests" --gtest_filter='GoldenStates.WriteThisBuildsRenders' --gtest_brief=1
[ -s "$out/parameters.tsv" ] || fail "the unit tests wrote no renders"

echo "Wrote $(find "$out" -type f | wc -l) files into $out"

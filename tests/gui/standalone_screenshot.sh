#!/usr/bin/env bash
# Starts the Standalone build on a virtual display of its own, takes a screenshot of the screen
# once the "Quilma" window is up, and checks that the window is at least the editor's size and
# that the screenshot shows the editor's cyan artwork and white captions.
#
#   tests/gui/standalone_screenshot.sh <Standalone executable> <screenshot.png>
#
# Needs Xvfb, xprop and xwininfo (x11-utils) and ImageMagick. HOME points at a temporary folder,
# so neither the Standalone's own settings nor the editor's touch the user's files.
set -euo pipefail

app="${1:?usage: $0 <Standalone executable> <screenshot.png>}"
shot="${2:?usage: $0 <Standalone executable> <screenshot.png>}"

magick="$(command -v convert-im6.q16 || command -v magick || command -v convert || true)"
[ -n "$magick" ] || { echo "ImageMagick is missing"; exit 1; }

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

display=""
for n in $(seq 91 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || { echo "no free display number"; exit 1; }

# -noreset keeps the atoms created below alive between clients.
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
server_pid=$!
export DISPLAY="$display"

for _ in $(seq 100); do
    xprop -root >/dev/null 2>&1 && break
    sleep 0.1
done

# Without a window manager nobody has created the window-manager atoms that the framework
# sets on every new window, and the server would reject the window. Naming them in a root
# property creates them.
xprop -root -f QUILMA_WM_ATOMS 32a -set QUILMA_WM_ATOMS \
    "WM_PROTOCOLS,WM_TAKE_FOCUS,WM_DELETE_WINDOW,_NET_WM_PING,WM_CHANGE_STATE,WM_STATE,_NET_WM_WINDOW_TYPE,_NET_WM_STATE,_NET_WM_STATE_HIDDEN"

mkdir -p "$work/home/.config"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$app" >"$work/app.log" 2>&1 &
app_pid=$!

geometry=""
for _ in $(seq 150); do
    kill -0 "$app_pid" 2>/dev/null || { echo "the Standalone exited early:"; cat "$work/app.log"; exit 1; }
    # The largest window of that name; the framework also keeps small hidden ones.
    geometry="$(xwininfo -root -tree 2>/dev/null | grep -E '"Quilma"' | grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' \
                | awk -Fx '{ split ($2, h, "+"); print $1 * h[1], $0 }' | sort -n | tail -n 1 | cut -d' ' -f2 || true)"
    [ -n "$geometry" ] && [ "${geometry%%x*}" -ge 300 ] && break
    sleep 0.1
done
[ -n "$geometry" ] || { echo "no window named Quilma appeared"; exit 1; }

# Let the editor paint and its start-up fade and the framework's badge run out.
sleep 5

rm -f "$shot"
import -display "$display" -window root "$shot"

width="${geometry%%x*}"
rest="${geometry#*x}"
height="${rest%%+*}"
echo "window: $geometry, screenshot: $shot"

count()    # pixels within 25 % of a colour
{
    "$magick" "$shot" -alpha off -fuzz 25% -fill white -opaque "$1" -fuzz 0 -fill black +opaque white \
        -format "%[fx:round(mean*w*h)]" info:
}

cyan="$(count 'rgb(0,255,255)')"
white="$(count 'rgb(255,255,255)')"
echo "cyan pixels: $cyan, white pixels: $white"

status=0
[ "$width" -ge 300 ] && [ "$height" -ge 480 ] || { echo "window smaller than the 300 x 480 editor"; status=1; }
[ "$cyan" -ge 1500 ] || { echo "too little cyan: the editor's artwork is missing"; status=1; }
[ "$white" -ge 300 ] || { echo "too little white: the editor's captions are missing"; status=1; }
exit $status

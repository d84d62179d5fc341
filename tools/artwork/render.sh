#!/bin/sh
# Renders the SVG sources in this folder to the PNGs embedded from Resources/.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out="$here/../../Resources"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

render()
{
    rsvg-convert --format=png --width="$2" --height="$3" --output="$out/$4" "$1"
}

render "$here/logo.svg" 134 135 logo.png
render "$here/title.svg" 400 100 title.png
render "$here/fet_symbol.svg" 249 249 fet_symbol.png

for state in "power_off:#00ffff" "power_off_hover:#008888" "power_on:#ff0000" "power_on_hover:#910000"
do
    name=${state%%:*}
    colour=${state#*:}
    sed "s/@COLOUR@/$colour/" "$here/power.svg" > "$tmp/$name.svg"
    render "$tmp/$name.svg" 100 100 "$name.png"
done

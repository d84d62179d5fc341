#!/usr/bin/env bash
# Installs what is missing, builds the plug-ins and the renderer, and renders the built-in demo
# phrase through the effect into build/demo-out.wav.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/setup-deps.sh"
"$root/scripts/build.sh"

"$root/build/quilma-render" "$root/build/demo-out.wav"

artefacts="$root/build/Quilma_artefacts/Release"
echo
echo "Demo rendered:  $root/build/demo-out.wav"
echo "Plug-ins built: $artefacts/VST3/Quilma.vst3"
echo "                $artefacts/LV2/Quilma.lv2"
echo "                $artefacts/Standalone/Quilma"

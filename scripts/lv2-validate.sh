#!/usr/bin/env bash
# Checks an LV2 bundle's Turtle files against the LV2 schemas with Debian's lv2_validate (lv2-dev,
# which runs sord_validate from sordi), then has lilv read the plug-in (lv2info).
#
#   scripts/lv2-validate.sh [Quilma.lv2]     (default: the bundle in build/, built if missing)
#
# Passes only with no error and no warning. The framework generates the Turtle files;
# cmake/QuilmaLv2Turtle.cmake corrects what the schemas reject.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bundle="${1:-$root/build/Quilma_artefacts/Release/LV2/Quilma.lv2}"

"$root/scripts/setup-deps.sh"

if [ $# -eq 0 ] && { [ ! -f "$bundle/manifest.ttl" ] || [ ! -f "$root/build/quilma-project.env" ]; }; then
    "$root/scripts/build.sh" --target Quilma_LV2
fi

[ -f "$bundle/manifest.ttl" ] || { echo "no LV2 bundle at $bundle" >&2; exit 1; }
bundle="$(cd "$bundle" && pwd)"

fail() { echo "LV2 validation failed: $*" >&2; exit 1; }

# lv2_validate lists every schema file it reads on its own command line when it fails; only the
# findings and the summary are of interest.
report="$(cd "$bundle" && lv2_validate ./*.ttl 2>&1 || true)"
findings="$(grep -E -A3 '^(error|warning):' <<< "$report" || true)"
summary="$(grep -E '^Found [0-9]+ errors' <<< "$report" || true)"

echo "lv2_validate $bundle/*.ttl: ${summary:-no summary}"
[ -z "$findings" ] || { echo "$findings" >&2; fail "the schemas reject the bundle's Turtle"; }
[[ "$summary" == "Found 0 errors "* ]] || { echo "$report" >&2; fail "lv2_validate did not finish"; }

# lilv reads the plug-in from the bundle alone, with its ports and its parameters.
uri="$(sed -n 's/^<\(.*\)>$/\1/p' "$bundle/manifest.ttl" | head -n 1)"
info="$(LV2_PATH="$(dirname "$bundle")" lv2info "$uri")" || fail "lv2info cannot read $uri"

for expected in "Name: +Quilma" "Symbol: +audio_in_1" "Symbol: +audio_out_2" "Symbol: +enabled"; do
    grep -qE "^\s+$expected\$" <<< "$info" || { echo "$info" >&2; fail "lv2info does not show $expected"; }
done

echo "LV2 validation passed"

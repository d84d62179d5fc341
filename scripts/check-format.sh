#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it with `.clang-format`
# (the generated network weights excepted), and names the lines. To fix the files instead:
#   git ls-files '*.cpp' '*.h' ':!Source/Model/RADedu24Weights.h' | xargs clang-format-14 -i
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Another version may break lines differently, so the check asks for the one the files follow.
format=clang-format-14
if ! command -v "$format" >/dev/null 2>&1; then
    echo "check-format: $format is missing (scripts/setup-deps.sh installs it)" >&2
    exit 1
fi

git ls-files -z '*.cpp' '*.h' ':!Source/Model/RADedu24Weights.h' \
    | xargs -0 "$format" --dry-run --Werror
echo "Formatting: every C++ file follows .clang-format"

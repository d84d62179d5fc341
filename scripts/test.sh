#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite with CTest under a virtual display.
# Extra arguments go to ctest, for example `scripts/test.sh -R Model`. The exhaustive checks of the
# exact maths (label long, several minutes) run only with QUILMA_LONG_TESTS=1, or on their own with
# `cd build && ctest -L long`.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/setup-deps.sh"
"$root/scripts/build.sh"

cd "$root/build"
# -noreset: test programs come and go in parallel, and a server that resets whenever its last
# client leaves forgets the window-manager names the next program's windows rely on.
skip_long=(-LE long)
[ "${QUILMA_LONG_TESTS:-0}" = 1 ] && skip_long=()

xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure --parallel "${QUILMA_JOBS:-2}" "${skip_long[@]}" "$@"

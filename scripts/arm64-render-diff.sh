#!/usr/bin/env bash
# Renders the built-in demo phrase at drives 0, 5 and 10 with the amd64 quilma-render (build/) and
# the arm64 one (build-arm64/, under qemu-user), with the same noise seed, and prints how far apart
# the two are: the samples that differ, the largest difference, and where the first one is.
# Build both first: scripts/build.sh --target quilma-render and scripts/build-arm64.sh.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
native="${QUILMA_BUILD_DIR:-$root/build}/quilma-render"
arm64="${QUILMA_ARM64_BUILD_DIR:-$root/build-arm64}/quilma-render"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for drive in 0 5 10; do
    "$native" --seed 1 --drive "$drive" "$work/amd64-$drive.wav" > /dev/null
    qemu-aarch64-static "$arm64" --seed 1 --drive "$drive" "$work/arm64-$drive.wav" > /dev/null
done

/usr/bin/python3 - "$work" <<'PYTHON'
import sys
import numpy as np
from scipy.io import wavfile

work = sys.argv[1]
for drive in (0, 5, 10):
    rate, a = wavfile.read(f"{work}/amd64-{drive}.wav")
    _, b = wavfile.read(f"{work}/arm64-{drive}.wav")
    assert a.dtype == np.float32 and a.shape == b.shape, (a.dtype, a.shape, b.shape)
    differ = np.flatnonzero((a.view(np.uint32) != b.view(np.uint32)).reshape(len(a), -1).any(axis=1))
    if len(differ) == 0:
        print(f"drive {drive:2d}: {a.shape[0]} samples, bit-identical")
        continue
    d = np.abs(a.astype(np.float64) - b.astype(np.float64))
    peak = np.max(np.abs(a))
    print(f"drive {drive:2d}: {len(differ)} of {a.shape[0]} samples differ, the first at {differ[0] / rate:.4f} s; "
          f"largest difference {d.max():.3g} ({20 * np.log10(d.max() / peak):.1f} dB below the peak {peak:.3f}), "
          f"RMS difference {np.sqrt(np.mean(d ** 2)):.3g}")
PYTHON

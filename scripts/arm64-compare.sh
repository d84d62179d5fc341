#!/usr/bin/env bash
# Compares the arm64 build with the amd64 one, the arm64 programs running under qemu-user:
#   1. the system library's expf and tanhf, Debian 12's aarch64 build against its x86-64 build, on
#      every 509th float bit pattern: how many results differ, where, and by how many units in the
#      last place;
#   2. quilma-render (build/ against build-arm64/) at drives 0, 5 and 10 with the same noise seed:
#      the samples that differ, the largest difference and where the first one is, once with each
#      rendering its built-in demo phrase (the phrase is synthesised on each machine) and once with
#      both processing one file, the amd64 demo phrase rendered with --bypass.
# Build both first: scripts/build.sh --target quilma-render and scripts/build-arm64.sh.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
native="${QUILMA_BUILD_DIR:-$root/build}/quilma-render"
arm64="${QUILMA_ARM64_BUILD_DIR:-$root/build-arm64}/quilma-render"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat > "$work/sweep.c" <<'C'
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

int main (void)
{
    for (uint64_t b = 0; b <= 0xffffffffu; b += 509)
    {
        const uint32_t bits = (uint32_t) b;
        volatile float x;
        memcpy ((void*) &x, &bits, sizeof bits);
        const float out[2] = { expf (x), tanhf (x) };
        fwrite (out, sizeof out, 1, stdout);
    }
    return 0;
}
C
gcc -O2 "$work/sweep.c" -o "$work/sweep-amd64" -lm
aarch64-linux-gnu-gcc -O2 "$work/sweep.c" -o "$work/sweep-arm64" -lm
"$work/sweep-amd64" > "$work/sweep-amd64.bin"
qemu-aarch64-static "$work/sweep-arm64" > "$work/sweep-arm64.bin"

/usr/bin/python3 - "$work" <<'PYTHON'
import sys
import numpy as np

work = sys.argv[1]
a = np.fromfile(f"{work}/sweep-amd64.bin", dtype=np.uint32).reshape(-1, 2).astype(np.int64)
b = np.fromfile(f"{work}/sweep-arm64.bin", dtype=np.uint32).reshape(-1, 2).astype(np.int64)
x = np.abs((np.arange(len(a), dtype=np.uint64) * 509).astype(np.uint32).view(np.float32))
for i, name in enumerate(("expf", "tanhf")):
    differ = np.flatnonzero(a[:, i] != b[:, i])
    if len(differ) == 0:
        print(f"{name}: all {len(a)} inputs give the same result")
        continue
    print(f"{name}: {len(differ)} of {len(a)} inputs differ, with {x[differ].min():.4g} <= |x| <= {x[differ].max():.4g}, "
          f"by at most {np.abs(a[differ, i] - b[differ, i]).max()} units in the last place")
PYTHON

"$native" --seed 1 --bypass "$work/input.wav" > /dev/null

for drive in 0 5 10; do
    "$native" --seed 1 --drive "$drive" "$work/demo-amd64-$drive.wav" > /dev/null
    qemu-aarch64-static "$arm64" --seed 1 --drive "$drive" "$work/demo-arm64-$drive.wav" > /dev/null
    "$native" --seed 1 --drive "$drive" "$work/input.wav" "$work/same-amd64-$drive.wav" > /dev/null
    qemu-aarch64-static "$arm64" --seed 1 --drive "$drive" "$work/input.wav" "$work/same-arm64-$drive.wav" > /dev/null
done

/usr/bin/python3 - "$work" <<'PYTHON'
import sys
import numpy as np
from scipy.io import wavfile

work = sys.argv[1]
for kind, label in (("demo", "demo phrase"), ("same", "same input")):
    for drive in (0, 5, 10):
        rate, a = wavfile.read(f"{work}/{kind}-amd64-{drive}.wav")
        _, b = wavfile.read(f"{work}/{kind}-arm64-{drive}.wav")
        assert a.dtype == np.float32 and a.shape == b.shape, (a.dtype, a.shape, b.shape)
        a, b = a.reshape(len(a), -1), b.reshape(len(b), -1)
        differ = np.flatnonzero((a.view(np.uint32) != b.view(np.uint32)).any(axis=1))
        head = f"{label}, drive {drive:2d}: "
        if len(differ) == 0:
            print(f"{head}{len(a)} frames, bit-identical")
            continue
        d = np.abs(a.astype(np.float64) - b.astype(np.float64))
        peak = np.max(np.abs(a))
        print(f"{head}{len(differ)} of {len(a)} frames differ, the first at {differ[0] / rate:.4f} s; "
              f"largest difference {d.max():.3g} ({20 * np.log10(d.max() / peak):.1f} dB below the peak {peak:.3f}), "
              f"RMS difference {np.sqrt(np.mean(d ** 2)):.3g}")
PYTHON

#!/usr/bin/env python3
"""Draws docs/oversampling-spectrum.png: the spectrum of a 5003 Hz tone at -6 dBFS through the
preamp at drive 10, at 1x and at 4x, rendered by quilma-render at 48000.

    tools/measure/spectrum_picture.py [build folder]      (default: build)

Needs numpy, scipy and matplotlib (tools/trainer/setup-deps.sh installs them).
"""
import pathlib
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import scipy.io.wavfile  # noqa: E402

root = pathlib.Path(__file__).resolve().parents[2]
build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "build"
rate, length, settle = 48000, 1 << 16, 24000
# A prime number of FFT bins, so no alias of a harmonic lands on another harmonic.
frequency = 6833 * rate / length

with tempfile.TemporaryDirectory() as folder:
    t = np.arange(settle + length) / rate
    tone = (0.5 * np.sin(2 * np.pi * frequency * t)).astype(np.float32)
    source = pathlib.Path(folder) / "tone.wav"
    scipy.io.wavfile.write(source, rate, np.stack([tone, tone], axis=1))
    spectra = {}

    for factor in (1, 4):
        out = pathlib.Path(folder) / f"out{factor}.wav"
        subprocess.run([str(build / "quilma-render"), "--seed", "1", "--drive", "10", "--oversample", str(factor),
                        str(source), str(out)], check=True, stdout=subprocess.DEVNULL)
        y = scipy.io.wavfile.read(out)[1][settle:, 0].astype(np.float64)
        power = np.abs(np.fft.rfft(y)) ** 2
        spectra[factor] = 10 * np.log10(power / power.max() + 1e-30)

hz = np.arange(length // 2 + 1) * rate / length
fig, axes = plt.subplots(2, 1, figsize=(8, 5), sharex=True, sharey=True)

for ax, factor in zip(axes, (1, 4)):
    harmonics = np.zeros_like(hz, dtype=bool)
    harmonics[6833::6833] = True
    ax.plot(hz / 1000, spectra[factor], color="#39c6d6", linewidth=0.6)
    ax.plot(hz[harmonics] / 1000, spectra[factor][harmonics], "o", color="#0a5560", markersize=3)
    ax.set_ylim(-140, 5)
    ax.set_xlim(0, 24)
    ax.set_ylabel("dB")
    ax.set_title(f"{factor}x: 5 kHz at -6 dBFS, drive 10 (dots: the tone and its harmonics; the rest is aliasing and noise)",
                 fontsize=8)
    ax.grid(alpha=0.3)

axes[1].set_xlabel("kHz")
fig.tight_layout()
fig.savefig(root / "docs" / "oversampling-spectrum.png", dpi=100)

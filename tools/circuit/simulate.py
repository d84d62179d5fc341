#!/usr/bin/python3
"""Run audio through the reference JFET preamp circuit with ngspice.

Signals are in network units: 1 unit at the input is INPUT_VOLTS_PER_UNIT volts at the
circuit's source, and the circuit's output voltage divided by OUTPUT_VOLTS_PER_UNIT is the
output in units, which makes the small-signal gain at 1 kHz exactly UNIT_GAIN.

Usage as a tool: simulate.py in.wav out.wav [--scale S]   (in.wav holds network units / S)
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.interpolate import CubicSpline
from scipy.signal import resample_poly

HERE = os.path.dirname(os.path.abspath(__file__))
DECK = os.path.join(HERE, "fet_preamp.cir")
RATE = 48000
OVERSAMPLING = 4
INPUT_VOLTS_PER_UNIT = 0.036
# Measured with calibrate(): circuit gain at 1 kHz, small signal.
SMALL_SIGNAL_GAIN = 13.38
# The plug-in multiplies the network's output by 1.6 at 0 dB output gain: a network gain of
# 1 / 1.6 leaves the effect level with its bypass where the drive gain is 1 (drive 2.4).
UNIT_GAIN = 0.625
OUTPUT_VOLTS_PER_UNIT = SMALL_SIGNAL_GAIN * INPUT_VOLTS_PER_UNIT / UNIT_GAIN


def read_raw(path):
    """Read the time and the single saved vector from an ngspice binary raw file."""
    with open(path, "rb") as f:
        data = f.read()
    marker = b"Binary:\n"
    pos = data.index(marker)
    header = data[:pos].decode("ascii", "replace").splitlines()
    nvars = npoints = None
    for line in header:
        if line.startswith("No. Variables:"):
            nvars = int(line.split(":")[1])
        elif line.startswith("No. Points:"):
            npoints = int(line.split(":")[1])
    values = np.frombuffer(data[pos + len(marker):], dtype=np.float64)
    npoints = min(npoints, values.size // nvars)
    values = values[: npoints * nvars].reshape(npoints, nvars)
    return values[:, 0], values[:, 1]


def simulate_volts(volts_48k, workdir=None):
    """Circuit output voltage at 48 kHz for an input voltage at 48 kHz."""
    x = np.asarray(volts_48k, dtype=np.float64)
    hi_rate = RATE * OVERSAMPLING
    x_hi = resample_poly(x, OVERSAMPLING, 1)
    n_hi = x_hi.size
    t_hi = np.arange(n_hi) / hi_rate
    own_dir = workdir is None
    workdir = workdir or tempfile.mkdtemp(prefix="fetsim-")
    try:
        src = os.path.join(workdir, "input.txt")
        np.savetxt(src, np.column_stack([t_hi, x_hi]), fmt="%.10e")
        with open(DECK) as f:
            deck = f.read()
        tstep = 1.0 / hi_rate
        deck = (deck.replace("{INPUT}", src)
                    .replace("{TSTEP}", repr(tstep))
                    .replace("{TSTOP}", repr(t_hi[-1])))
        cir = os.path.join(workdir, "deck.cir")
        with open(cir, "w") as f:
            f.write(deck)
        raw = os.path.join(workdir, "out.raw")
        proc = subprocess.run(["ngspice", "-b", "-r", raw, cir], capture_output=True, text=True)
        if proc.returncode != 0 or not os.path.exists(raw):
            raise RuntimeError("ngspice failed:\n" + proc.stdout[-2000:] + proc.stderr[-2000:])
        t, v = read_raw(raw)
        # The solver's own time points are irregular: fit a spline through them and
        # decimate from the oversampled grid with a proper anti-alias filter.
        keep = np.concatenate([[True], np.diff(t) > 0])
        spline = CubicSpline(t[keep], v[keep])
        y_hi = spline(np.clip(t_hi, t[0], t[-1]))
        return resample_poly(y_hi, 1, OVERSAMPLING)[: x.size]
    finally:
        if own_dir:
            for name in os.listdir(workdir):
                os.remove(os.path.join(workdir, name))
            os.rmdir(workdir)


def simulate_units(units_48k):
    """Circuit response in network units."""
    y = simulate_volts(np.asarray(units_48k, dtype=np.float64) * INPUT_VOLTS_PER_UNIT)
    return y / OUTPUT_VOLTS_PER_UNIT


def calibrate():
    t = np.arange(int(0.3 * RATE)) / RATE
    x = 1e-4 * np.sin(2 * np.pi * 1000 * t)
    y = simulate_volts(x)
    seg = slice(int(0.2 * RATE), None)
    ref = np.exp(-2j * np.pi * 1000 * t[seg])
    gain = np.abs(np.sum(y[seg] * ref)) / np.abs(np.sum(x[seg] * ref))
    phase = np.angle(np.sum(y[seg] * ref) / np.sum(x[seg] * ref), deg=True)
    return gain, phase


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("input", nargs="?")
    p.add_argument("output", nargs="?")
    p.add_argument("--scale", type=float, default=1.0, help="network units per WAV unit (the drive gain)")
    p.add_argument("--calibrate", action="store_true", help="print the small-signal gain at 1 kHz")
    a = p.parse_args()
    if a.calibrate:
        gain, phase = calibrate()
        print(f"gain at 1 kHz: {gain:.3f} ({20 * np.log10(gain):.2f} dB), phase {phase:.1f} deg")
        return 0
    if not a.input or not a.output:
        p.error("input and output WAV files are required")
    from scipy.io import wavfile
    rate, x = wavfile.read(a.input)
    if rate != RATE:
        sys.exit(f"{a.input}: the circuit runs at {RATE} Hz, the file is {rate} Hz")
    if x.dtype.kind == "i":
        x = x / float(np.iinfo(x.dtype).max + 1)
    x = x.astype(np.float64)
    if x.ndim > 1:
        x = x[:, 0]
    y = simulate_units(x * a.scale) / a.scale
    wavfile.write(a.output, RATE, y.astype(np.float32))
    return 0


if __name__ == "__main__":
    sys.exit(main())

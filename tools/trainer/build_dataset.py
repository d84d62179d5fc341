#!/usr/bin/python3
"""Render the training, validation and held-out material and run it through the circuit.

Each clip is simulated once, at 48 kHz, with its input band-limited to 20 kHz; the 44.1 kHz
pair is the same input and circuit output resampled, which is what a simulation at 44.1 kHz
gives for a band-limited input (the circuit runs in continuous time). Results are cached per
clip in the work folder, so an interrupted run resumes."""
import argparse
import dataclasses
import os
import sys

import numpy as np
from scipy.signal import butter, resample_poly, sosfilt

import paths
import material
import measures
import simulate

RATES = (48000, 44100)
DRIVES = [0.0, 2.4, 5.0, 7.5, 10.0]
BAND_EDGE = 20000.0
SPLIT_IDS = {"train": 0, "val": 1, "test": 2}
# Held-out host peaks: the original kinds at half scale, the sustained kinds at full scale.
TEST_HOST_PEAK = 0.5
TEST_SUSTAINED_HOST_PEAK = 1.0


@dataclasses.dataclass
class Clip:
    name: str       # file stem: index, kind and gain
    split: str
    kind: str
    gain: float     # drive gain the material was scaled by (1 for training material)
    rate: int
    x: np.ndarray   # network input, units
    y: np.ndarray   # circuit output, units

    @property
    def drive(self):
        """The drive setting whose gain this is, or None for training material."""
        return next((d for d in DRIVES if abs(drive_gain(d) - self.gain) < 1e-3), None) \
            if self.split == "test" else None


def drive_gain(drive):
    return 10 ** ((2.5 * drive - 6) / 10)


def band_limit(x):
    return sosfilt(butter(10, BAND_EDGE, fs=material.RATE, output="sos"), x)


def to_rate(v, rate):
    """A 48 kHz signal at another rate, with a long polyphase anti-alias filter."""
    if rate == material.RATE:
        return np.asarray(v, np.float32)
    g = np.gcd(rate, material.RATE)
    return resample_poly(np.asarray(v, np.float64), rate // g, material.RATE // g,
                         window=("kaiser", 10.0)).astype(np.float32)


def plans(seed):
    # The log-uniform peaks leave some kinds without a loud clip (the noise bursts peaked at 4 units),
    # so every kind also gets clips at heavy-drive levels, and the sustained kinds more at the levels
    # of drive 10 (a full-scale host signal is 79 units); appended, so earlier indices keep their clips.
    loud = [k for k in material.KINDS if k != "level"]
    sustained = len(material.SUSTAINED)
    train = (material.clip_plan(np.random.default_rng(seed), 45, 6.0)
             + material.clip_plan(np.random.default_rng(seed + 10), 25, 6.0, material.SUSTAINED, 0.3, 90.0)
             + material.clip_plan(np.random.default_rng(seed + 20), 2 * len(loud), 6.0, loud, 8.0, 90.0)
             + material.clip_plan(np.random.default_rng(seed + 30), 2 * sustained, 6.0, material.SUSTAINED, 30.0, 90.0))
    val = (material.clip_plan(np.random.default_rng(seed + 1), 9, 4.0)
           + material.clip_plan(np.random.default_rng(seed + 11), 5, 4.0, material.SUSTAINED, 1.0, 90.0)
           + material.clip_plan(np.random.default_rng(seed + 21), len(loud), 4.0, loud, 8.0, 90.0)
           + material.clip_plan(np.random.default_rng(seed + 31), sustained, 4.0, material.SUSTAINED, 30.0, 90.0))
    test = ([(k, 3.0, TEST_HOST_PEAK) for k in material.KINDS if k != "level"]
            + [(k, 6.0, TEST_SUSTAINED_HOST_PEAK) for k in material.SUSTAINED])
    return {"train": train, "val": val, "test": test}


def clip_path(split, index, kind, gain):
    return os.path.join(paths.WORK, split, f"{index:03d}_{kind}_g{gain:.4f}.npz")


def render(job):
    split, index, kind, dur, peak, seed, gain = job
    path = clip_path(split, index, kind, gain)
    if os.path.exists(path):
        return path
    rng = np.random.default_rng([seed, SPLIT_IDS[split], index])
    x = band_limit(material.make_clip(rng, kind, dur, peak)) * gain
    y = simulate.simulate_units(x)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    np.savez(path + ".tmp.npz", x=x.astype(np.float32), y=y.astype(np.float32), kind=kind, gain=gain)
    os.replace(path + ".tmp.npz", path)
    return path


def jobs(seed):
    out = []
    p = plans(seed)
    for split in ("train", "val"):
        for i, (kind, dur, peak) in enumerate(p[split]):
            out.append((split, i, kind, dur, peak, seed, 1.0))
    for i, (kind, dur, peak) in enumerate(p["test"]):
        for d in DRIVES:
            out.append(("test", i, kind, dur, peak, seed, drive_gain(d)))
    return out


def load(split, rates=RATES):
    """Every rendered clip of a split, once per rate."""
    folder = os.path.join(paths.WORK, split)
    clips = []
    if not os.path.isdir(folder):
        return clips
    for name in sorted(os.listdir(folder)):
        if name.endswith(".npz") and ".tmp" not in name:
            d = np.load(os.path.join(folder, name))
            for rate in rates:
                clips.append(Clip(name[:-4], split, str(d["kind"]), float(d["gain"]), rate,
                                  to_rate(d["x"], rate), to_rate(d["y"], rate)))
    return clips


def check_derived_rate(split, name, rate=44100, edge=0.05):
    """Compare a clip's derived pair at another rate with a simulation run at that rate:
    (plain ESR, pre-emphasised ESR) between the two circuit outputs, edges left out."""
    d = np.load(os.path.join(paths.WORK, split, name + ".npz"))
    x = to_rate(d["x"], rate)
    simulate.RATE = rate
    try:
        direct = simulate.simulate_units(x.astype(np.float64))
    finally:
        simulate.RATE = material.RATE
    derived = to_rate(d["y"], rate).astype(np.float64)
    keep = slice(int(edge * rate), len(x) - int(edge * rate))
    return (float(measures.esr(derived[keep], direct[keep])),
            float(measures.esr_emphasised(derived[keep], direct[keep])))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--seed", type=int, default=2026)
    ap.add_argument("--procs", type=int, default=1, help="ngspice processes at a time")
    ap.add_argument("--splits", default="train,val,test")
    ap.add_argument("--reverse", action="store_true",
                    help="last clip first, so a second run can work towards the first from the other end")
    ap.add_argument("--check-rate", metavar="SPLIT/CLIP",
                    help="instead of rendering: compare a rendered clip's derived 44.1 kHz circuit output "
                         "with a simulation at 44.1 kHz")
    a = ap.parse_args()
    if a.check_rate:
        split, name = a.check_rate.split("/")
        plain, emph = check_derived_rate(split, name)
        print(f"{a.check_rate}: derived against simulated at 44100 Hz: plain ESR {plain:.2e} "
              f"({10 * np.log10(plain):.1f} dB), pre-emphasised {emph:.2e} ({10 * np.log10(emph):.1f} dB)")
        return 0
    wanted = set(a.splits.split(","))
    todo = [j for j in jobs(a.seed) if j[0] in wanted]
    if a.reverse:
        todo.reverse()
    if a.procs > 1:
        from multiprocessing import Pool
        with Pool(a.procs) as pool:
            done = pool.imap_unordered(render, todo)
            for k, path in enumerate(done):
                print(f"[{k + 1}/{len(todo)}] {os.path.basename(path)}", flush=True)
    else:
        for k, job in enumerate(todo):
            print(f"[{k + 1}/{len(todo)}] {os.path.basename(render(job))}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

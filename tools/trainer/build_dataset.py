#!/usr/bin/python3
"""Render the training, validation and held-out test material and run it through the circuit.

Results are cached per clip in the work folder, so an interrupted run resumes."""
import argparse
import os
import sys
from multiprocessing import Pool

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "circuit"))
import material  # noqa: E402
import simulate  # noqa: E402

WORK = os.path.join(HERE, "work")
DRIVES = [0.0, 2.4, 5.0, 7.5, 10.0]
TEST_HOST_PEAK = 0.5
SPLIT_IDS = {"train": 0, "val": 1, "test": 2}


def drive_gain(drive):
    return 10 ** ((2.5 * drive - 6) / 10)


def plans(seed):
    train = material.clip_plan(np.random.default_rng(seed), 45, 6.0)
    val = material.clip_plan(np.random.default_rng(seed + 1), 9, 4.0)
    test = [(k, 3.0, TEST_HOST_PEAK) for k in material.KINDS if k != "level"]
    return {"train": train, "val": val, "test": test}


def render(job):
    split, index, kind, dur, peak, seed, gain = job
    path = os.path.join(WORK, split, f"{index:03d}_{kind}_g{gain:.4f}.npz")
    if os.path.exists(path):
        return path
    rng = np.random.default_rng([seed, SPLIT_IDS[split], index])
    x = material.make_clip(rng, kind, dur, peak) * gain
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


def load(split):
    folder = os.path.join(WORK, split)
    items = []
    if not os.path.isdir(folder):
        return items
    for name in sorted(os.listdir(folder)):
        if name.endswith(".npz") and ".tmp" not in name:
            d = np.load(os.path.join(folder, name))
            items.append((name, d["x"], d["y"], float(d["gain"])))
    return items


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--seed", type=int, default=2026)
    ap.add_argument("--procs", type=int, default=2)
    ap.add_argument("--splits", default="train,val,test")
    a = ap.parse_args()
    wanted = set(a.splits.split(","))
    todo = [j for j in jobs(a.seed) if j[0] in wanted]
    with Pool(a.procs) as pool:
        for k, path in enumerate(pool.imap_unordered(render, todo)):
            print(f"[{k + 1}/{len(todo)}] {os.path.basename(path)}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Write the best checkpoint as the plug-in's compiled-in weight header, and the held-out
fixtures the C++ tests compare against (input, circuit output and the trainer's own output)."""
import argparse
import os
import sys

import numpy as np
from scipy.io import wavfile

import paths
import build_dataset
import measures
import network

# (held-out clip, drive, network rate, seconds): a chord passage where saturation sets in, bass
# and a sustained saw or square sweep at full drive, and drums at 44.1 kHz.
FIXTURES = [("chords", 5.0, 48000, 2.0), ("bass", 10.0, 48000, 2.0),
            ("wavesweep", 10.0, 48000, 3.0), ("drums", 2.4, 44100, 2.0)]


def fixture_stem(kind, drive, rate):
    return f"heldout_{kind}_drive{drive:g}" + ("" if rate == 48000 else f"_{rate // 100}")


def write_fixture(net, kind, drive, rate, seconds):
    found = [c for c in build_dataset.load("test", (rate,)) if c.kind == kind and c.drive == drive]
    if not found:
        sys.exit(f"the held-out clip {kind} at drive {drive:g} has not been rendered (build_dataset.py)")
    n = int(seconds * rate)
    x, y = found[0].x[:n], found[0].y[:n]
    model = network.run(net, x).astype(np.float32)
    os.makedirs(paths.FIXTURES, exist_ok=True)
    stem = fixture_stem(kind, drive, rate)
    for tag, data in (("input", x), ("circuit", y), ("trainer", model)):
        wavfile.write(os.path.join(paths.FIXTURES, f"{stem}_{tag}.wav"), rate, data.astype(np.float32))
    print(f"fixture {stem}: {seconds:g} s at {rate} Hz, ESR {measures.esr(model.astype(np.float64), y):.5f}, "
          f"output mean model {model.mean():+.4f} circuit {y.mean():+.4f}")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--name", default="preamp")
    ap.add_argument("--fixtures-only", action="store_true",
                    help="leave the header alone and write the fixtures for the weights it holds")
    a = ap.parse_args()
    if a.fixtures_only:
        net = network.load("shipped")
    else:
        net, state = network.load_checkpoint(a.name)
        weights = network.to_plugin(net)
        problems = network.check_facts(weights)
        if problems:
            sys.exit("the weight set breaks its fixed facts:\n  " + "\n  ".join(problems))
        # The history carries on from the run a checkpoint started from, whose validation set may
        # have been another: the best epoch is the one that scored this run's best.
        best = next(r for r in reversed(state["history"]) if r["val_score"] == state["best_val"])
        network.write_header(weights, f"checkpoint '{a.name}' (best of {state['epoch']} epochs: epoch "
                             f"{best['epoch']}, validation score {state['best_val']:.5f})")
        print(f"wrote {os.path.relpath(paths.HEADER, paths.ROOT)}")
    for fixture in FIXTURES:
        write_fixture(net, *fixture)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Measure the compiled-in weight set against the circuit and draw the report image.

ESR per drive setting over the held-out set (host-level material scaled by the drive gain, as
the plug-in does), then a PNG: circuit against model for a note, transfer curves and harmonic
spectra at several drive settings."""
import argparse
import os
import re
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "circuit"))
import build_dataset  # noqa: E402
import gru  # noqa: E402
import simulate  # noqa: E402

RATE = 48000


def load_header(path=os.path.join(ROOT, "Source", "Model", "RADedu24Weights.h")):
    """The weight set exactly as the plug-in compiles it."""
    text = open(path).read()

    def block(name):
        body = text.split(f"float {name}")[1].split("};")[0]
        body = body.split("=", 1)[1]
        return np.array([np.float32(v) for v in re.findall(r"[-+]?[0-9.]+(?:e[-+]?[0-9]+)?(?=f)", body)],
                        dtype=np.float32)

    inp = block("input[72]").reshape(1, 72)
    rec = block("recurrent[24][72]").reshape(24, 72)
    out = block("output[24]")
    return inp, rec, out


def net_from_plugin(inp, rec, out):
    net = gru.Net()
    with torch.no_grad():
        wih = np.zeros((72, 1), np.float32)
        whh = np.zeros((72, 24), np.float32)
        for j in range(72):
            wih[gru.PERM[j], 0] = inp[0, j]
            whh[gru.PERM[j], :] = rec[:, j]
        net.gru.weight_ih_l0.copy_(torch.from_numpy(wih))
        net.gru.weight_hh_l0.copy_(torch.from_numpy(whh))
        net.lin.weight.copy_(torch.from_numpy(out.reshape(1, 24)))
    net.eval()
    return net


def run(net, x):
    with torch.no_grad():
        y, _ = net(torch.from_numpy(np.asarray(x, np.float32)).view(1, -1, 1))
    return y.numpy().ravel().astype(np.float64)


def esr(pred, target):
    return float(np.sum((pred - target) ** 2) / np.sum(target ** 2))


def esr_by_drive(net):
    items = build_dataset.load("test")
    rows = []
    for d in build_dataset.DRIVES:
        g = build_dataset.drive_gain(d)
        sel = [it for it in items if abs(it[3] - g) < 1e-3]
        err = sum(np.sum((run(net, x) - y) ** 2) for _, x, y, _ in sel)
        ref = sum(np.sum(y.astype(np.float64) ** 2) for _, x, y, _ in sel)
        per_clip = {name.split("_")[1]: esr(run(net, x), y) for name, x, y, _ in sel}
        rows.append((d, g, err / ref, per_clip))
    return rows


def tone(freq, seconds, amp):
    t = np.arange(int(seconds * RATE)) / RATE
    fade = np.minimum(1.0, t / 0.02)
    return amp * np.sin(2 * np.pi * freq * t) * fade


def report(net, path, drives=(0.0, 2.4, 5.0, 7.5, 10.0)):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    plt.style.use("dark_background")
    fig = plt.figure(figsize=(15, 10), dpi=100)
    fig.suptitle("Quilma preamp model against the JFET circuit", fontsize=16, color="#7ff")
    colours = plt.cm.cool(np.linspace(0, 1, len(drives)))

    # A note: a held-out plucked note at drive 7.5, once the pick's noise has died away.
    items = [it for it in build_dataset.load("test") if "pluck" in it[0]
             and abs(it[3] - build_dataset.drive_gain(7.5)) < 1e-3]
    ax = fig.add_subplot(2, 2, 1)
    if items:
        _, x, y, _ = items[0]
        start = int(np.argmax(np.abs(y) > 0.3 * np.max(np.abs(y)))) + int(0.1 * RATE)
        sl = slice(start, start + int(0.03 * RATE))
        t = np.arange(sl.stop - sl.start) / RATE * 1000
        ax.plot(t, y[sl], color="#0ff", lw=2.2, label="circuit")
        ax.plot(t, run(net, x)[sl], color="#f0f", lw=1.0, ls="--", label="model")
        ax.set_title(f"Held-out plucked note, drive 7.5 (ESR {esr(run(net, x), y) * 100:.2f} %)")
        ax.set_xlabel("ms")
        ax.set_ylabel("output (network units)")
        ax.legend()

    # Transfer curves: the last cycle of a 1 kHz tone at half the host's full scale, per drive
    # (mid-band, where the circuit's filters barely shift the phase).
    ax = fig.add_subplot(2, 2, 2)
    ax3 = fig.add_subplot(2, 1, 2)
    for d, c in zip(drives, colours):
        g = build_dataset.drive_gain(d)
        x = tone(1000.0, 0.1, 0.5 * g)
        y_c = simulate.simulate_units(x) / g
        y_m = run(net, x) / g
        cyc = slice(len(x) - RATE // 1000 - 1, len(x))
        ax.plot(x[cyc] / g, y_c[cyc], color=c, lw=2.2, alpha=0.5)
        ax.plot(x[cyc] / g, y_m[cyc], color=c, lw=0.9, ls="--", label=f"drive {d:g}")
        # Harmonic spectrum of a 1 kHz tone.
        x = tone(1000.0, 0.3, 0.5 * g)
        seg = slice(int(0.1 * RATE), int(0.3 * RATE))
        win = np.hanning(seg.stop - seg.start)
        for sig, style, alpha in ((simulate.simulate_units(x), "-", 0.5), (run(net, x), "--", 1.0)):
            spec = np.abs(np.fft.rfft(sig[seg] * win))
            f = np.fft.rfftfreq(seg.stop - seg.start, 1 / RATE)
            harm = [spec[np.argmin(np.abs(f - k * 1000))] for k in range(1, 11)]
            db = 20 * np.log10(np.maximum(np.array(harm) / harm[0], 1e-6))
            offs = (list(drives).index(d) - 2) * 0.12
            ax3.bar(np.arange(1, 11) + offs + (0.0 if style == "-" else 0.05), db + 120, bottom=-120,
                    width=0.06 if style == "-" else 0.05, color=c, alpha=alpha,
                    label=f"drive {d:g}" if style == "-" else None)
    ax.set_title("Transfer curve, 1 kHz at half scale (solid: circuit, dashed: model)")
    ax.set_xlabel("input (host level)")
    ax.set_ylabel("output / drive gain")
    ax.legend(fontsize=8)
    ax3.set_title("Harmonics of a 1 kHz tone at half scale, relative to the fundamental (wide: circuit, narrow: model)")
    ax3.set_xlabel("harmonic")
    ax3.set_ylabel("dB")
    ax3.set_ylim(-100, 5)
    ax3.set_xticks(range(1, 11))
    ax3.legend(fontsize=8, ncol=5)
    fig.tight_layout()
    fig.savefig(path)
    print(f"wrote {path}")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--checkpoint", help="evaluate a trainer checkpoint instead of the compiled-in header")
    ap.add_argument("--latest", action="store_true", help="with --checkpoint: its last weights, not its best epoch's")
    ap.add_argument("--report", default=os.path.join(ROOT, "docs", "model-report.png"))
    ap.add_argument("--no-report", action="store_true")
    a = ap.parse_args()
    if a.checkpoint:
        ck = torch.load(os.path.join(HERE, "checkpoints", f"{a.checkpoint}.pt"))
        net = gru.Net()
        net.load_state_dict(ck["model"] if a.latest else (ck["state"]["best"] or ck["model"]))
        net.eval()
    else:
        net = net_from_plugin(*load_header())
    print("drive   gain     ESR (held-out set)   per clip")
    for d, g, e, per in esr_by_drive(net):
        clips = " ".join(f"{k}={v * 100:.2f}%" for k, v in per.items())
        print(f"{d:5.1f} {g:7.3f}   {e * 100:8.3f} %          {clips}")
    if not a.no_report:
        os.makedirs(os.path.dirname(a.report), exist_ok=True)
        report(net, a.report)
    return 0


if __name__ == "__main__":
    sys.exit(main())

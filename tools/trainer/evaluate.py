#!/usr/bin/python3
"""Measure a weight set against the circuit on the held-out set and draw the report image.

Per rate and drive setting (host-level material scaled by the drive gain, as the plug-in does;
with --dc-blocker the network's output also goes through the plug-in's 2 Hz DC blocker):
pooled plain and pre-emphasised ESR, the worst clip, and at heavy drive the output mean of the
model and of the circuit per clip. Then a PNG: circuit against model for a note, transfer
curves, the output's running mean on sustained heavy material, ESR by drive at both rates and
harmonic spectra."""
import argparse
import os
import sys
from typing import NamedTuple

import numpy as np

import paths
import build_dataset
import dc_blocker
import measures
import network
import simulate

HEAVY = (7.5, 10.0)
MEAN_SECONDS = 0.5


def held_out_runs(net, rates=build_dataset.RATES, through_dc_blocker=False):
    """{(rate, drive): [(clip, model output)]} over the held-out set, one batch per group."""
    clips = build_dataset.load("test", rates)
    runs = {}
    for rate in rates:
        for d in build_dataset.DRIVES:
            group = [c for c in clips if c.rate == rate and c.drive == d]
            for n in sorted({len(c.x) for c in group}):
                same = [c for c in group if len(c.x) == n]
                ys = network.run(net, np.stack([c.x for c in same]))
                if through_dc_blocker:
                    ys = dc_blocker.apply(ys, rate)
                runs.setdefault((rate, d), []).extend(zip(same, ys))
    return runs


class SummaryRow(NamedTuple):
    """The held-out set's pooled ESRs at one rate and drive, and its worst clip by plain ESR."""
    rate: int
    drive: float
    plain: float
    emphasised: float
    worst_kind: str
    worst_esr: float


def summary(runs):
    """A row for each rate and drive."""
    rows = []
    for (rate, d), pairs in sorted(runs.items()):
        plain = measures.pooled([(y, c.y) for c, y in pairs])
        emph = measures.pooled([(y, c.y) for c, y in pairs], emphasised=True)
        worst = max(pairs, key=lambda p: measures.esr(p[1], p[0].y))
        rows.append(SummaryRow(rate, d, plain, emph, worst[0].kind, float(measures.esr(worst[1], worst[0].y))))
    return rows


def print_tables(runs, label):
    print(f"{label}: pooled ESR over the held-out set")
    print(" rate   drive    plain    pre-emph.   worst clip (plain)")
    for row in summary(runs):
        print(f"{row.rate:6d}  {row.drive:5.1f}  {row.plain * 100:6.3f} %  {row.emphasised * 100:6.3f} %   "
              f"{row.worst_kind} {row.worst_esr * 100:.2f} %")
    print(f"{label}: output mean per clip at heavy drive, model / circuit (units)")
    for (rate, d), pairs in sorted(runs.items()):
        if d in HEAVY:
            cells = " ".join(f"{c.kind}={y.mean():+.3f}/{c.y.mean():+.3f}" for c, y in pairs)
            print(f"{rate:6d}  {d:5.1f}  {cells}")


def tone(freq, seconds, amp, rate=simulate.RATE):
    t = np.arange(int(seconds * rate)) / rate
    return amp * np.sin(2 * np.pi * freq * t) * np.minimum(1.0, t / 0.02)


def running_mean(v, rate, seconds=MEAN_SECONDS):
    """Two passes of a box average: the slow drift, with a bass note's ripple well suppressed.
    Returns (times of the centres, means)."""
    n = int(seconds * rate)
    box = np.ones(n) / n
    m = np.convolve(np.convolve(v, box, mode="valid"), box, mode="valid")
    return (np.arange(m.size) + n - 1) / rate, m


def report(net, runs, path, drives=(0.0, 2.4, 5.0, 7.5, 10.0), title="Quilma preamp model against the JFET circuit"):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    plt.style.use("dark_background")
    fig = plt.figure(figsize=(15, 15), dpi=100)
    fig.suptitle(title, fontsize=16, color="#7ff")
    colours = plt.cm.cool(np.linspace(0, 1, len(drives)))
    rate = simulate.RATE

    # A held-out plucked note at drive 7.5, once the pick's noise has died away.
    ax = fig.add_subplot(3, 2, 1)
    pluck = [(c, y) for c, y in runs[(rate, 7.5)] if c.kind == "pluck"]
    if pluck:
        c, y_m = pluck[0]
        start = int(np.argmax(np.abs(c.y) > 0.3 * np.max(np.abs(c.y)))) + int(0.1 * rate)
        sl = slice(start, start + int(0.03 * rate))
        t = np.arange(sl.stop - sl.start) / rate * 1000
        ax.plot(t, c.y[sl], color="#0ff", lw=2.2, label="circuit")
        ax.plot(t, y_m[sl], color="#f0f", lw=1.0, ls="--", label="model")
        ax.set_title(f"Held-out plucked note, drive 7.5 (ESR {measures.esr(y_m, c.y) * 100:.2f} %)")
        ax.set_xlabel("ms")
        ax.set_ylabel("output (network units)")
        ax.legend()

    # The output's running mean on sustained material at full drive: the circuit is AC-coupled.
    ax = fig.add_subplot(3, 2, 3)
    for kind, colour in (("wavesweep", "#0ff"), ("longbass", "#ff0"), ("heldchords", "#f80")):
        found = [(c, y) for c, y in runs[(rate, 10.0)] if c.kind == kind]
        if found:
            c, y_m = found[0]
            ax.plot(*running_mean(c.y, rate), color=colour, lw=3.0, alpha=0.45, label=f"{kind}: circuit")
            ax.plot(*running_mean(y_m, rate), color=colour, lw=1.2, label=f"{kind}: model")
    ax.axhline(0, color="#888", lw=0.5)
    ax.set_title(f"Output mean (two {MEAN_SECONDS:g} s box averages), held-out sustained clips at drive 10, 48 kHz",
                 fontsize=10)
    ax.set_xlabel("s")
    ax.set_ylabel("mean output (network units)")
    ax.legend(fontsize=8, ncol=3, loc="upper left")

    # Pooled ESR per drive at both network rates.
    ax = fig.add_subplot(3, 2, 4)
    rows = summary(runs)
    rates = sorted({row.rate for row in rows}, reverse=True)
    for k, (r, colour) in enumerate(zip(rates, ("#0ff", "#f0f"))):
        sel = [row for row in rows if row.rate == r]
        pos = np.arange(len(sel)) + (k - 0.5) * 0.4
        ax.bar(pos - 0.1, [row.plain * 100 for row in sel], width=0.18, color=colour, label=f"{r} Hz plain")
        ax.bar(pos + 0.1, [row.emphasised * 100 for row in sel], width=0.18, color=colour, alpha=0.45,
               label=f"{r} Hz pre-emphasised")
        for p, row in zip(pos, sel):
            ax.text(p - 0.1, row.plain * 100, f"{row.plain * 100:.2f}", ha="center", va="bottom", fontsize=7)
    ax.set_xticks(np.arange(len(drives)))
    ax.set_xticklabels([f"drive {d:g}" for d in drives])
    ax.set_ylabel("pooled ESR over the held-out set (%)")
    ax.set_title("Error by drive setting at both network rates")
    ax.legend(fontsize=8)

    # Transfer curves (the last cycle of a 1 kHz tone at half the host's full scale) and
    # harmonic spectra, per drive.
    ax = fig.add_subplot(3, 2, 2)
    ax3 = fig.add_subplot(3, 1, 3)
    for d, c in zip(drives, colours):
        g = build_dataset.drive_gain(d)
        x = tone(1000.0, 0.3, 0.5 * g)
        y_c = simulate.simulate_units(x)
        y_m = network.run(net, x.astype(np.float32))
        cyc = slice(len(x) - rate // 1000 - 1, len(x))
        ax.plot(x[cyc] / g, y_c[cyc] / g, color=c, lw=2.2, alpha=0.5)
        ax.plot(x[cyc] / g, y_m[cyc] / g, color=c, lw=0.9, ls="--", label=f"drive {d:g}")
        seg = slice(int(0.1 * rate), int(0.3 * rate))
        win = np.hanning(seg.stop - seg.start)
        for sig, style, alpha in ((y_c, "-", 0.5), (y_m, "--", 1.0)):
            spec = np.abs(np.fft.rfft(sig[seg] * win))
            f = np.fft.rfftfreq(seg.stop - seg.start, 1 / rate)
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
    ap.add_argument("--model", default="shipped",
                    help="'shipped' (the compiled-in header), a checkpoint NAME (its best epoch) or NAME:latest")
    ap.add_argument("--report", default=paths.REPORT)
    ap.add_argument("--no-report", action="store_true")
    ap.add_argument("--dc-blocker", action="store_true",
                    help="measure the output as the plug-in has it, after its DC blocker")
    a = ap.parse_args()
    net = network.load(a.model)
    runs = held_out_runs(net, through_dc_blocker=a.dc_blocker)
    print_tables(runs, a.model)
    if not a.no_report:
        os.makedirs(os.path.dirname(a.report), exist_ok=True)
        title = "Quilma preamp model against the JFET circuit"
        if a.dc_blocker:
            title += " (model output after the plug-in's DC blocker)"
        report(net, runs, a.report, title=title)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Train the 24-unit bias-free GRU on the circuit's responses, at 48 kHz and 44.1 kHz at once.

The loss adds pre-emphasised ESR (the treble), plain ESR (everything as it sounds) and the
ESR of the error's running mean (slow drift), each normalised per segment so quiet and loud
passages count alike; truncated back-propagation with a warm-up; Adam with gradient clipping
and a learning rate halved when validation stalls. Checkpoints after every epoch; a rerun
resumes."""
import argparse
import json
import os
import sys
import time
from typing import NamedTuple

import numpy as np
import torch

import paths
import build_dataset
import dc_blocker
import measures
import network


class Segments(NamedTuple):
    """Training segments, one a row, and the rate each was taken at."""
    inputs: np.ndarray
    targets: np.ndarray
    rates: np.ndarray


class Validation(NamedTuple):
    """Mean ESRs over the validation clips and rates. The score, the average of the plain and the
    pre-emphasised one, picks the best epoch and steers the learning rate."""
    score: float
    plain: float
    emphasised: float


def segments(clips, length, rng, count, min_rms=1e-4, loud_peak=None, loud_repeats=1, rate_repeats=None):
    """count random segments of the clips (non-overlapping within a clip), skipping near-silent
    ones; segments whose input peaks above loud_peak are drawn loud_repeats times as often, and
    those of a clip at a rate in rate_repeats ({rate: repeats}) that many times as often again."""
    picks = []
    for c in clips:
        offset = int(rng.integers(0, length))
        for start in range(offset, len(c.x) - length + 1, length):
            if np.sqrt(np.mean(c.y[start:start + length] ** 2)) < min_rms:
                continue
            loud = loud_peak is not None and np.max(np.abs(c.x[start:start + length])) > loud_peak
            repeats = (loud_repeats if loud else 1) * (rate_repeats or {}).get(c.rate, 1)
            picks.extend([(c, start)] * repeats)
    chosen = [picks[i] for i in rng.permutation(len(picks))[:count(len(picks))]]
    return Segments(np.stack([c.x[s:s + length] for c, s in chosen]),
                    np.stack([c.y[s:s + length] for c, s in chosen]),
                    np.array([c.rate for c, _ in chosen], dtype=np.float64))


def schedule_value(schedule, epoch, parse):
    """The entry in force at an epoch of a comma-separated FIRST_EPOCH:VALUE list, or None."""
    value = None
    entries = sorted((e.split(":", 1) for e in schedule.split(",") if e), key=lambda e: int(e[0]))
    for first, rest in entries:
        if epoch >= int(first):
            value = parse(rest)
    return value


@torch.no_grad()
def validate(net, clips, through_dc_blocker=False):
    """The validation score and its two parts."""
    plain, emph = [], []
    for rate in build_dataset.RATES:
        group = [c for c in clips if c.rate == rate]
        n = min(len(c.x) for c in group)
        ys = network.run(net, np.stack([c.x[:n] for c in group]))
        if through_dc_blocker:
            ys = dc_blocker.apply(ys, rate)
        ts = np.stack([c.y[:n] for c in group]).astype(np.float64)
        plain.extend(measures.esr(ys, ts))
        emph.extend(measures.esr_emphasised(ys, ts))
    return Validation(0.5 * (np.mean(plain) + np.mean(emph)), float(np.mean(plain)), float(np.mean(emph)))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--name", default="preamp")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--epochs", type=int, default=400)
    ap.add_argument("--hours", type=float, default=0.0, help="stop after this many hours (0: no limit)")
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--warmup", type=int, default=2048)
    ap.add_argument("--window", type=int, default=2048)
    ap.add_argument("--windows", type=int, default=12, help="windows per segment after the warm-up")
    ap.add_argument("--fraction", type=float, default=0.1, help="share of the segments one epoch visits")
    ap.add_argument("--loud-schedule", default="0:5:3",
                    help="comma-separated FIRST_EPOCH:PEAK:REPEATS: from FIRST_EPOCH on, segments whose input "
                         "peaks above PEAK units are drawn REPEATS times (heavy drive is the hardest part)")
    ap.add_argument("--lr-schedule", default="",
                    help="comma-separated FIRST_EPOCH:LR: from FIRST_EPOCH on, the learning rate is at most LR")
    ap.add_argument("--rate-repeats", default="",
                    help="comma-separated RATE:REPEATS: segments at RATE are drawn REPEATS times as often")
    ap.add_argument("--emphasised-weight", type=float, default=0.5, help="loss share of the pre-emphasised ESR")
    ap.add_argument("--plain-weight", type=float, default=0.25, help="loss share of the plain ESR")
    ap.add_argument("--low-weight", type=float, default=1.0, help="loss share of the running mean's ESR")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--snapshots", action="store_true",
                    help="also keep every epoch's weights in work/snapshots/")
    ap.add_argument("--through-dc-blocker", action="store_true",
                    help="measure the loss and validation after the plug-in's DC blocker, as the plug-in sounds")
    ap.add_argument("--unconstrained", action="store_true", help="train without the shipped set's fixed facts")
    ap.add_argument("--restart-lr", action="store_true",
                    help="on resuming, start again from --lr with a fresh plateau schedule")
    ap.add_argument("--start-from", default="",
                    help="when NAME has no checkpoint yet, begin from this checkpoint's weights")
    ap.add_argument("--from-best", action="store_true", help="with --start-from: its best epoch's weights")
    a = ap.parse_args()

    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    train_clips = build_dataset.load("train")
    val_clips = build_dataset.load("val")
    net = network.Net()
    masks, values = network.fixed_masks(net)
    constrained = not a.unconstrained
    if constrained:
        network.apply_constraints(net, masks, values)
    opt = torch.optim.Adam(net.parameters(), lr=a.lr)
    sched = torch.optim.lr_scheduler.ReduceLROnPlateau(opt, factor=0.5, patience=4, min_lr=1e-5)
    os.makedirs(paths.CHECKPOINTS, exist_ok=True)
    ckpt_path = os.path.join(paths.CHECKPOINTS, f"{a.name}.pt")
    state = {"epoch": 0, "best_val": float("inf"), "best": None, "history": []}
    source = ckpt_path if os.path.exists(ckpt_path) else (
        os.path.join(paths.CHECKPOINTS, f"{a.start_from}.pt") if a.start_from else "")
    if source:
        ck = network.read_checkpoint(source)
        net.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        sched.load_state_dict(ck["sched"])
        state = ck["state"]
        if source != ckpt_path:
            if a.from_best and state["best"] is not None:
                net.load_state_dict(state["best"])
            state = dict(state, best_val=float("inf"), best=None, history=list(state["history"]))
        if a.restart_lr:
            for group in opt.param_groups:
                group["lr"] = a.lr
            sched = torch.optim.lr_scheduler.ReduceLROnPlateau(opt, factor=0.5, patience=4, min_lr=1e-5)
        if constrained:
            network.apply_constraints(net, masks, values)
        print(f"resumed from {os.path.basename(source)} at epoch {state['epoch']}, "
              f"best validation score {state['best_val']:.5f}", flush=True)

    seg_len = a.warmup + a.windows * a.window
    rate_repeats = {int(r): int(n) for r, n in (e.split(":") for e in a.rate_repeats.split(",") if e)}
    started = time.time()
    while state["epoch"] < a.epochs:
        if a.hours and time.time() - started > a.hours * 3600:
            break
        epoch = state["epoch"]
        t0 = time.time()
        rng = np.random.default_rng([a.seed, epoch])
        cap = schedule_value(a.lr_schedule, epoch, float)
        if cap is not None:
            for group in opt.param_groups:
                group["lr"] = min(group["lr"], cap)
        loud = schedule_value(a.loud_schedule, epoch, lambda v: v.split(":"))
        loud_peak, loud_repeats = (float(loud[0]), int(loud[1])) if loud else (None, 1)
        xs, ys, rates = segments(train_clips, seg_len, rng, lambda n: max(a.batch, int(n * a.fraction)),
                                 loud_peak=loud_peak, loud_repeats=loud_repeats, rate_repeats=rate_repeats)
        net.train()
        losses = []
        for b in range(0, len(xs) - a.batch + 1, a.batch):
            x = torch.from_numpy(xs[b:b + a.batch]).unsqueeze(-1)
            y = torch.from_numpy(ys[b:b + a.batch])
            with torch.no_grad():
                warm, h = net(x[:, :a.warmup])
                reference = (None, None)
                if a.through_dc_blocker:
                    poles = torch.from_numpy(dc_blocker.pole(rates[b:b + a.batch])).float()
                    # Each window's error counts against the segment's mean window energy: the
                    # blocker's slow settling after a loud passage must not weigh as much as the
                    # quiet window it lands in is quiet.
                    trained = y[:, a.warmup:]
                    reference = (measures.signal_energy(trained) / a.windows,
                                 measures.signal_energy(measures.emphasise(trained)) / a.windows)
                    # The error goes through the blocker (the target has no offset to remove), which
                    # starts settled on the error's mean over the warm-up.
                    err = warm[..., 0] - y[:, :a.warmup]
                    _, blocker = dc_blocker.run(err, poles, err.mean(-1), torch.zeros_like(err[:, 0]))
            for w in range(a.windows):
                s = a.warmup + w * a.window
                pred, h = net(x[:, s:s + a.window], h)
                pred, tgt = pred[..., 0], y[:, s:s + a.window]
                if a.through_dc_blocker:
                    err, blocker = dc_blocker.run(pred - tgt, poles, *blocker)
                    pred = tgt + err
                    blocker = tuple(v.detach() for v in blocker)
                loss = (a.emphasised_weight * measures.esr_emphasised(pred, tgt, reference=reference[1])
                        + a.plain_weight * measures.esr(pred, tgt, reference=reference[0])
                        + a.low_weight * measures.esr_low_band(pred, tgt, reference=reference[0])).mean()
                opt.zero_grad()
                loss.backward()
                torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
                opt.step()
                if constrained:
                    network.apply_constraints(net, masks, values)
                h = h.detach()
                losses.append(float(loss))
        net.eval()
        val = validate(net, val_clips, a.through_dc_blocker)
        sched.step(val.score)
        state["epoch"] = epoch + 1
        state["history"].append({"epoch": epoch + 1, "loss": float(np.mean(losses)), "val_score": val.score,
                                 "val_plain": val.plain, "val_emphasised": val.emphasised,
                                 "lr": opt.param_groups[0]["lr"], "seconds": time.time() - t0})
        if val.score < state["best_val"]:
            state["best_val"] = val.score
            state["best"] = {k: v.clone() for k, v in net.state_dict().items()}
        torch.save({"model": net.state_dict(), "opt": opt.state_dict(), "sched": sched.state_dict(),
                    "state": state, "args": vars(a)}, ckpt_path + ".tmp")
        os.replace(ckpt_path + ".tmp", ckpt_path)
        if a.snapshots:
            # Every epoch's weights, so an epoch can be chosen afterwards by another measure.
            os.makedirs(os.path.join(paths.WORK, "snapshots"), exist_ok=True)
            torch.save(net.state_dict(), os.path.join(paths.WORK, "snapshots", f"{a.name}-{epoch + 1}.pt"))
        print(json.dumps(state["history"][-1]) + f" best {state['best_val']:.5f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

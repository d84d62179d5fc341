#!/usr/bin/python3
"""Train the 24-unit bias-free GRU on the circuit's responses.

ESR loss on pre-emphasised signals, normalised per segment so quiet and loud passages count
alike; truncated back-propagation with a warm-up; Adam with gradient clipping and a learning
rate halved when validation stalls. Checkpoints after every epoch; a rerun resumes."""
import argparse
import json
import os
import sys
import time

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import build_dataset  # noqa: E402
import gru  # noqa: E402

CHECKPOINTS = os.path.join(HERE, "checkpoints")


def pre_emphasis(v):
    return v[:, 1:] - 0.85 * v[:, :-1]


def error_to_signal(p, t, eps=1e-7):
    return ((t - p) ** 2).sum(1) / ((t ** 2).sum(1) + eps)


def esr(pred, target):
    """Pre-emphasised error-to-signal ratio per sequence, shape (batch,)."""
    return error_to_signal(pre_emphasis(pred[..., 0]), pre_emphasis(target[..., 0]))


def plain_esr(pred, target):
    """Error-to-signal ratio without pre-emphasis, which also counts low-frequency errors."""
    return error_to_signal(pred[..., 0], target[..., 0])


def dc_term(pred, target, eps=1e-7):
    p, t = pred[..., 0], target[..., 0]
    return (t.mean(1) - p.mean(1)) ** 2 / ((t ** 2).mean(1) + eps)


def segments(items, length, rng, min_rms=1e-4, loud_peak=None, loud_repeats=1):
    """Random non-overlapping segments of every clip, skipping near-silent ones; segments whose
    input peaks above loud_peak are taken loud_repeats times."""
    xs, ys = [], []
    for _, x, y, _ in items:
        offset = int(rng.integers(0, length))
        for start in range(offset, len(x) - length + 1, length):
            seg_y = y[start:start + length]
            if np.sqrt(np.mean(seg_y ** 2)) < min_rms:
                continue
            seg_x = x[start:start + length]
            repeats = loud_repeats if loud_peak is not None and np.max(np.abs(seg_x)) > loud_peak else 1
            xs.extend([seg_x] * repeats)
            ys.extend([seg_y] * repeats)
    order = rng.permutation(len(xs))
    return np.stack(xs)[order], np.stack(ys)[order]


def loud_setting(schedule, epoch):
    """(peak, repeats) in force at an epoch; (None, 1) before the schedule's first entry."""
    peak, repeats = None, 1
    for entry in sorted((tuple(float(v) for v in e.split(":")) for e in schedule.split(",") if e), key=lambda e: e[0]):
        if epoch >= entry[0]:
            peak, repeats = entry[1], int(entry[2])
    return peak, repeats


@torch.no_grad()
def validate(net, items):
    scores = []
    for _, x, y, _ in items:
        pred, _ = net(torch.from_numpy(x).view(1, -1, 1))
        scores.append(float(esr(pred, torch.from_numpy(y).view(1, -1, 1))[0]))
    return float(np.mean(scores)) if scores else float("inf")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--name", default="preamp")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--epochs", type=int, default=400)
    ap.add_argument("--hours", type=float, default=0.0, help="stop after this many hours (0: no limit)")
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--batch", type=int, default=64)
    ap.add_argument("--warmup", type=int, default=1000)
    ap.add_argument("--window", type=int, default=2048)
    ap.add_argument("--windows", type=int, default=4, help="windows per segment after the warm-up")
    ap.add_argument("--fraction", type=float, default=0.5, help="share of the segments one epoch visits")
    ap.add_argument("--loud-schedule", default="0:4:3",
                    help="comma-separated FIRST_EPOCH:PEAK:REPEATS: from FIRST_EPOCH on, segments whose input "
                         "peaks above PEAK units are drawn REPEATS times (heavy drive is the hardest part)")
    ap.add_argument("--lr-schedule", default="",
                    help="comma-separated FIRST_EPOCH:LR: from FIRST_EPOCH on, the learning rate is at most LR")
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--unconstrained", action="store_true", help="train without the shipped set's fixed facts")
    ap.add_argument("--restart-lr", action="store_true",
                    help="on resuming, start again from --lr with a fresh plateau schedule")
    ap.add_argument("--start-from", default="",
                    help="when NAME has no checkpoint yet, begin from this checkpoint's weights")
    ap.add_argument("--from-best", action="store_true", help="with --start-from: its best epoch's weights")
    ap.add_argument("--plain-weight", type=float, default=0.0,
                    help="share of the loss given to the ESR without pre-emphasis (taken from the "
                         "pre-emphasised ESR's 0.75), so heavy drive's low-frequency errors count too")
    a = ap.parse_args()

    torch.set_num_threads(a.threads)
    torch.manual_seed(a.seed)
    train_items = build_dataset.load("train")
    val_items = build_dataset.load("val")
    net = gru.Net()
    masks, values = gru.fixed_masks(net)
    constrained = not a.unconstrained
    if constrained:
        gru.apply_constraints(net, masks, values)
    opt = torch.optim.Adam(net.parameters(), lr=a.lr)
    sched = torch.optim.lr_scheduler.ReduceLROnPlateau(opt, factor=0.5, patience=4, min_lr=1e-5)
    os.makedirs(CHECKPOINTS, exist_ok=True)
    ckpt_path = os.path.join(CHECKPOINTS, f"{a.name}.pt")
    state = {"epoch": 0, "best_val": float("inf"), "best": None, "history": []}
    source = ckpt_path if os.path.exists(ckpt_path) else (
        os.path.join(CHECKPOINTS, f"{a.start_from}.pt") if a.start_from else "")
    if source:
        ck = torch.load(source)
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
            gru.apply_constraints(net, masks, values)
        print(f"resumed from {os.path.basename(source)} at epoch {state['epoch']}, "
              f"best validation ESR {state['best_val']:.5f}", flush=True)

    seg_len = a.warmup + a.windows * a.window
    started = time.time()
    while state["epoch"] < a.epochs:
        if a.hours and time.time() - started > a.hours * 3600:
            break
        epoch = state["epoch"]
        t0 = time.time()
        rng = np.random.default_rng([a.seed, epoch])
        for entry in (e for e in a.lr_schedule.split(",") if e):
            first, cap = entry.split(":")
            if epoch >= int(first):
                for group in opt.param_groups:
                    group["lr"] = min(group["lr"], float(cap))
        loud_peak, loud_repeats = loud_setting(a.loud_schedule, epoch)
        xs, ys = segments(train_items, seg_len, rng, loud_peak=loud_peak, loud_repeats=loud_repeats)
        keep = max(a.batch, int(len(xs) * a.fraction))
        xs, ys = xs[:keep], ys[:keep]
        net.train()
        losses = []
        for b in range(0, len(xs) - a.batch + 1, a.batch):
            x = torch.from_numpy(xs[b:b + a.batch]).unsqueeze(-1)
            y = torch.from_numpy(ys[b:b + a.batch]).unsqueeze(-1)
            with torch.no_grad():
                _, h = net(x[:, :a.warmup])
            for w in range(a.windows):
                s = a.warmup + w * a.window
                pred, h = net(x[:, s:s + a.window], h)
                tgt = y[:, s:s + a.window]
                loss = ((0.75 - a.plain_weight) * esr(pred, tgt) + a.plain_weight * plain_esr(pred, tgt)
                        + 0.25 * dc_term(pred, tgt)).mean()
                opt.zero_grad()
                loss.backward()
                torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
                opt.step()
                if constrained:
                    gru.apply_constraints(net, masks, values)
                h = h.detach()
                losses.append(float(loss))
        net.eval()
        val = validate(net, val_items)
        sched.step(val)
        state["epoch"] = epoch + 1
        state["history"].append({"epoch": epoch + 1, "loss": float(np.mean(losses)), "val_esr": val,
                                 "lr": opt.param_groups[0]["lr"], "seconds": time.time() - t0})
        if val < state["best_val"]:
            state["best_val"] = val
            state["best"] = {k: v.clone() for k, v in net.state_dict().items()}
        torch.save({"model": net.state_dict(), "opt": opt.state_dict(), "sched": sched.state_dict(),
                    "state": state, "args": vars(a)}, ckpt_path + ".tmp")
        os.replace(ckpt_path + ".tmp", ckpt_path)
        print(json.dumps(state["history"][-1]) + f" best {state['best_val']:.5f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

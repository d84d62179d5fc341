"""The network in PyTorch form, the facts its weights keep, and its conversion to the plug-in's
storage (the compiled-in header) and back.

torch.nn.GRU is the reset-after form with its rows stacked reset, update, candidate;
the plug-in stores gate columns update, reset, candidate."""
import os
import re
from typing import NamedTuple

import numpy as np
import torch
from torch import nn

import paths

UNITS = 24
# Plug-in gate column j is torch row PERM[j].
PERM = list(range(24, 48)) + list(range(0, 24)) + list(range(48, 72))

LOWEST = np.float32("-0.62087137")
HIGHEST = np.float32("0.6909335")
OUTPUT_ABS_SUM = 7.4031

# Values the shipped weight set carries exactly: (tensor, plug-in index, value).
FIXED = [
    ("input", (0, 0), "0.19700016"), ("input", (0, 1), "-0.33278048"),
    ("input", (0, 2), "-0.16494237"), ("input", (0, 3), "-0.0049140262"),
    ("input", (0, 24), "-0.1325108"), ("input", (0, 48), "0.07442818"),
    ("input", (0, 71), "0.09894975"),
    ("recurrent", (0, 0), "0.013455625"), ("recurrent", (0, 1), "0.22136949"),
    ("recurrent", (0, 2), "0.14537446"), ("recurrent", (0, 3), "0.12630774"),
    ("recurrent", (1, 0), "-0.060338683"), ("recurrent", (23, 71), "0.016197646"),
    ("output", (0, 0), "-0.025677098"), ("output", (0, 1), "-0.0076920665"),
    ("output", (0, 2), "-0.424284"), ("output", (0, 3), "-0.44079387"),
    ("output", (0, 23), "0.53192145"),
]


class Net(nn.Module):
    def __init__(self):
        super().__init__()
        self.gru = nn.GRU(1, UNITS, bias=False, batch_first=True)
        self.lin = nn.Linear(UNITS, 1, bias=False)

    def forward(self, x, h=None):
        out, h = self.gru(x, h)
        return self.lin(out), h


def torch_index(tensor, index):
    """(parameter name, index into the torch parameter) for a plug-in element."""
    row, col = index
    if tensor == "input":
        return "gru.weight_ih_l0", (PERM[col], 0)
    if tensor == "recurrent":
        return "gru.weight_hh_l0", (PERM[col], row)
    return "lin.weight", (0, col)


def fixed_masks(net):
    """Per parameter: a 0/1 mask of trainable elements and the tensor of fixed values."""
    params = dict(net.named_parameters())
    masks = {n: torch.ones_like(p) for n, p in params.items()}
    values = {n: torch.zeros_like(p) for n, p in params.items()}
    for tensor, index, text in FIXED:
        name, ti = torch_index(tensor, index)
        masks[name][ti] = 0.0
        values[name][ti] = float(np.float32(text))
    return masks, values


@torch.no_grad()
def apply_constraints(net, masks, values):
    """Project onto the shipped set's facts: fixed values, the value range, and the
    sum of the absolute output weights."""
    params = dict(net.named_parameters())
    for name, p in params.items():
        p.mul_(masks[name]).add_(values[name])
        p.clamp_(float(LOWEST), float(HIGHEST))
    w = params["lin.weight"]
    free = masks["lin.weight"].bool()
    fixed_sum = float(values["lin.weight"].abs().sum())
    for _ in range(20):
        target = OUTPUT_ABS_SUM - fixed_sum
        room = free & (w.abs() < float(HIGHEST) - 1e-7) & (w.abs() < -float(LOWEST) - 1e-7)
        stuck = float(w[free & ~room].abs().sum())
        movable = float(w[room].abs().sum())
        if movable <= 0:
            break
        w[room] *= (target - stuck) / movable
        w.clamp_(float(LOWEST), float(HIGHEST))
        if abs(float(w.abs().sum()) - OUTPUT_ABS_SUM) < 1e-6:
            break


class PluginWeights(NamedTuple):
    """A weight set in the plug-in's order, as float32 arrays."""
    input: np.ndarray       # 1 x 72
    recurrent: np.ndarray   # 24 x 72
    output: np.ndarray      # 24


def to_plugin(net):
    """The network's weights in the plug-in's order."""
    wih = net.gru.weight_ih_l0.detach().numpy().astype(np.float32)
    whh = net.gru.weight_hh_l0.detach().numpy().astype(np.float32)
    lin = net.lin.weight.detach().numpy().astype(np.float32)
    inp = wih[PERM, 0].reshape(1, 72)
    rec = whh[PERM, :].T.copy()
    out = lin[0].copy()
    return PluginWeights(inp, rec, out)


def check_facts(weights):
    """Problems with a converted set, as a list of texts (empty when it matches every fact)."""
    problems = []
    inp, rec, out = weights
    arrays = {"input": inp, "recurrent": rec, "output": out.reshape(1, 24)}
    for tensor, index, text in FIXED:
        if arrays[tensor][index] != np.float32(text):
            problems.append(f"{tensor}{index} is {arrays[tensor][index]!r}, not {text}")
    allv = np.concatenate([inp.ravel(), rec.ravel(), out.ravel()])
    if allv.min() < LOWEST or allv.max() > HIGHEST:
        problems.append(f"values span {allv.min()} .. {allv.max()}")
    s = float(np.sum(np.abs(out.astype(np.float64))))
    if f"{s:.4f}" != f"{OUTPUT_ABS_SUM:.4f}":
        problems.append(f"sum of |output| is {s:.6f}")
    return problems


def from_plugin(weights):
    """A network holding a weight set given in the plug-in's order."""
    inp, rec, out = weights
    net = Net()
    wih = np.zeros((72, 1), np.float32)
    whh = np.zeros((72, 24), np.float32)
    for j in range(72):
        wih[PERM[j], 0] = inp[0, j]
        whh[PERM[j], :] = rec[:, j]
    with torch.no_grad():
        net.gru.weight_ih_l0.copy_(torch.from_numpy(wih))
        net.gru.weight_hh_l0.copy_(torch.from_numpy(whh))
        net.lin.weight.copy_(torch.from_numpy(np.asarray(out, np.float32).reshape(1, 24)))
    net.eval()
    return net


def literal(v):
    text = np.format_float_positional(np.float32(v), unique=True, trim="0")
    if "." not in text:
        text += ".0"
    return text + "f"


def _rows(values, per_line=6, indent=" " * 12):
    parts = [literal(v) for v in values]
    lines = [", ".join(parts[i:i + per_line]) for i in range(0, len(parts), per_line)]
    return (",\n" + indent).join(lines)


def write_header(weights, note, path=paths.HEADER):
    inp, rec, out = weights
    body = ["#pragma once", "",
            "// Generated by tools/trainer/export_weights.py from " + note + "; do not edit by hand.",
            "// Gate columns: 0-23 update, 24-47 reset, 48-71 candidate.", "",
            "namespace RADedu24Weights", "{",
            "    inline constexpr float input[72] = {",
            "            " + _rows(inp[0]), "    };", "",
            "    // recurrent[k][j] weights hidden unit k in gate column j.",
            "    inline constexpr float recurrent[24][72] = {"]
    for k in range(24):
        body.append("        { " + _rows(rec[k]) + " },")
    body += ["    };", "",
             "    inline constexpr float output[24] = {",
             "            " + _rows(out), "    };", "}", ""]
    with open(path, "w") as f:
        f.write("\n".join(body))


def read_header(path=paths.HEADER):
    """The weights exactly as the plug-in compiles them."""
    text = open(path).read()

    def block(name):
        body = text.split(f"float {name}")[1].split("};")[0].split("=", 1)[1]
        return np.array([np.float32(v) for v in re.findall(r"[-+]?[0-9.]+(?:e[-+]?[0-9]+)?(?=f)", body)],
                        dtype=np.float32)

    return PluginWeights(block("input[72]").reshape(1, 72), block("recurrent[24][72]").reshape(24, 72),
                         block("output[24]"))


def read_checkpoint(path):
    """A checkpoint as train.py saves it. Each epoch's row of its history holds the validation
    score under "val_score"; checkpoints written before it had that name hold it under "val_esr",
    which is renamed here."""
    ck = torch.load(path)
    for row in ck["state"]["history"]:
        if "val_esr" in row:
            row["val_score"] = row.pop("val_esr")
    return ck


def load_checkpoint(name, latest=False):
    """(network, training state) of a checkpoint: its best epoch's weights unless latest."""
    ck = read_checkpoint(os.path.join(paths.CHECKPOINTS, f"{name}.pt"))
    net = Net()
    net.load_state_dict(ck["model"] if latest else (ck["state"]["best"] or ck["model"]))
    net.eval()
    return net, ck["state"]


def load(source):
    """A network from a checkpoint name, 'NAME:latest', or 'shipped' for the compiled-in header."""
    if source == "shipped":
        return from_plugin(read_header())
    name, _, which = source.partition(":")
    return load_checkpoint(name, which == "latest")[0]


@torch.no_grad()
def run(net, xs):
    """Model output for equal-length float32 signals (a 1-D signal or a stack of them)."""
    x = torch.from_numpy(np.ascontiguousarray(xs, np.float32))
    single = x.dim() == 1
    y, _ = net(x.view(1 if single else x.shape[0], -1, 1))
    y = y[..., 0].numpy().astype(np.float64)
    return y[0] if single else y

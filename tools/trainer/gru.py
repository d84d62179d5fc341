"""The network in PyTorch form and its conversion to the plug-in's storage order.

torch.nn.GRU is the reset-after form with its rows stacked reset, update, candidate;
the plug-in stores gate columns update, reset, candidate."""
import numpy as np
import torch
from torch import nn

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


def to_plugin(net):
    """(input 1x72, recurrent 24x72, output 24) float32 arrays in the plug-in's order."""
    wih = net.gru.weight_ih_l0.detach().numpy().astype(np.float32)
    whh = net.gru.weight_hh_l0.detach().numpy().astype(np.float32)
    lin = net.lin.weight.detach().numpy().astype(np.float32)
    inp = wih[PERM, 0].reshape(1, 72)
    rec = whh[PERM, :].T.copy()
    out = lin[0].copy()
    return inp, rec, out


def check_facts(inp, rec, out):
    """Problems with a converted set, as a list of texts (empty when it matches every fact)."""
    problems = []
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


def run_reference(inp, rec, out, x):
    """The plug-in's step in NumPy float32 (double-precision sigmoid division), for checks."""
    h = np.zeros(24, np.float32)
    y = np.empty(len(x), np.float32)
    w = inp[0]
    for i, s in enumerate(np.asarray(x, np.float32)):
        g = np.float32(s) * w
        rg = (h @ rec).astype(np.float32)
        a = (g[:48] + rg[:48]).astype(np.float32)
        e = np.exp(-a).astype(np.float32)
        zr = (1.0 / (1.0 + e.astype(np.float64))).astype(np.float32)
        z, r = zr[:24], zr[24:]
        n = np.tanh((g[48:] + r * rg[48:]).astype(np.float32)).astype(np.float32)
        h = ((np.float32(1) - z) * n + z * h).astype(np.float32)
        y[i] = np.float32(h @ out)
    return y

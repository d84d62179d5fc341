"""The plug-in's first-order DC blocker after each network (Source/DCBlocker.h), for NumPy signals
and, with its state carried from window to window, for torch tensors in training:
y[n] = g (x[n] - x[n-1]) + p y[n-1], p = exp(-2 pi corner / rate), g = (1 + p) / 2."""
import numpy as np
import torch
from scipy import signal

CORNER = 2.0


def pole(rate):
    return np.exp(-2.0 * np.pi * CORNER / rate)


def apply(y, rate):
    """A signal (or a stack of them along the last axis) through the blocker, starting at rest."""
    p = pole(rate)
    g = 0.5 * (1.0 + p)
    return signal.lfilter([g, -g], [1.0, -p], np.asarray(y, dtype=np.float64), axis=-1)


def run(x, poles, last_input, last_output):
    """A window of signals x (batch, samples) through blockers with one pole per row, from the state
    (last input, last output) each row ended the previous window with. Returns the output and the
    new state. Differentiable: the recursion is a convolution with p^k, done by FFT."""
    n = x.shape[-1]
    p = poles.unsqueeze(-1)
    dx = x - torch.cat([last_input.unsqueeze(-1), x[..., :-1]], dim=-1)
    powers = p ** torch.arange(n, dtype=x.dtype)
    size = 2 * n
    conv = torch.fft.irfft(torch.fft.rfft(dx, size) * torch.fft.rfft(powers, size), size)[..., :n]
    y = 0.5 * (1.0 + p) * conv + p * powers * last_output.unsqueeze(-1)
    return y, (x[..., -1], y[..., -1])

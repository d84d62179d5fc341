"""Error measures, for NumPy arrays and torch tensors alike, over the last axis."""

EMPHASIS = 0.85
LOW_BAND_BLOCK = 1024  # about 21 ms: block means keep what lies below about 20 Hz


def emphasise(v):
    """First-order pre-emphasis 1 - 0.85 z^-1, which weights the treble."""
    return v[..., 1:] - EMPHASIS * v[..., :-1]


def error_energy(pred, target):
    return ((target - pred) ** 2).sum(-1)


def signal_energy(target):
    return (target ** 2).sum(-1)


def esr(pred, target, eps=1e-7, reference=None):
    """Plain error-to-signal ratio: every frequency counts as it sounds. The error's energy is
    taken against the target's own, or against a reference energy when one is given."""
    return error_energy(pred, target) / ((signal_energy(target) if reference is None else reference) + eps)


def esr_emphasised(pred, target, eps=1e-7, reference=None):
    """Error-to-signal ratio after pre-emphasis, the classic loss for amplifier models (a
    reference energy, if given, is of the pre-emphasised signal)."""
    return esr(emphasise(pred), emphasise(target), eps, reference)


def block_means(v, block=LOW_BAND_BLOCK):
    n = v.shape[-1] // block * block
    return v[..., :n].reshape(*v.shape[:-1], n // block, block).mean(-1)


def esr_low_band(pred, target, block=LOW_BAND_BLOCK, eps=1e-7, reference=None):
    """Energy of the error's running mean (block means) against the whole target's energy (or a
    reference energy): the slow drift a network can build up under heavy drive, which the
    circuit's coupling capacitors do not have."""
    err = block_means(target - pred, block)
    return (err ** 2).sum(-1) * block / ((signal_energy(target) if reference is None else reference) + eps)


def pooled(pairs, emphasised=False):
    """One ratio over several (prediction, target) pairs: summed error over summed signal."""
    f = emphasise if emphasised else (lambda v: v)
    err = sum(float(error_energy(f(p), f(t))) for p, t in pairs)
    sig = sum(float(signal_energy(f(t))) for _, t in pairs)
    return err / sig

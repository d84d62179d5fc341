#!/usr/bin/python3
"""Synthesised training material at 48 kHz: plucked strings, chords, sweeps, noise bursts, drums,
synthesisers, vowel-like speech and level sweeps, and sustained material that stays loud:
saw and square sweeps, held distorted chords, long bass notes, tremolo and slow swells."""
import itertools

import numpy as np
from scipy.signal import butter, lfilter, sosfilt

RATE = 48000


def sequence(dur, margin, note):
    """dur seconds of notes one after another, the last starting before margin seconds from the end.
    note(t, place) makes the note starting at t seconds, hands each of its parts to
    place(start in seconds, samples) and returns the time to the next note; parts are added in
    that order and cut at the end."""
    out = np.zeros(int(dur * RATE))

    def place(start, samples):
        i = int(start * RATE)
        if i < out.size:
            out[i:i + samples.size] += samples[: out.size - i]

    t = 0.0
    while t < dur - margin:
        t += note(t, place)
    return out


def karplus_strong(rng, freq, dur, brightness=0.5, decay=0.996):
    n = int(dur * RATE)
    period = max(2, int(round(RATE / freq)))
    buf = rng.uniform(-1, 1, period)
    # A softer pick: low-pass the excitation.
    b, a = butter(1, min(0.99, 0.15 + 0.8 * brightness))
    buf = lfilter(b, a, buf)
    out = np.empty(n)
    idx = 0
    for i in range(n):
        out[i] = buf[idx]
        nxt = (idx + 1) % period
        buf[idx] = decay * 0.5 * (buf[idx] + buf[nxt])
        idx = nxt
    return out


def envelope(n, attack, release):
    env = np.ones(n)
    a = max(1, int(attack * RATE))
    r = max(1, int(release * RATE))
    env[:a] = np.linspace(0, 1, a)
    env[-r:] *= np.linspace(1, 0, r)
    return env


def pluck_sequence(rng, dur):
    def note(t, place):
        note_dur = rng.uniform(0.15, 1.2)
        f = 82.4 * 2 ** (rng.integers(0, 36) / 12)
        s = karplus_strong(rng, f, min(note_dur * 2, dur - t), rng.uniform(0.2, 1.0), rng.uniform(0.990, 0.998))
        s *= rng.uniform(0.3, 1.0)
        place(t, s)
        return note_dur

    return sequence(dur, 0.2, note)


CHORDS = [[0, 4, 7, 12, 16], [0, 3, 7, 12, 15], [0, 7, 12, 16, 19], [0, 5, 7, 12], [0, 4, 7, 10, 14]]


def chord_strums(rng, dur):
    def note(t, place):
        root = 82.4 * 2 ** (rng.integers(0, 12) / 12)
        chord = CHORDS[rng.integers(len(CHORDS))]
        strum = rng.uniform(0.005, 0.03)
        length = rng.uniform(0.5, 2.0)
        for k, semis in enumerate(chord):
            s = karplus_strong(rng, root * 2 ** (semis / 12), min(length * 1.5, dur - t), rng.uniform(0.3, 0.9))
            place(t + k * strum, 0.5 * s)
        return length

    return sequence(dur, 0.3, note)


def sine_sweep(rng, dur):
    n = int(dur * RATE)
    t = np.arange(n) / RATE
    f0, f1 = 20.0, 20000.0
    k = np.log(f1 / f0) / dur
    phase = 2 * np.pi * f0 * (np.exp(k * t) - 1) / k
    if rng.uniform() < 0.5:
        phase = phase[::-1] * -1
    return np.sin(phase) * envelope(n, 0.01, 0.01)


def level_sweep(rng, dur, lo=0.003, hi=100.0):
    """A tone whose level rises (or falls) exponentially across the network's whole input range."""
    n = int(dur * RATE)
    t = np.arange(n) / RATE
    f = rng.choice([82.4, 110.0, 220.0, 440.0, 880.0, 1760.0]) * rng.uniform(0.97, 1.03)
    wave = np.sin(2 * np.pi * f * t)
    if rng.uniform() < 0.4:
        wave = wave + 0.5 * np.sin(2 * np.pi * 2.01 * f * t + 1.0) + 0.3 * np.sin(2 * np.pi * 3.02 * f * t)
        wave /= np.max(np.abs(wave))
    level = np.exp(np.linspace(np.log(lo), np.log(hi), n))
    if rng.uniform() < 0.5:
        level = level[::-1]
    return wave * level * envelope(n, 0.005, 0.005)


def noise_bursts(rng, dur):
    def note(t, place):
        length = rng.uniform(0.02, 0.6)
        n = int(length * RATE)
        burst = rng.standard_normal(n)
        lo, hi = sorted(rng.uniform(40, 20000, 2))
        sos = butter(2, [max(lo, 30), min(hi, 22000)], btype="band", fs=RATE, output="sos")
        burst = sosfilt(sos, burst)
        burst /= np.max(np.abs(burst)) + 1e-12
        burst *= np.exp(-np.arange(n) / (rng.uniform(0.05, 1.0) * n)) * rng.uniform(0.1, 1.0)
        place(t, burst)
        return length + rng.uniform(0.0, 0.3)

    return sequence(dur, 0.1, note)


def drums(rng, dur):
    step = 60.0 / rng.uniform(80, 160) / 2
    beats = itertools.count()

    def note(t, place):
        kind = next(beats) % 4
        if kind == 0 or rng.uniform() < 0.2:
            n = int(0.3 * RATE)
            tt = np.arange(n) / RATE
            f = 45 + 120 * np.exp(-tt * 30)
            hit = np.sin(2 * np.pi * np.cumsum(f) / RATE) * np.exp(-tt * 12)
        elif kind == 2:
            n = int(0.2 * RATE)
            tt = np.arange(n) / RATE
            hit = (0.6 * rng.standard_normal(n) + 0.5 * np.sin(2 * np.pi * 190 * tt)) * np.exp(-tt * 25)
        else:
            n = int(0.06 * RATE)
            sos = butter(2, 7000, btype="high", fs=RATE, output="sos")
            hit = sosfilt(sos, rng.standard_normal(n)) * np.exp(-np.arange(n) / RATE * 80)
        hit *= rng.uniform(0.4, 1.0)
        place(t, hit)
        return step

    return sequence(dur, 0.3, note)


def saw(phase):
    return 2.0 * (phase - np.floor(phase + 0.5))


def synth_line(rng, dur, bass=True):
    def note(t, place):
        length = rng.uniform(0.1, 0.6)
        m = int(length * RATE)
        f = (41.2 if bass else 130.8) * 2 ** (rng.integers(0, 24) / 12)
        ph = f * np.arange(m) / RATE
        voices = saw(ph) + 0.7 * saw(ph * 1.005 + 0.3)
        if not bass:
            voices += 0.7 * saw(ph * 1.26) + 0.6 * saw(ph * 1.498)
        cutoff = rng.uniform(300, 6000)
        sos = butter(2, cutoff, fs=RATE, output="sos")
        place(t, sosfilt(sos, voices) * envelope(m, 0.005, min(0.05, length / 2)))
        return length

    out = sequence(dur, 0.1, note)
    return out / (np.max(np.abs(out)) + 1e-12)


VOWELS = [(730, 1090, 2440), (270, 2290, 3010), (300, 870, 2240), (530, 1840, 2480), (570, 840, 2410)]


def vowel_speech(rng, dur):
    """Glottal pulse trains through formant resonators, with pitch glides and pauses."""
    def note(t, place):
        length = rng.uniform(0.1, 0.4)
        m = int(length * RATE)
        f0 = rng.uniform(90, 250) * np.linspace(1, rng.uniform(0.8, 1.25), m)
        ph = np.cumsum(f0) / RATE
        pulses = np.diff(np.floor(ph), prepend=0.0)
        src = lfilter([1.0], [1.0, -0.97], pulses) + 0.02 * rng.standard_normal(m)
        voiced = np.zeros(m)
        for fc in VOWELS[rng.integers(len(VOWELS))]:
            sos = butter(1, [fc * 0.9, fc * 1.1], btype="band", fs=RATE, output="sos")
            voiced += sosfilt(sos, src)
        voiced *= envelope(m, 0.02, 0.03)
        place(t, voiced)
        return length + (rng.uniform(0.05, 0.3) if rng.uniform() < 0.3 else 0.0)

    out = sequence(dur, 0.2, note)
    return out / (np.max(np.abs(out)) + 1e-12)


def square(phase):
    return np.where(phase - np.floor(phase) < 0.5, 1.0, -1.0)


def oscillator(rng, phase):
    """A saw or a square, chosen at random, for the sustained kinds."""
    return saw(phase) if rng.uniform() < 0.5 else square(phase)


def wave_sweep(rng, dur):
    """A saw or square wave gliding exponentially across the guitar and bass range and back."""
    n = int(dur * RATE)
    lo, hi = rng.uniform(30, 80), rng.uniform(800, 3000)
    if rng.uniform() < 0.5:
        lo, hi = hi, lo
    f = lo * (hi / lo) ** (np.arange(n) / n)
    return oscillator(rng, np.cumsum(f) / RATE) * envelope(n, 0.01, 0.01)


def held_chords(rng, dur):
    """Chords of detuned saw or square voices held for seconds, clipped as a fuzz pedal would."""
    def note(t, place):
        length = min(rng.uniform(1.0, 3.0), dur - t)
        m = int(length * RATE)
        root = 82.4 * 2 ** (rng.integers(0, 12) / 12)
        tt = np.arange(m) / RATE
        voices = sum(oscillator(rng, root * 2 ** (s / 12) * rng.uniform(0.997, 1.003) * tt + rng.uniform())
                     for s in CHORDS[rng.integers(len(CHORDS))])
        sos = butter(2, rng.uniform(1500, 8000), fs=RATE, output="sos")
        chord = np.tanh(rng.uniform(1.0, 6.0) * sosfilt(sos, voices) / len(voices) * 2)
        place(t, chord * envelope(m, 0.005, 0.02))
        return length

    return sequence(dur, 0.2, note)


def long_bass(rng, dur):
    """Bass notes of one to three seconds, a low-passed saw or square with a little sine."""
    def note(t, place):
        length = min(rng.uniform(1.0, 3.0), dur - t)
        m = int(length * RATE)
        f = 30.9 * 2 ** (rng.integers(0, 24) / 12)
        ph = f * np.arange(m) / RATE
        sos = butter(2, rng.uniform(200, 2500), fs=RATE, output="sos")
        tone = sosfilt(sos, oscillator(rng, ph)) + 0.5 * np.sin(2 * np.pi * ph)
        tone *= np.exp(-np.arange(m) / RATE * rng.uniform(0.0, 1.0))
        place(t, tone * envelope(m, 0.003, 0.03))
        return length

    return sequence(dur, 0.2, note)


def tremolo(rng, dur):
    """A held note or chord whose level a 2-9 Hz tremolo moves by up to its full depth."""
    n = int(dur * RATE)
    tt = np.arange(n) / RATE
    root = 55.0 * 2 ** (rng.integers(0, 24) / 12)
    notes = [0] if rng.uniform() < 0.4 else CHORDS[rng.integers(len(CHORDS))]
    wave = sum(oscillator(rng, root * 2 ** (s / 12) * tt + rng.uniform()) for s in notes)
    sos = butter(2, rng.uniform(800, 6000), fs=RATE, output="sos")
    rate, depth = rng.uniform(2.0, 9.0), rng.uniform(0.3, 1.0)
    lfo = np.sin(2 * np.pi * rate * tt) if rng.uniform() < 0.6 else square(rate * tt)
    return sosfilt(sos, wave) * (1 - depth * (0.5 + 0.5 * lfo)) * envelope(n, 0.01, 0.01)


def swells(rng, dur):
    """Notes and chords faded in over up to 1.5 s and out again, like a volume pedal."""
    def note(t, place):
        length = min(rng.uniform(1.5, 3.5), dur - t)
        m = int(length * RATE)
        tt = np.arange(m) / RATE
        root = 82.4 * 2 ** (rng.integers(0, 24) / 12)
        notes = [0] if rng.uniform() < 0.5 else CHORDS[rng.integers(len(CHORDS))]
        wave = sum(oscillator(rng, root * 2 ** (s / 12) * tt + rng.uniform()) for s in notes)
        sos = butter(2, rng.uniform(1000, 6000), fs=RATE, output="sos")
        rise = rng.uniform(0.3, min(1.5, 0.6 * length))
        shape = np.minimum(1.0, tt / rise) ** 2 * np.minimum(1.0, (length - tt) / rng.uniform(0.2, 0.6))
        place(t, sosfilt(sos, wave) * np.clip(shape, 0, 1))
        return length

    return sequence(dur, 0.5, note)


GENERATORS = {
    "pluck": pluck_sequence,
    "chords": chord_strums,
    "sweep": sine_sweep,
    "noise": noise_bursts,
    "drums": drums,
    "bass": lambda rng, d: synth_line(rng, d, True),
    "pad": lambda rng, d: synth_line(rng, d, False),
    "speech": vowel_speech,
    "wavesweep": wave_sweep,
    "heldchords": held_chords,
    "longbass": long_bass,
    "tremolo": tremolo,
    "swells": swells,
}


def dynamics(rng, n):
    """Slow random level changes within a clip (up to +-20 dB), so one clip spans several levels."""
    points = max(2, n // (RATE // 2))
    db = rng.uniform(-20, 0, points)
    return 10 ** (np.interp(np.arange(n), np.linspace(0, n - 1, points), db) / 20)


def make_clip(rng, kind, dur, peak):
    if kind == "level":
        return level_sweep(rng, dur)
    x = GENERATORS[kind](rng, dur)
    x = x * dynamics(rng, x.size) if kind not in ("sweep",) + SUSTAINED else x
    x = x / (np.max(np.abs(x)) + 1e-12)
    return x * peak


KINDS = ["pluck", "chords", "sweep", "noise", "drums", "bass", "pad", "speech", "level"]
# Material that stays loud for seconds, so slow drift in the model has time to show.
SUSTAINED = ("wavesweep", "heldchords", "longbass", "tremolo", "swells")


def clip_plan(rng, count, dur, kinds=KINDS, lowest=0.02, highest=90.0):
    """(kind, duration, peak): every kind in turn, peaks log-uniform between lowest and highest
    network units (drive 10 at a full-scale host peak is 79 units)."""
    plan = []
    for i in range(count):
        kind = kinds[i % len(kinds)]
        peak = float(np.exp(rng.uniform(np.log(lowest), np.log(highest))))
        plan.append((kind, dur, peak))
    return plan

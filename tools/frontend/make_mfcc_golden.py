#!/usr/bin/python3
"""Writes the analysis-stage golden files: a 1 s, 8 kHz test signal (1 kHz tone, DC
offset and seeded noise) and its log-mel and cepstral vectors computed in double
precision with numpy, independently of the C++ code.

Run with Debian's python3 (python3-numpy): /usr/bin/python3 tools/frontend/make_mfcc_golden.py
"""
import os

import numpy as np

RATE = 8000
SHIFT = 80
WINDOW = 160
FFT = 256
OUT = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "engine", "frontend", "fixtures")


def test_signal():
    rng = np.random.default_rng(20261212)
    t = np.arange(RATE) / RATE
    x = 6000.0 * np.sin(2 * np.pi * 1000.0 * t) + 500.0 + rng.normal(0.0, 300.0, RATE)
    return np.clip(np.round(x), -32768, 32767).astype("<i2")


def dc_filter(x):
    y = np.zeros(len(x))
    prev_x = prev_y = 0.0
    for i, v in enumerate(x.astype(float)):
        prev_y = (v - prev_x) + (1023.0 / 1024.0) * prev_y
        prev_x = v
        y[i] = prev_y
    return y


def mel(f):
    return 1127.0 * np.log(1.0 + f / 700.0)


def mel_matrix(channels):
    """Triangular filters over bins 1 .. FFT/2-1; centres equally spaced on the mel scale."""
    lo, hi = mel(0.0), mel(RATE / 2)
    centres = lo + (hi - lo) / (channels + 1) * np.arange(channels + 2)
    weights = np.zeros((channels, FFT // 2))
    for k in range(1, FFT // 2):
        m = mel(k * RATE / FFT)
        for c in range(1, channels + 1):
            left, mid, right = centres[c - 1], centres[c], centres[c + 1]
            if left < m <= mid:
                weights[c - 1, k] = (m - left) / (mid - left)
            elif mid < m < right:
                weights[c - 1, k] = (right - m) / (right - mid)
    return weights


def log_energies(signal, channels):
    y = dc_filter(signal)
    hamming = 0.54 - 0.46 * np.cos(2 * np.pi * np.arange(WINDOW) / (WINDOW - 1))
    weights = mel_matrix(channels)
    frames = []
    for t in range(1, len(y) // SHIFT):
        start = (t - 1) * SHIFT
        b = y[start:start + WINDOW]
        previous = y[start - 1] if t > 1 else 0.0
        p = b - 0.97 * np.concatenate(([previous], b[:-1]))
        magnitude = np.abs(np.fft.rfft(hamming * p, FFT))[: FFT // 2]
        energies = np.maximum(weights @ magnitude, 1.0)
        frames.append(np.log(energies))
    return np.array(frames)


def cepstra(logs):
    n = logs.shape[1]
    j = np.arange(n)
    basis = np.array([np.cos(np.pi * i * (j + 0.5) / n) for i in range(13)])
    return np.sqrt(2.0 / n) * logs @ basis.T


def main():
    signal = test_signal()
    signal.tofile(os.path.join(OUT, "tone_noise_8k.raw"))
    np.savetxt(os.path.join(OUT, "tone_noise_8k.logmel.txt"), log_energies(signal, 40), fmt="%.6f")
    np.savetxt(os.path.join(OUT, "tone_noise_8k.mfcc.txt"), cepstra(log_energies(signal, 23)), fmt="%.6f")


if __name__ == "__main__":
    main()

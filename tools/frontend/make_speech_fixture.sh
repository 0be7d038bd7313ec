#!/bin/sh
# Regenerates the detector's speech fixture: two Korean utterances synthesized with
# espeak-ng, brought to 8 kHz 16-bit mono with sox, placed between silences with a
# little seeded noise. Writes two_utterances_8k.raw (little-endian) and
# two_utterances_8k.bounds.txt (first and last 10 ms frame of each utterance, 1-based).
# Needs espeak-ng, sox and Debian's python3-numpy.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../../tests/engine/frontend/fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

espeak-ng -v ko -s 150 -w "$work/a.wav" "안녕하세요 음성 인식 시험입니다"
espeak-ng -v ko -s 150 -w "$work/b.wav" "오늘 날씨가 아주 좋습니다"
for u in a b; do
    sox "$work/$u.wav" -r 8000 -b 16 -c 1 -e signed-integer -L "$work/$u.raw" rate -h
done

/usr/bin/python3 - "$work" "$out" <<'PY'
import sys
import numpy as np

work, out = sys.argv[1], sys.argv[2]
FRAME = 80


def trimmed(name):
    x = np.fromfile(f"{work}/{name}.raw", dtype="<i2").astype(float)
    loud = np.nonzero(np.abs(x) > 200)[0]
    x = x[loud[0]:loud[-1] + 1]
    return x * (12000.0 / np.max(np.abs(x)))


def silence(seconds):
    return np.zeros(int(seconds * 8000))


parts = [silence(0.8), trimmed("a"), silence(1.2), trimmed("b"), silence(1.0)]
bounds = []
position = 0
for i, p in enumerate(parts):
    if i % 2 == 1:
        bounds.append((position // FRAME + 1, (position + len(p) - 1) // FRAME + 1))
    position += len(p)
signal = np.concatenate(parts)
signal += np.random.default_rng(4242).normal(0.0, 30.0, len(signal))
np.clip(np.round(signal), -32768, 32767).astype("<i2").tofile(f"{out}/two_utterances_8k.raw")
with open(f"{out}/two_utterances_8k.bounds.txt", "w") as f:
    f.write("# first and last 10 ms frame of each utterance, counted from 1\n")
    for first, last in bounds:
        f.write(f"{first} {last}\n")
PY

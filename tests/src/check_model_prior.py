#!/usr/bin/env python3
# A trained model's prior file is its training labels' class shares raised to the power 5/8 (what
# scripts/train-demo writes). The shares are taken from the labels of a test set spoken from the
# same lexicon: the fitted power of log prior on log share over the speech classes (silence's
# share depends on the set's lead and trail, which test sets choose apart from training, and the
# fillers' ("fil", where the phone list has it) on the fillers a set holds) must be 5/8 within
# 0.1, and the fit close (correlation 0.95). The unflattened prior fits a power near 1, no prior
# (all equal) a power of 0, a prior of other classes no line at all.
#   check_model_prior.py PRIOR_FILE LABEL_FILE PHONES_FILE
import math
import sys
from array import array

POWER, MARGIN, CORRELATION = 0.625, 0.1, 0.95
NO_WORD_PHONES = ("sil", "fil")

prior_file, label_file, phones_file = sys.argv[1], sys.argv[2], sys.argv[3]
with open(phones_file, encoding="utf-8") as f:
    phones = f.read().split()
prior = array("f")
with open(prior_file, "rb") as f:
    prior.frombytes(f.read())
labels = array("f")
with open(label_file, "rb") as f:
    labels.frombytes(f.read())
counts = [0] * len(prior)
for v in labels:
    if not 1 <= int(v) <= len(prior):
        sys.exit("%s: class %d outside 1..%d of %s" % (label_file, int(v), len(prior), prior_file))
    counts[int(v) - 1] += 1
if 3 * len(phones) != len(prior):
    sys.exit("%s: %d classes, not 3 for each of the %d phones of %s" % (prior_file, len(prior), len(phones), phones_file))
speech = [j for j in range(len(prior)) if phones[j // 3] not in NO_WORD_PHONES]
missing = [j + 1 for j in speech if counts[j] == 0 or not prior[j] > 0]
if missing:
    sys.exit("%s: classes %s have no frames in %s or no prior" % (prior_file, missing, label_file))
x = [math.log(counts[j]) for j in speech]
y = [math.log(prior[j]) for j in speech]
mx, my = sum(x) / len(x), sum(y) / len(y)
sxx = sum((a - mx) ** 2 for a in x)
syy = sum((b - my) ** 2 for b in y)
sxy = sum((a - mx) * (b - my) for a, b in zip(x, y))
power = sxy / sxx
correlation = sxy / math.sqrt(sxx * syy) if syy > 0 else 0.0
print("%s: the prior is the label shares to the power %.3f (correlation %.3f) over %d classes"
      % (prior_file, power, correlation, len(x)))
if abs(power - POWER) > MARGIN or correlation < CORRELATION:
    sys.exit("%s is not the label shares to the power %g (within %g, correlation %g)"
             % (prior_file, POWER, MARGIN, CORRELATION))

#!/usr/bin/env python3
# Joins the normalisation files of the parts of one corpus (train-demo makes a corpus in parts)
# into the corpus's: each feature's mean and deviation over all the frames, from each part's
# weighted by its frames (the second column of its .list file).
#   join_norms.py OUT NORM1 LIST1 [NORM2 LIST2 ...]
import math
import struct
import sys

out, pairs = sys.argv[1], sys.argv[2:]
frames, mean_sum, square_sum, dim = 0, None, None, None
for norm_file, list_file in zip(pairs[0::2], pairs[1::2]):
    with open(norm_file, "rb") as f:
        data = f.read()
    kind, d = struct.unpack("<2i", data[:8])
    values = struct.unpack("<%df" % (2 * d), data[8:8 + 8 * d])
    if dim is None:
        dim, mean_sum, square_sum = d, [0.0] * d, [0.0] * d
    elif d != dim:
        sys.exit("join_norms.py: %s has %d features, not %d" % (norm_file, d, dim))
    n = sum(int(line.split()[1]) for line in open(list_file) if line.strip())
    for i in range(d):
        m, s = values[i], values[d + i]
        mean_sum[i] += n * m
        square_sum[i] += n * (s * s + m * m)
    frames += n
mean = [m / frames for m in mean_sum]
dev = [math.sqrt(max(1e-6, q / frames - m * m)) for q, m in zip(square_sum, mean)]
with open(out, "wb") as f:
    f.write(struct.pack("<2i", 0, dim))
    f.write(struct.pack("<%df" % dim, *mean))
    f.write(struct.pack("<%df" % dim, *dev))

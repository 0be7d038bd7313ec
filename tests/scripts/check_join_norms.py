#!/usr/bin/env python3
# scripts/lib/join_norms.py against the mean and deviation of the frames of two parts joined,
# computed here from the frames themselves; parts of different feature counts are refused.
#   check_join_norms.py SOURCE_DIR BUILD_DIR SCRATCH_DIR
import math
import os
import shutil
import struct
import subprocess
import sys

src, scratch = sys.argv[1], sys.argv[3]
tool = os.path.join(src, "scripts", "lib", "join_norms.py")
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)


def write_part(name, frames):
    """A part's norm file (as corpus_make writes it) and list file, from its frames."""
    dim, n = len(frames[0]), len(frames)
    mean = [sum(f[i] for f in frames) / n for i in range(dim)]
    dev = [math.sqrt(sum((f[i] - mean[i]) ** 2 for f in frames) / n) for i in range(dim)]
    with open(os.path.join(scratch, name + ".norm"), "wb") as f:
        f.write(struct.pack("<2i", 0, dim) + struct.pack("<%df" % dim, *mean) + struct.pack("<%df" % dim, *dev))
    with open(os.path.join(scratch, name + ".list"), "w") as f:
        f.write("%s_0 %d\n%s_1 %d\n" % (name, n // 2, name, n - n // 2))
    return [os.path.join(scratch, name + ".norm"), os.path.join(scratch, name + ".list")]


a = [[0.0, 2.0, -1.5], [2.0, -2.0, 0.5], [1.0, 0.0, 7.0]]
b = [[2.0, 2.0, 0.25], [4.0, -2.0, 1.0], [2.0, 2.0, -3.0], [4.0, -2.0, 2.0], [2.5, 1.0, 0.0]]
out = os.path.join(scratch, "joined.norm")
subprocess.run([tool, out] + write_part("a", a) + write_part("b", b), check=True)
data = open(out, "rb").read()
kind, dim = struct.unpack("<2i", data[:8])
values = struct.unpack("<%df" % (2 * dim), data[8:])
joined = a + b
failures = 0
for i in range(3):
    mean = sum(f[i] for f in joined) / len(joined)
    dev = math.sqrt(sum((f[i] - mean) ** 2 for f in joined) / len(joined))
    if kind != 0 or dim != 3 or abs(values[i] - mean) > 1e-5 or abs(values[dim + i] - dev) > 1e-5:
        print("FAIL feature %d: mean %g, deviation %g; the frames' %g, %g" % (i, values[i], values[dim + i], mean, dev))
        failures += 1

wrong = subprocess.run([tool, out] + write_part("a", a) + write_part("c", [[1.0, 2.0], [3.0, 4.0]]),
                       capture_output=True, text=True)
if wrong.returncode == 0 or "has 2 features, not 3" not in wrong.stderr:
    print("FAIL parts of 3 and 2 features: status %d, %s" % (wrong.returncode, wrong.stderr.strip()))
    failures += 1
print("ok" if failures == 0 else "%d failures" % failures)
sys.exit(1 if failures else 0)

#!/bin/sh
# dnn_train refuses bad input with one clear message, a non-zero status and no model written:
# a missing data file, a class outside the network's outputs, data of another input size.
#   check_dnn_train_refusals.sh DNN_TRAIN SCRATCH_DIR
set -u
tool=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
cat > net.def <<DEF
LAYER_0_IN = WIN_1 FEATDIM_4
LAYER_1_NNET = NUMNODE_3 ACT_SOFTMAX LRATE_0.002 WGTSTD_0.05
DEF
# A data set of FRAMES frames of WIDTH floats and the given classes, and an MV normalisation.
make_set() {
  python3 - "$1" "$2" "$3" "$4" <<'PY'
import struct, sys
prefix, frames, width, classes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split(",")
with open(prefix + ".feat", "wb") as f:
    f.write(struct.pack("<%df" % (frames * width), *[0.1 * (i % 7) for i in range(frames * width)]))
with open(prefix + ".lab", "wb") as f:
    f.write(struct.pack("<%df" % frames, *[float(classes[i % len(classes)]) for i in range(frames)]))
with open("norm.bin", "wb") as f:
    f.write(struct.pack("<2i8f", 0, 4, 0, 0, 0, 0, 1, 1, 1, 1))
PY
}
make_set good 12 4 1,2,3
make_set badclass 12 4 1,2,4
make_set wide 12 5 1,2,3
failures=0
expect_refusal() {
  name=$1
  message=$2
  shift 2
  rm -f out.bin
  if "$tool" --def net.def --norm norm.bin --out out "$@" > "$name.out" 2> "$name.err"; then
    echo "FAIL $name: dnn_train succeeded"; failures=$((failures + 1)); return
  fi
  if ! grep -q "$message" "$name.err"; then
    echo "FAIL $name: no \"$message\" in:"; cat "$name.err"; failures=$((failures + 1)); return
  fi
  [ ! -e out.bin ] || { echo "FAIL $name: out.bin written"; failures=$((failures + 1)); return; }
  echo "ok   $name: $(grep "$message" "$name.err")"
}
expect_refusal missing "missing.feat or missing.lab is missing" --train missing --heldout good
expect_refusal class "class 4 outside 1..3" --train badclass --heldout good
expect_refusal width "dimension mismatch" --train good --heldout wide
"$tool" --def net.def --norm norm.bin --out out --train good --heldout good --epochs 2 > good.out 2> good.err &&
  [ -s out.bin ] || { echo "FAIL good: a fitting data set does not train"; cat good.err; failures=$((failures + 1)); }
exit $failures

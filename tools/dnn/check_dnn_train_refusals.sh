#!/bin/sh
# dnn_train refuses bad input with a message naming it, a failure status and nothing written
# (neither model nor prior): a missing data file, a class outside the network's outputs, data of
# another input size, features or normalisation values it cannot train on, bad option values, a
# diverging rate and training that never improves on the untrained network.
#   check_dnn_train_refusals.sh DNN_TRAIN SCRATCH_DIR
set -u
tool=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir" && cd "$dir" || exit 1
cat > net.def <<DEF
LAYER_0_IN = WIN_1 FEATDIM_4
LAYER_1_NNET = NUMNODE_3 ACT_SOFTMAX LRATE_0.002 WGTSTD_0.05
DEF
cat > hidden.def <<DEF
LAYER_0_IN = WIN_1 FEATDIM_4
LAYER_1_NNET = NUMNODE_8 ACT_SIGMOID LRATE_0.002 WGTSTD_0.05
LAYER_2_NNET = NUMNODE_3 ACT_SOFTMAX LRATE_0.002 WGTSTD_0.05
DEF
# A data set of FRAMES frames of WIDTH floats and the given classes; BAD ("frame:value") puts
# one value that is not finite into the first input of that frame.
make_set() {
  python3 - "$@" <<'PY'
import struct, sys
prefix, frames, width, classes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split(",")
values = [0.1 * (i % 7) for i in range(frames * width)]
if len(sys.argv) > 5:
    frame, value = sys.argv[5].split(":")
    values[int(frame) * width] = float(value)
with open(prefix + ".feat", "wb") as f:
    f.write(struct.pack("<%df" % (frames * width), *values))
with open(prefix + ".lab", "wb") as f:
    f.write(struct.pack("<%df" % frames, *[float(classes[i % len(classes)]) for i in range(frames)]))
PY
}
# An MV normalisation of 4 means and 4 divisors.
make_norm() {
  python3 -c 'import struct, sys; open(sys.argv[1], "wb").write(struct.pack("<2i8f", 0, 4, *map(float, sys.argv[2:])))' "$@"
}
make_set good 12 4 1,2,3
make_set badclass 12 4 1,2,4
make_set wide 12 5 1,2,3
make_set nanfeat 12 4 1,2,3 5:nan
make_set infheld 12 4 1,2,3 2:-inf
make_norm norm.bin 0 0 0 0 1 1 1 1
make_norm zero.norm 0 0 0 0 1 1 0 1
make_norm nanmean.norm 0 nan 0 0 1 1 1 1
failures=0
fail() {
  echo "FAIL $1"; failures=$((failures + 1))
}
# expect_refusal NAME STATUS MESSAGE OPTIONS...: the run ends with STATUS, says MESSAGE and leaves
# nothing under the output prefix and no prior.
expect_refusal() {
  name=$1
  status=$2
  message=$3
  shift 3
  "$tool" --def net.def --norm norm.bin --out out --prior prior.bin "$@" > "$name.out" 2> "$name.err"
  got=$?
  [ "$got" = "$status" ] || { fail "$name: status $got, not $status"; cat "$name.err"; return; }
  grep -q -- "$message" "$name.err" || { fail "$name: no \"$message\" in:"; cat "$name.err"; return; }
  left=$(ls out* prior.bin 2> /dev/null)
  [ -z "$left" ] || { fail "$name: left $left"; rm -f out* prior.bin; return; }
  echo "ok   $name: $(grep -- "$message" "$name.err")"
}
expect_refusal missing 1 "missing.feat or missing.lab is missing" --train missing --heldout good
expect_refusal class 1 "class 4 outside 1..3" --train badclass --heldout good
expect_refusal width 1 "dimension mismatch" --train good --heldout wide
expect_refusal nan-feature 1 "frame 5 of nanfeat.feat holds nan" --train nanfeat --heldout good
expect_refusal inf-feature 1 "frame 2 of infheld.feat holds -inf" --train good --heldout infheld
expect_refusal zero-divisor 1 "divisor 2 of zero.norm is 0" --train good --heldout good --norm zero.norm
expect_refusal nan-mean 1 "mean 1 of nanmean.norm is nan" --train good --heldout good --norm nanmean.norm
expect_refusal no-halving 2 "--halvings 0 is not a whole number of at least 1" --train good --heldout good \
  --halvings 0
expect_refusal bad-rate 2 "--rate 0.1x is not a number above 0" --train good --heldout good --rate 0.1x
expect_refusal bad-threads 2 "--threads two is not a whole number" --train good --heldout good --threads two
expect_refusal unknown-option 2 "unknown option --epoch" --train good --heldout good --epoch 3
expect_refusal no-heldout 2 "--heldout is needed" --train good
expect_refusal no-better-epoch 1 "no epoch improved on the untrained network" --train good --heldout good \
  --rate 1e-30 --epochs 2
for threads in 1 2; do
  expect_refusal "diverged-$threads-threads" 1 "epoch 1 diverged (training cross entropy" --train good \
    --heldout good --def hidden.def --rate 1e38 --batch 2 --threads "$threads"
done
"$tool" --def net.def --norm norm.bin --out out --prior prior.bin --train good --heldout good --epochs 2 \
  > good.out 2> good.err && [ -s out.bin ] && [ -s prior.bin ] ||
  { fail "good: a fitting data set does not train"; cat good.err; }
"$tool" --help > help.out 2> help.err && grep -q "usage: dnn_train" help.out && [ ! -s help.err ] ||
  fail "help: not on standard output with status 0"
exit $failures

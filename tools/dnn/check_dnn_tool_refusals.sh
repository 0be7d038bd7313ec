#!/bin/sh
# dnn_train refuses bad input with a message naming it, a failure status and nothing written
# (neither model nor prior): a missing data file, a class outside the network's outputs, data of
# another input size, features or normalisation values it cannot train on, bad option values, a
# diverging rate and training that never improves on the untrained network. dnn_train, dnn_forward
# and dnn_make_fixture print --help on standard output with status 0, wrong usage on the error
# stream and a bad option value or an option without its value as one line naming it, with status 2.
#   check_dnn_tool_refusals.sh DNN_TRAIN DNN_FORWARD DNN_MAKE_FIXTURE SCRATCH_DIR
set -u
tool=$1
forward=$2
fixture=$3
dir=$4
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
expect_refusal no-halving 2 "--halvings 0 is not a whole number from 1 to 1000000000" --train good --heldout good \
  --halvings 0
expect_refusal bad-rate 2 "--rate 0.1x is not a number above 0" --train good --heldout good --rate 0.1x
# The range holds for the value as the option keeps it, a float: 1e-50 would train at rate 0.
expect_refusal rate-zero-as-kept 2 "--rate 1e-50 is not a number above 0" --train good --heldout good --rate 1e-50
expect_refusal momentum-one-as-kept 2 "--momentum 0.99999999999 is not a number from 0 up to below 1" --train good \
  --heldout good --momentum 0.99999999999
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
# A separable set at a rate far too high: every epoch better, the weights past the loader's bound.
# Once written without a word (status 0), and refused by the server at load.
make_onehot() {
  python3 - "$1" <<'PY'
import struct, sys
values, labels = [], []
for i in range(12):
    k = i % 3
    values += [1.0 if j == k else 0.0 for j in range(4)]
    labels.append(float(k + 1))
open(sys.argv[1] + ".feat", "wb").write(struct.pack("<48f", *values))
open(sys.argv[1] + ".lab", "wb").write(struct.pack("<12f", *labels))
PY
}
make_onehot onehot
"$tool" --def net.def --norm norm.bin --out steep --prior steep.prior --train onehot --heldout onehot --epochs 4 \
  --rate 10 --batch 2 > steep.out 2> steep.err
got=$?
refused="dnn_train: steep.bin is written, but the server refuses it: layer 1 Weight "
if [ "$got" != 1 ] || ! grep -q -- "$refused.* of steep.bin is 1[6-9][.0-9]*, beyond any trained network's (magnitude 16 at most); train again at a lower --rate" steep.err; then
  fail "steep: status $got, no line naming the layer and the weight:"; cat steep.err
elif [ ! -s steep.bin ] || [ ! -s steep.prior ]; then
  fail "steep: the network and its prior are not left for a look"
else
  echo "ok   steep: $(grep -- "$refused" steep.err)"
fi
# expect_shown NAME STATUS STREAM TEXT COMMAND...: COMMAND ends with STATUS, the first line it writes
# on STREAM (out or err) holds TEXT and nothing goes to the other stream; a refusal (a TEXT that
# is not a usage line) is that one line.
expect_shown() {
  name=$1
  status=$2
  stream=$3
  text=$4
  shift 4
  "$@" > "$name.out" 2> "$name.err"
  got=$?
  other=err
  [ "$stream" = out ] || other=out
  [ "$got" = "$status" ] || { fail "$name: status $got, not $status"; cat "$name.err"; return; }
  head -n 1 "$name.$stream" | grep -qF -- "$text" ||
    { fail "$name: standard $stream does not begin with \"$text\":"; cat "$name.$stream"; return; }
  [ ! -s "$name.$other" ] || { fail "$name: standard $other is not empty:"; cat "$name.$other"; return; }
  case $text in
    usage:*) ;;
    *) [ "$(wc -l < "$name.$stream")" = 1 ] || { fail "$name: more than one line:"; cat "$name.$stream"; return; } ;;
  esac
  echo "ok   $name: $(head -n 1 "$name.$stream")"
}
expect_shown train-help 0 out "usage: dnn_train" "$tool" --help
expect_shown train-no-arguments 2 err "usage: dnn_train" "$tool"
expect_shown forward-help 0 out "usage: dnn_forward" "$forward" --help
expect_shown forward-no-arguments 2 err "usage: dnn_forward" "$forward"
expect_shown forward-unknown-option 2 err "usage: dnn_forward" "$forward" --model m --random 3 --frames 3
expect_shown forward-option-without-value 2 err "dnn_forward: --seed needs a value" "$forward" --model m --random 3 --seed
expect_shown forward-no-batch 2 err "dnn_forward: --batch 0 is not a whole number from 1 to 1000000" \
  "$forward" --model m --random 3 --batch 0
expect_shown forward-batch-not-a-number 2 err "dnn_forward: --batch 12x is not a whole number" \
  "$forward" --model m --random 3 --batch 12x
expect_shown forward-random-not-a-number 2 err "dnn_forward: --random all is not a whole number" \
  "$forward" --model m --random all
expect_shown forward-negative-weight 2 err "dnn_forward: --weight -0.5 is not a number from 0 to 100" \
  "$forward" --model m --random 3 --weight -0.5
expect_shown forward-seed-not-whole 2 err "dnn_forward: --seed 1.5 is not a whole number from 0 to 4294967295" \
  "$forward" --model m --random 3 --seed 1.5
expect_shown fixture-help 0 out "usage: dnn_make_fixture" "$fixture" --help
expect_shown fixture-no-arguments 2 err "usage: dnn_make_fixture" "$fixture"
expect_shown fixture-unknown-option 2 err "usage: dnn_make_fixture" "$fixture" --model m --featdim 3 --win 2 \
  --layers 8,4 --bias 1
expect_shown fixture-no-featdim 2 err "dnn_make_fixture: --featdim 0 is not a whole number from 1 to 1000000" \
  "$fixture" --model m --featdim 0 --win 2 --layers 8,4
expect_shown fixture-win-not-a-number 2 err "dnn_make_fixture: --win 3x is not a whole number" \
  "$fixture" --model m --featdim 3 --win 3x --layers 8,4
expect_shown fixture-negative-seed 2 err "dnn_make_fixture: --seed -1 is not a whole number from 0 to 4294967295" \
  "$fixture" --model m --featdim 3 --win 2 --layers 8,4 --seed -1
expect_shown fixture-unknown-activation 2 err \
  "dnn_make_fixture: --act SWISH is not one of SIGMOID, SOFTMAX, TANH, TANH2, RELU, LINEAR" \
  "$fixture" --model m --featdim 3 --win 2 --layers 8,4 --act SWISH
expect_shown fixture-unknown-normalisation 2 err "dnn_make_fixture: --norm-kind pca is neither mv nor lda" \
  "$fixture" --model m --featdim 3 --win 2 --layers 8,4 --norm n.bin --norm-kind pca
expect_shown fixture-convolution-layer 2 err "dnn_make_fixture: --layers 8,CNN:4: CNN:4 is not NUMNODE" \
  "$fixture" --model m --featdim 3 --win 2 --layers 8,CNN:4
expect_shown fixture-nodes-not-a-number 2 err "dnn_make_fixture: --layers 8,4x: 4x is not NUMNODE" \
  "$fixture" --model m --featdim 3 --win 2 --layers 8,4x
left=$(ls m.bin n.bin 2> /dev/null)
[ -z "$left" ] || fail "dnn_make_fixture left $left after refusing its options"
exit $failures

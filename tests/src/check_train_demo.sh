#!/usr/bin/env bash
# scripts/train-demo makes, from nothing and on this machine, a model that recognises as well as
# the committed one: the same phones and lexicon from espeak-ng, a held-out frame accuracy within
# one point of the committed model's on the held-out set this run made, a prior flattened as the
# committed one is (check_model_prior.py), and the plain-voice test set recognised by stt_eval
# within that set's bound (1% word errors). The weights are not
# compared: training takes its last bits from the BLAS kernels and vector loops the processor
# selects, so another machine makes another, equally good, network.
#   check_train_demo.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR TEST_SET_DIR
set -euo pipefail
src=$1 build=$2 scratch=$3 test_set=$4
committed="$src/models/demo-trained"
rm -rf "$scratch"
# The committed digit model's own recipe.
BUILD_DIR="$build" "$src/scripts/train-demo" --no-build --callers --music-alone --width 384 --count 8000 --work "$scratch/work" --out "$scratch/out"

for f in phones.txt lexicon.txt; do
  if ! cmp -s "$scratch/out/$f" "$committed/$f"; then
    echo "espeak-ng gives other phones than the committed model knows ($f):" >&2
    diff "$committed/$f" "$scratch/out/$f" >&2 || true
    exit 1
  fi
done

# Percentage of held-out frames whose best output (the posterior: no prior) is the frame's class.
accuracy() {
  "$build/tools/dnn/dnn_forward" --model "${1%.bin}" --norm "$2" --weight 0 \
    --features "$scratch/work/heldout.feat" > "$scratch/forward.txt"
  python3 - "$scratch/work/heldout.lab" "$scratch/forward.txt" <<'PY'
import sys
from array import array
labels = array("f")
with open(sys.argv[1], "rb") as f:
    labels.frombytes(f.read())
best = [int(line.split()[1]) for line in open(sys.argv[2])]
assert len(best) == len(labels), "%d outputs for %d labels" % (len(best), len(labels))
print("%.2f" % (100.0 * sum(b == int(l) - 1 for b, l in zip(best, labels)) / len(labels)))
PY
}
new=$(accuracy "$scratch/out/final.dnn.adapt.bin" "$scratch/out/final.dnn.lda.bin")
# The committed network is kept as its two members; the build's model directory holds them joined.
old=$(accuracy "$build/models/trained/stt_images_dnn/final.dnn.adapt.bin" "$committed/final.dnn.lda.bin")
echo "held-out frame accuracy: retrained $new%, committed $old%"
if ! python3 -c "import sys; sys.exit(abs($new - $old) > 1.0)"; then
  echo "the retrained model's held-out frame accuracy is more than one point from the committed model's" >&2
  exit 1
fi

# The prior it wrote is the training labels' shares flattened, measured on the held-out labels.
"$src/tests/src/check_model_prior.py" "$scratch/out/final.dnn.prior.bin" "$scratch/work/heldout.lab" "$scratch/out/phones.txt"

BUILD_DIR="$build" "$src/scripts/model-dir" --from "$scratch/out" --loop --out "$scratch/models/retrained" >/dev/null
"$build/tools/server/stt_eval" --model "$scratch/models/retrained" --threads 2 --max-wer 1 "$test_set" |
  grep -v "spoken:"
rm -rf "$scratch"

#!/usr/bin/env bash
# What a set's calls hold besides the words (a pause, a key press, a tone, a quieter start)
# costs at most POINTS of word errors against the same calls without it: stt_eval scores both on
# the model (the set broken down by COLUMN) and the test fails when the set's word error rate is
# more than POINTS above the other's. With `whole` the other set is recognised whole, without
# its end point.
#   check_set_costs.sh STT_EVAL MODEL_DIR SET_DIR BASE_SET_DIR POINTS COLUMN [whole]
set -euo pipefail
stt_eval=$1 model=$2 set=$3 base=$4 points=$5 column=$6 whole=${7:-}
# The set's word error rate; its scores, without the line of each utterance, on standard output.
rate() {
  local out
  out=$("$stt_eval" --model "$model" --threads 2 "$@")
  grep -v " spoken: " <<< "$out" >&2
  sed -n 's/^%WER \([0-9.]*\) .*/\1/p' <<< "$out"
}
echo "== the calls as they are" >&2
with=$(rate --by "$column" "$set")
echo "== the same calls without it${whole:+, recognised whole}" >&2
without=$(rate ${whole:+--whole} "$base")
echo "word errors: $with% with it, $without% without it (at most $points points more)"
if ! awk -v a="$with" -v b="$without" -v p="$points" 'BEGIN { exit !(a <= b + p) }'; then
  echo "it costs more than $points points" >&2
  exit 1
fi

#!/usr/bin/env bash
# scripts/train-demo run from a folder of the user's, stopped before any training: a vocabulary of
# one's own without --out (which would overwrite the committed digit model), an --out holding a
# model without --force, a --work folder it did not make and a grammar that does not fit the words
# are refused with one line and touch nothing; Ctrl-C in the corpus step stops every step and
# leaves no --out, and a rerun takes the same --work again.
#   check_train_demo_refusals.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR
. "$1/tests/scripts/expect.sh"
tool="$src/scripts/train-demo"
committed=$(cd "$src/models/demo-trained" && cat phones.txt lexicon.txt final.dnn.member*.bin | md5sum)
printf '삼 일\n일 삼\n' > grammar.txt
printf '사 오\n' > other.txt
mkdir -p model notes work && echo keep > model/lexicon.txt && echo keep > notes/notes.txt && echo keep > work/notes.txt

expect help 0 out "Usage: scripts/train-demo" "$tool" --help
expect unknown-option 2 err "Usage: scripts/train-demo" "$tool" --word 삼
# A count the held-out set (a tenth) leaves no utterance of, or no number, is refused before any step.
for count in 5 abc 2000000; do
  expect "count-$count" 2 err "train-demo: --count $count is not a whole number from 10 to 1000000" \
    "$tool" --no-build --words "삼 일" --out new --work w --count "$count"
done
expect_absent counts w new
for width in 32 wide 2048; do
  expect "width-$width" 2 err "train-demo: --width $width is not a whole number from 64 to 1024" \
    "$tool" --no-build --words "삼 일" --out new --work w --width "$width"
done
expect field-mix-and-callers 2 err "train-demo: --field-mix holds what --callers and --music-alone add" \
  "$tool" --no-build --words "삼 일" --out new --work w --field-mix --callers
expect_absent widths w new
expect own-words-without-out 2 err "train-demo: a vocabulary of your own needs --out DIR" \
  "$tool" --no-build --words "삼 일" --grammar grammar.txt --work w
expect_absent own-words-without-out w
expect model-without-force 1 err "train-demo: --out $PWD/model already holds a model: give --force to replace it" \
  "$tool" --no-build --words "삼 일" --out model --work w
expect_kept model-without-force model/lexicon.txt keep
expect out-holds-other-files 1 err "train-demo: --out $PWD/notes holds files that are not a model" \
  "$tool" --no-build --words "삼 일" --out notes --work w
expect_kept out-holds-other-files notes/notes.txt keep
expect work-not-its-own 1 err "train-demo: --work $PWD/work holds files that train-demo did not make" \
  "$tool" --no-build --words "삼 일" --out new --work work
expect_kept work-not-its-own work/notes.txt keep
expect no-grammar-file 1 err "train-demo: no file $PWD/missing.txt" \
  "$tool" --no-build --words "삼 일" --grammar missing.txt --out new --work w
expect_absent refusals w new .new.partial
expect grammar-of-other-words 1 both "is not a word of the lexicon" \
  "$tool" --no-build --words "삼 일" --grammar other.txt --out new --work w --count 20
expect_absent grammar-of-other-words new .new.partial
[ -e w/.made-by-tovan-scripts ] || fail "grammar-of-other-words: no marker in the scratch folder it made"
[ "$(cd "$src/models/demo-trained" && cat phones.txt lexicon.txt final.dnn.member*.bin | md5sum)" = "$committed" ] ||
  fail "the committed digit model changed"

# Ctrl-C while the corpus is spoken, twice in the same --work: every step ends, nothing is left.
for run in first rerun; do
  in_group "$tool" --no-build --words "삼 일" --out new --work w > "ctrl-c-$run.out" 2>&1
  interrupt "ctrl-c-$run" "ctrl-c-$run.out" "== corpus"
  [ "$status" = 130 ] || { fail "ctrl-c-$run: status $status, not 130"; cat "ctrl-c-$run.out"; }
  expect_group_ended "ctrl-c-$run"
  expect_absent "ctrl-c-$run" new .new.partial
  echo "ok   ctrl-c-$run: status $status, nothing left running"
done
exit $failures

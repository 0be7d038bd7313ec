#!/usr/bin/env bash
# scripts/model-dir run from a folder of the user's, with paths relative to it: a model directory
# is assembled and replaced whole, and a refused input (a missing file, a lexicon dec_netbuild
# refuses, an --out that is the source or holds other files) leaves --out as it was and no
# half-made folder beside it.
#   check_model_dir.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR
. "$1/tests/scripts/expect.sh"
tool="$src/scripts/model-dir"
cp -r "$src/models/demo-trained" digits
cp -r digits badlex
echo "삼 s a m x9" >> badlex/lexicon.txt
mkdir notes && echo keep > notes/notes.txt

expect help 0 out "Usage: scripts/model-dir" "$tool" --help
expect no-out 2 err "Usage: scripts/model-dir" "$tool" --from digits --loop
expect missing-from 1 err "model-dir: missing $PWD/nowhere/phones.txt" "$tool" --from nowhere --loop --out made
expect_absent missing-from made .made.partial
expect out-is-from 1 err "model-dir: --out $PWD/digits is the --from folder" "$tool" --from digits --loop --out digits
expect out-holds-other-files 1 err "model-dir: --out $PWD/notes holds files that are not a model directory" \
  "$tool" --from digits --loop --out notes
expect_kept out-holds-other-files notes/notes.txt keep
expect bad-lexicon 1 err "x9" "$tool" --from badlex --loop --out made
expect_absent bad-lexicon made .made.partial

expect relative-paths 0 out "" "$tool" --from digits --loop --out models/made
[ -s models/made/stt_images_dnn/stt_release.sfsm.bin ] || fail "relative-paths: no images in models/made"
# A second model directory replaces the first whole; a refused one leaves it as it was.
echo old > models/made/stt_images_dnn/old.txt
expect replaced 0 out "" "$tool" --from digits --loop --out models/made
expect_absent replaced models/made/stt_images_dnn/old.txt
cp models/made/stt_images_dnn/stt_release.sfsm.bin before.sfsm
expect refused-keeps-the-old 1 err "x9" "$tool" --from badlex --loop --out models/made
cmp -s before.sfsm models/made/stt_images_dnn/stt_release.sfsm.bin || fail "refused-keeps-the-old: images changed"
expect_absent refused-keeps-the-old models/.made.partial
exit $failures

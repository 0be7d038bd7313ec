#!/usr/bin/env bash
# scripts/model-dir run from a folder of the user's, with paths relative to it: a model directory
# is assembled and replaced whole, and a refused input (a missing file, a lexicon dec_netbuild
# refuses, an --out that is the source or holds other files, files that do not load together as
# the server loads them) leaves --out as it was and no half-made folder beside it.
#   check_model_dir.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR
. "$1/tests/scripts/expect.sh"
tool="$src/scripts/model-dir"
# The digit model as train-demo writes it, the joined network beside the two it joins (the
# repository keeps only those).
cp -r "$src/models/demo-trained" digits
"$BUILD_DIR/tools/dnn/dnn_join" --out digits/final.dnn.adapt digits/final.dnn.member1 digits/final.dnn.member2 >/dev/null
cp -r digits badlex
echo "삼 s a m x9" >> badlex/lexicon.txt
mkdir notes && echo keep > notes/notes.txt
# Feature options without the stacking: frames of 40 floats for a network that reads 840.
mkdir narrow && cp digits/conf/* narrow/ && sed -i /FRONTEND_OPTION_DOLDA/d narrow/frontend_dnn.cfg
phrases="$src/models/demo-phrases"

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
# A folder of the two members alone gets the network they join.
rm digits/final.dnn.adapt.bin
expect members-joined 0 out "" "$tool" --from digits --loop --out models/joined
cmp -s models/joined/stt_images_dnn/final.dnn.adapt.bin models/made/stt_images_dnn/final.dnn.adapt.bin ||
  fail "members-joined: not the network train-demo's folder holds"
cp models/made/stt_images_dnn/final.dnn.adapt.bin digits/
# A second model directory replaces the first whole; a refused one leaves it as it was.
echo old > models/made/stt_images_dnn/old.txt
expect replaced 0 out "" "$tool" --from digits --loop --out models/made
expect_absent replaced models/made/stt_images_dnn/old.txt
cp models/made/stt_images_dnn/stt_release.sfsm.bin before.sfsm
expect refused-keeps-the-old 1 err "x9" "$tool" --from badlex --loop --out models/made
cmp -s before.sfsm models/made/stt_images_dnn/stt_release.sfsm.bin || fail "refused-keeps-the-old: images changed"
expect_absent refused-keeps-the-old models/.made.partial
# Files that do not load together are refused as the server refuses them, naming the files.
expect outputs-do-not-fit 1 err "the DNN network \"$phrases/final.dnn.adapt.bin\" has 78 outputs, the acoustic model \
image compiled from \"$PWD/digits/phones.txt\" $((3 * $(grep -c . digits/phones.txt))) mixtures" "$tool" --from digits --loop --out models/made \
  --dnn "$phrases/final.dnn.adapt.bin" --prior "$phrases/final.dnn.prior.bin" --norm "$phrases/final.dnn.lda.bin"
expect features-narrower-than-the-network 1 err "$PWD/narrow/frontend_dnn.cfg gives frames of 40 floats, the network \
$PWD/digits/final.dnn.adapt.bin reads frames of 840" "$tool" --from digits --conf narrow --loop --out models/made
cmp -s before.sfsm models/made/stt_images_dnn/stt_release.sfsm.bin || fail "features-narrower-than-the-network: images changed"
expect_absent features-narrower-than-the-network models/.made.partial
expect_absent features-narrower-than-the-network made .made.partial
exit $failures

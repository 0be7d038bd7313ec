#!/usr/bin/env bash
# scripts/demo run from a folder of the user's, with paths relative to it: a model folder that is
# missing or lacks a file, a test set without its transcripts or audio and a --work folder it did
# not make are refused with one line before anything starts; a call through the server with a
# relative --model, --set and --work (a set saved by a Windows editor) is heard as stt_eval hears it
# and shown call by call; a set of calls without speech alone is scored; a bound that fails is named
# with the set and the demo's option; a server that cannot load its model shows its ERROR lines;
# and after a failure or Ctrl-C neither the server nor the database is left running.
#   check_demo.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR
. "$1/tests/scripts/expect.sh"
tool="$src/scripts/demo"
if ! unshare -n true 2> /dev/null; then
  echo "check_demo: skipped: no private network namespace here"
  exit 77
fi
cp -r "$BUILD_DIR/models/trained" model
cp -r model noprior && rm noprior/stt_images_dnn/final.dnn.prior.bin
cp -r model badprior && head -c 6 model/stt_images_dnn/final.dnn.prior.bin > badprior/stt_images_dnn/final.dnn.prior.bin
mkdir -p noset notes oneset noaudio windows
echo keep > notes/notes.txt
"$BUILD_DIR/tools/corpus/corpus_make" say --lang model --text "삼 일" --out oneset/u1.raw 2> /dev/null ||
  fail "corpus_make say did not speak the test utterance"
echo "u1 삼 일" > oneset/test.txt
# Said otherwise than the transcript says: every word is wrong.
mkdir -p misheard && cp oneset/u1.raw misheard/ && echo "u1 사 오" > misheard/test.txt
echo "u1 삼 일" > noaudio/test.txt
# The set as a common Windows editor saves it: a byte-order mark, CRLF line ends.
printf '\357\273\277u1 삼 일\r\n' > windows/test.txt
cp oneset/u1.raw windows/
"$BUILD_DIR/tools/corpus/corpus_make" set --lang model --count 1 --seed 3 --no-speech tone --no-speech-len 2 \
  --out silent/test --audio silent 2> /dev/null || fail "corpus_make set did not make the call without speech"

# not_running NAME WORK: neither the server working in the --work folder WORK nor its database runs.
not_running() {
  local pid
  "$src/scripts/db-server" status "$2/db" > /dev/null && fail "$1: the database of $2 is left running"
  for pid in $(pgrep -x tovan_mwrt); do
    [ "$(readlink "/proc/$pid/cwd")" != "$(realpath "$2")" ] || fail "$1: the server $pid is left running"
  done
}

expect help 0 out "Usage: scripts/demo" "$tool" --help
expect unknown-option 2 err "Usage: scripts/demo" "$tool" --modle model
expect missing-model 1 err "demo: no model directory $PWD/nowhere (scripts/model-dir makes one)" \
  "$tool" --no-build --model nowhere 예
expect model-without-prior 1 err "demo: $PWD/noprior is not a whole model directory: it has no stt_images_dnn/final.dnn.prior.bin" \
  "$tool" --no-build --model noprior
expect set-without-transcripts 1 err "demo: no test set in $PWD/noset (no test.txt)" \
  "$tool" --no-build --model model --set noset
expect set-without-audio 1 err "stt_eval: cannot read $PWD/noaudio/u1.raw" \
  "$tool" --no-build --model model --set noaudio --work w
expect_absent set-without-audio w
expect work-not-its-own 1 err "demo: --work $PWD/notes holds files that demo did not make" \
  "$tool" --no-build --model model --work notes
expect_kept work-not-its-own notes/notes.txt keep
expect work-is-a-file 1 err "demo: --work $PWD/notes/notes.txt is a file, not a folder" \
  "$tool" --no-build --model model --work notes/notes.txt
expect_kept work-is-a-file notes/notes.txt keep

# Each call is shown as it is scored; the set of a Windows editor is read as stt_eval reads it.
expect relative-paths 0 out "stt_eval recognised all 1 utterances as the server did" \
  "$tool" --no-build --model model --set windows --work w
grep -q "^1/1 u1  spoken: 삼 일  recognised: " relative-paths.out ||
  { fail "relative-paths: no line for the call as it was scored:"; cat relative-paths.out; }
not_running relative-paths w
# A set of calls without speech alone is scored by how many of them were given words.
expect silent-set 0 out "1 calls without speech: 0 given words" \
  "$tool" --no-build --model model --set silent --work w
not_running silent-set w
# A failing bound is named with the set and the demo's own option, not its scratch files.
expect wer-above-bound 1 both "word_error_rate: the word error rate of $PWD/misheard is 100.00%, above --max-wer 8%" \
  "$tool" --no-build --model model --set misheard --work w --max-wer 8
not_running wer-above-bound w
expect server-refuses-its-model 1 both "the server's ERROR lines" \
  "$tool" --no-build --model badprior --set oneset --work w
not_running server-refuses-its-model w

in_group "$tool" --no-build --model model --set oneset --work w > ctrl-c.out 2>&1
interrupt ctrl-c ctrl-c.out "== start-up"
[ "$status" = 130 ] || { fail "ctrl-c: status $status, not 130"; cat ctrl-c.out; }
expect_group_ended ctrl-c
not_running ctrl-c w
echo "ok   ctrl-c: status $status, nothing left running"
exit $failures

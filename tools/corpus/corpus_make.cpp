// Makes the synthetic Korean training and test corpus with espeak-ng's Korean voice:
//   corpus_make lang --words "영 공 일 ..." --out DIR
//     writes DIR/phones.txt and DIR/lexicon.txt, each word's phones from espeak-ng's phoneme events;
//   corpus_make set --lang DIR --out PREFIX --count N --seed S [options]
//     synthesises N utterances of random word strings with varied voices, telephone band and noise,
//     runs them through the server's feature front end and writes the data set the DNN toolkit
//     reads (PREFIX.feat, PREFIX.lab, PREFIX.list, PREFIX.txt), and on request the normalisation
//     file (mean and deviation of the features) and the 8 kHz audio of every utterance;
//   corpus_make say --lang DIR --text "삼 일 사" --out FILE.raw [--seed S]
//     speaks the words once in a middle voice of the grid (150 words/min, pitch 50, 20 ms word gap,
//     volume 0.8, 30 dB SNR) with 0.3 s of noise before and 1.6 s after, as 8 kHz 16-bit PCM.
// Missing output folders are made; a command that fails removes what it wrote.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "band_resample.h"
#include "call_sounds.h"
#include "corpus_draw.h"
#include "corpus_options.h"
#include "corpus_outputs.h"
#include "espeak_program.h"
#include "espeak_voice.h"
#include "first_words.h"
#include "frame_labels.h"
#include "frontend_api.h"
#include "phone_set.h"
#include "sound_plan.h"
#include "telephone_channel.h"
#include "text_lines.h"
#include "tool_options.h"

namespace fs = std::filesystem;

namespace {

const char* kUsage =
    "usage: corpus_make lang --words \"W1 W2 ...\" --out DIR\n"
    "       corpus_make set --lang DIR --out PREFIX --count N --seed S [--min-words 2] [--max-words 8]\n"
    "                       [--grid train|test] [--voices FILE] [--g711 SHARE] [--gsm SHARE]\n"
    "                       [--noise KINDS] [--snr LO:HI] [--clean SHARE] [--warp LO:HI]\n"
    "                       [--phrases FILE] [--frontend CFG] [--norm FILE]\n"
    "                       [--audio DIR] [--trail SECONDS | --trail LO:HI]\n"
    "                       [--pause KINDS [--pause-len LO:HI] [--before SOUNDS]]\n"
    "                       [--under SOUNDS [--under-db DB | --under-db LO:HI]]\n"
    "                       [--no-speech SOUNDS [--no-speech-share SHARE] [--no-speech-len LO:HI]]\n"
    "                       [--quiet-first DB|LO:HI [--quiet-gap S|LO:HI]] [--after SOUNDS [--after-gap S|LO:HI]]\n"
    "                       [--between SOUNDS] [--click MS|LO:HI [--click-at S|LO:HI]]\n"
    "                       [--rate LO:HI] [--lead S|LO:HI] [--soft-onset DB|LO:HI [--soft-len S|LO:HI]]\n"
    "                       [--zeros S|LO:HI] [--gap S|LO:HI] [--sound-before SOUNDS] [--sound-between SOUNDS]\n"
    "                       [--sound-after SOUNDS] [--sound-under SOUNDS] [--holes N|LO:HI]\n"
    "                       [--gate DBFS|LO:HI [--gate-tail S|LO:HI]] [--zeros-after S|LO:HI]\n"
    "                       [--clip DB|LO:HI | --ramp DB|LO:HI] [--noise-dbfs DBFS|LO:HI]\n"
    "                       [--sound-db DB|LO:HI] [--varied-sounds SHARE] [--hole-ms MS|LO:HI]\n"
    "                       [--holes-within S|LO:HI] [--dc LEVEL|LO:HI [--dc-drift S|LO:HI]]\n"
    "                       [--soft-rise DB|LO:HI] [--first-class CLASSES] [--zeros-to S|LO:HI]\n"
    "                       [--features yes|no]\n"
    "       corpus_make say --lang DIR --text \"W1 W2 ...\" --out FILE.raw [--seed S]\n"
    "  lang: each word's phones from espeak-ng's Korean voice; a word given twice is written once,\n"
    "  and a word the voice speaks in another language (\"ARS\", \"hello\") is refused: give its\n"
    "  phones by hand in lexicon.txt.\n"
    "  set: voices from the train grid (rates 110,120..210 words/min, pitch 20,24..80, word gap\n"
    "  0,20..100 ms, volume 0.1,0.2..1.5, SNR LO,LO+5..HI dB) or from the test grid, whose values lie\n"
    "  between those (115..205, 22..78, 10..90 ms, 0.15..1.45, LO+2.5..HI-2.5 dB), so a test set\n"
    "  shares no voice setting with a training set. --phrases FILE: each utterance speaks a line of\n"
    "  FILE drawn at random (a grammar file of lexicon words; \"#\" starts a comment) instead of a\n"
    "  random string of --min-words to --max-words words. --trail: seconds of noise after the speech\n"
    "  (default 0.1:0.4, drawn in that range).\n"
    "  Before the speech: --pause puts a pause drawn from KINDS before each call, zeros (digital\n"
    "  silence), hiss (white, -66 to -50 dBFS) or g711 (a faint noise coded by mu-law or A-law), or\n"
    "  none, --pause-len LO:HI seconds long (default 0.2:8); the line's noise starts after it.\n"
    "  --before puts one sound drawn from SOUNDS at a random point of the pause: key (a telephone\n"
    "  key, 60-120 ms), click (10-30 ms), tone (350-1400 Hz, 0.2-0.5 s) or none.\n"
    "  --under lays music or a steady tone (350-1400 Hz), or none, under the whole call, --under-db\n"
    "  below the speech (default 10, measured as the SNR is).\n"
    "  --no-speech makes every call (--no-speech-share: that share of them) one without speech, with\n"
    "  no words, on the line (codec) the call would have had: after the pause (which --pause-len\n"
    "  0:2 makes 0-2 s), 3-8 s (--no-speech-len LO:HI) of a sound drawn from SOUNDS, tone (steady,\n"
    "  350-1400 Hz), dial (350 + 440 Hz), ringback (440 + 480 Hz, 1 s on, 2 s off), busy (480 + 620\n"
    "  Hz, 0.5 s on, 0.5 s off), keys (a run of 3-6 key presses) or music (notes, chords and drums\n"
    "  made here), over the pause's zeros, hiss or near-silence. These draws have a sequence of\n"
    "  their own: a seed speaks the same calls with and without them, the pause moved in front.\n"
    "  Around the words, each from draws of its own as well: --quiet-first makes the first third of\n"
    "  the words (the first word of two or three) DB quieter than the rest, with --quiet-gap\n"
    "  seconds of line between their sounds (default 0: as spoken; never less than the words leave\n"
    "  there, which the conditions file then records). --after puts a sound drawn from SOUNDS\n"
    "  --after-gap seconds (default 0.2:0.8) after the last word's sound: key (60-120 ms), tone\n"
    "  (350-1400 Hz, 0.1-0.5 s), burst (a cough, the handset knocked: noise of 20-100 ms) or none;\n"
    "  the trail follows it. --between\n"
    "  key puts a key press between the two halves of the words, 0.15-0.6 s of line on either side\n"
    "  of it. --click puts a click of the handset MS milliseconds long (a burst decaying over it, its\n"
    "  peak at -26 to 0 dBFS) in the pause, --click-at seconds (default 0.2:3) before the speech or\n"
    "  the sound of a call without speech: the pause drawn comes before it, so that the call is\n"
    "  longer by the click and what follows it.\n"
  "  The caller and the line around the words: --rate speaks every call at LO to HI words a minute\n"
  "  (60-450) instead of the grid's rate; --lead puts S seconds (default 0.1:0.4) of the line's noise\n"
  "  before the speech (babble before the caller speaks, with --noise babble); --soft-onset makes\n"
  "  the first 180 ms (--soft-len S) of the first word DB quieter (a soft first consonant); --zeros\n"
  "  puts S seconds of exact digital zeros (a jitter buffer filling a gap) between the two halves of\n"
  "  the words, in place of the line there, and --gap S seconds of the line (with both, the zeros\n"
  "  lie in the middle of the gap, at most as long as it). The conditions file names them in\n"
  "  soft_db, zeros_s, gap_s and soft_s.\n"
  "  The line's sounds, each call's drawn from a sequence of their own, so that the same seed makes\n"
  "  the same call without them (its twin): --sound-before puts a sound drawn from SOUNDS in the\n"
  "  line before the first word, ending 0.1-0.5 s before it (a longer --lead gives it room), breath,\n"
  "  cough, thud (a door), knock, laugh, click, key, tone, music or none; --sound-between one inside\n"
  "  the pause of --gap; --sound-after one starting 0.2-0.6 s after the last word's sound (the call\n"
  "  lengthened when it runs past the trail); --sound-under hum (mains), car (one passing) or room\n"
  "  (the call as heard in a reverberant room), or none, under the whole call. A sound's settings\n"
  "  (length, rise, level under the caller's speech or peak, ...) come from a train grid and a test\n"
  "  grid that share no value. Their frames are labelled silence.\n"
  "  The network: --holes cuts N packet-loss holes of exact zeros (20-60 ms long on the test grid,\n"
  "  10-80 on the train grid) into the words, their frames labelled silence; --gate zeroes every\n"
  "  10 ms frame quieter than DBFS (a gateway's silence suppression) but those within --gate-tail\n"
  "  (default 0.05:0.1) seconds after a louder one; --zeros-after ends the call with S seconds of\n"
  "  zeros; --clip raises the speech's peak DB above full scale, so that the line clips it, and\n"
  "  --ramp makes the line's gain rise from DB below over the words; --noise-dbfs puts the line's\n"
  "  noise at DBFS instead of an SNR. Their values are drawn on a grid as well: whole numbers of dB\n"
  "  and hundredths of a second on the train grid, the halves between on the test grid. The\n"
  "  conditions file names each in columns: sound_before, sound_between, sound_after, sound_under\n"
  "  and each one's settings (sound_before_set ...: at_s, its distance from the words, then the\n"
  "  rest), holes_ms, gate_dbfs, gate_tail_s, zeros_after_s, clip_db, ramp_db, noise_dbfs, and\n"
  "  where the words lie (words_from_s, words_to_s, from the first phone to the last).\n"
  "  Voices that are no caller's words, spoken by the espeak-ng program: --sound-before,\n"
  "  --sound-between and --sound-after take filler (a hesitation of the caller's: um, eo, a, geu or\n"
  "  jeo, drawn out to 0.2-0.7 s on a low, flat pitch, 0-15 dB under the caller; labelled as the\n"
  "  phone fil where phones.txt lists it, else as silence), --sound-before\n"
  "  voice (another voice, reverberant, 20-35 dB under: a prompt's last words or a word from the\n"
  "  room, ending 0.8-1.3 s before the caller, cut by the call's start when the line before the\n"
  "  words is shorter), --sound-under tv (a television or radio in another language through a\n"
  "  small loudspeaker) and talker (a far Korean talker, reverberant), both 15-35 dB under the caller\n"
  "  from up to 2 s before the words (or the call's start) to the call's end; each level is its voice's\n"
  "  while it speaks against the caller's speech, --sound-db DB the range instead of the grid's.\n"
  "  Training and test sets speak texts and languages of their own. --varied-sounds makes that share\n"
  "  of breaths, coughs, rooms and holes in another way: breaths through a mouth's resonance, in one\n"
  "  or two swells; coughs of one to four bursts with the chest's resonance; rooms of a size (early\n"
  "  reflections) and damping; holes of one to four lost datagrams of 10-40 ms, zeros or the datagram\n"
  "  before repeated ever weaker (concealment, labelled as the words are); music (after the words or\n"
  "  alone) as struck or plucked notes (strums, arpeggios or a tune; piano, guitar or bells; ringing\n"
  "  or damped), a solo line with vibrato, or a tune hummed on \"m\", with a pace, key, ring and\n"
  "  vibrato of the grid. --hole-ms gives the holes'\n"
  "  length, --holes-within puts them in the last S seconds of the words before the pause of --gap\n"
  "  (of all the words without one). --dc adds an offset of LEVEL (either sign) to every sample but\n"
  "  the network's zeros, clipped to 16 bits, --dc-drift swinging it from -LEVEL to LEVEL over S\n"
  "  seconds. --soft-rise makes the first word's first 180 ms (--soft-len) rise from DB under it.\n"
  "  --first-class starts every call with a word (or phrase) whose first sound is of a class drawn\n"
  "  from CLASSES: plosive, affricate, fricative, nasal, vowel (a glide before it counts as the\n"
  "  vowel's); the rest of the call is as without it. --zeros-to makes the call digital zeros up to S\n"
  "  seconds before the first phone (a gateway opening on the speech; below 0, into it). A call\n"
  "  without speech with --noise-dbfs is on\n"
  "  a line of that noise: --lead of it, the sound, --trail of it. --features no leaves PREFIX.feat\n"
  "  out (a test set that no trainer reads). Columns: soft_kind, first_class, holes_set, dc,\n"
  "  dc_drift_s and zeros_to_s.\n"
    "  The telephone: --voices names a file of espeak-ng voice variants, one a line (\"klatt\", \"f1\";\n"
    "  espeak-ng --voices=variant lists them; \"default\" is the plain Korean voice), each utterance\n"
    "  spoken by one of them (default the plain voice); --g711 codes that share of the utterances,\n"
    "  half mu-law, half A-law (default 0), --gsm that share by GSM full rate, a mobile line (default\n"
    "  0; the two shares together at most 1); --noise draws each utterance's noise from the kinds\n"
    "  listed, white, coloured (pink), babble (eight talkers speaking other strings) or rumble\n"
  "  (brown noise, the low-frequency rumble of a car or a machine), separated by\n"
    "  commas (default white); --snr sets the range of the speech's power over the noise's, both\n"
    "  measured over the speech (default 20:40; HI - LO a multiple of 5); --clean leaves that share\n"
    "  noise-free (default 0). --warp hears each utterance's synthesis at a rate between LO and HI\n"
    "  times its own, which scales formants and pitch by that factor and time by its inverse, as\n"
    "  another vocal tract would (default 1:1, none). PREFIX.cond records each utterance's voice,\n"
    "  rate, pitch, word gap, volume, warp, codec, noise, SNR, lead and trail, its pause and the\n"
    "  pause's length, the sound in it, the sound under the call and its depth, and what the call\n"
    "  holds (call: speech, or the sound of a call without speech), then quiet_db and quiet_gap_s,\n"
    "  after and after_s, between, click_ms and click_s of the sounds around the words (\"-\": none),\n"
    "  under a header line.\n"
    "  Features: the front end with flags 3 (8 kHz log-mel, as the server) and CFG (default\n"
    "  " CORPUS_MAKE_FRONTEND "), refused with the line the model check refuses.\n"
    "  Labels: class 3 x phone + state + 1, each phone's frames split evenly over 3 states; of\n"
    "  silence's, the first is the quiet just after a word, the last the quiet just before one and\n"
    "  the middle one the line itself (up to 10 frames at either edge of a stretch, a third of a short\n"
    "  one), so that the quiet before the first word and after the last is mostly the middle state.\n"
    "  Lengths are at most 60 s, --lead and --zeros under 12 s (the audio of a call the server\n"
    "  hears; a set of calls longer than that is made with a line counting them), --quiet-first and\n"
    "  --soft-onset at most 50 dB, --count at most 1000000; --pause-len and --before need --pause,\n"
    "  --under-db --under, --no-speech-share and --no-speech-len --no-speech, --hole-ms and\n"
    "  --holes-within --holes, --dc-drift --dc, --sound-db a --sound-* option.\n"
    "  Output folders that do not exist are made; a command that fails leaves none of its files.\n";

const char* kTool = "corpus_make";
// The most utterances a set holds, and the longest stretch of sound a call is given: a call is
// recognised over at most 12 s, and a minute of any one part is far beyond a call.
const int kMostUtterances = 1000000;
const double kLongestSeconds = 60;
// The audio of a call the server recognises, counted from its first datagram: what comes later is
// not heard.
const double kHeardSeconds = 12;
const int kRate = 8000;

struct Options {
  std::string command, words, text, out, lang, frontend = CORPUS_MAKE_FRONTEND, norm, audio, voices, phrases;
  std::string grid = "train";
  int count = 0, minWords = 2, maxWords = 8;
  unsigned long seed = 0;
  double trailLow = 0.1, trailHigh = 0.4, g711 = 0, gsm = 0, clean = 0, snrLow = 20, snrHigh = 40, warpLow = 1,
         warpHigh = 1;
  std::vector<NoiseKind> noises{NoiseKind::white};
  std::vector<PauseKind> pauses{PauseKind::none};
  std::vector<CallSound> before{CallSound::none}, under{CallSound::none}, alone;
  double pauseLow = 0.2, pauseHigh = 8, underLow = 10, underHigh = 10, aloneShare = 1, aloneLow = 3, aloneHigh = 8;
  std::set<std::string> given;  // the options on the command line
  // Around the words: a quieter first group (quietLow below 0: none), a sound after or between
  // them, a click before the speech (clickLow 0: none).
  double quietLow = -1, quietHigh = -1, quietGapLow = 0, quietGapHigh = 0, afterGapLow = 0.2, afterGapHigh = 0.8;
  std::vector<CallSound> after{CallSound::none}, between{CallSound::none};
  double clickLow = 0, clickHigh = 0, clickAtLow = 0.2, clickAtHigh = 3;
  // The caller and the line: a rate range (rateLow 0: the grid's), the line before the speech, a
  // softer first onset (softLow below 0: none), digital zeros inside the speech (zerosHigh 0: none).
  double rateLow = 0, rateHigh = 0, leadLow = 0.1, leadHigh = 0.4, softLow = -1, softHigh = -1, zerosLow = 0,
         zerosHigh = 0;
  // A pause of line between the two halves of the words (gapHigh 0: none), the soft onset's length.
  double gapLow = 0, gapHigh = 0, softLenLow = 0.18, softLenHigh = 0.18;
  bool softRise = false;  // the soft onset rises from softLow..softHigh below to the word's level
  std::vector<Onset> firstClasses;  // the classes the first word's first sound is drawn from; empty: any word
  bool features = true;             // PREFIX.feat written
  SoundOptions sounds;  // the line's sounds and the network's zeros
};

bool noiseOf(const std::string& name, NoiseKind* kind) {
  *kind = noiseKindOf(name);
  return *kind != NoiseKind::none;
}

// LO:HI in dB, HI - LO a whole number of 5 dB steps.
bool parseSnr(const std::string& v, Options* o) {
  double steps = 0;
  bool ok = parseRange(v, &o->snrLow, &o->snrHigh) && (steps = (o->snrHigh - o->snrLow) / 5) >= 0;
  return (ok && std::fabs(steps - std::round(steps)) < 1e-9) ||
         refuse("--snr " + v + " is not LO:HI in dB with HI - LO a multiple of 5 from 0 up");
}

bool isEdgeOption(const std::string& key) {
  return key == "--quiet-first" || key == "--quiet-gap" || key == "--after" || key == "--after-gap" ||
         key == "--between" || key == "--click" || key == "--click-at" || key == "--soft-onset" || key == "--zeros" ||
         key == "--gap" || key == "--soft-len" || key == "--soft-rise" || key == "--first-class";
}

// The speech's peaks lie 1-9 dB below full scale, its weak sounds some 30 dB below those: 50 dB
// quieter leaves first words peaks of 35-80 steps of the 16-bit samples and weak sounds of one or
// two; quieter words round to silence and would still be listed in the transcript.
const double kQuietestFirstDb = 50;

// The options of the sounds around the words; false after one line naming what is wrong.
bool parseEdgeOption(const std::string& key, const std::string& v, Options* o) {
  using S = CallSound;
  if (key == "--after")
    return parseKinds(key, v, "sound", soundOf, soundName, {S::none, S::key, S::tone, S::burst}, &o->after);
  if (key == "--between") return parseKinds(key, v, "sound", soundOf, soundName, {S::none, S::key}, &o->between);
  if (key == "--first-class") {
    using F = Onset;
    return parseKinds(key, v, "class", onsetOf, onsetName, {F::plosive, F::affricate, F::fricative, F::nasal, F::vowel},
                      &o->firstClasses);
  }
  o->softRise = o->softRise || key == "--soft-rise";
  double *low = &o->quietLow, *high = &o->quietHigh;
  const char* unit = "dB";
  if (key == "--quiet-gap") low = &o->quietGapLow, high = &o->quietGapHigh, unit = "seconds";
  if (key == "--after-gap") low = &o->afterGapLow, high = &o->afterGapHigh, unit = "seconds";
  if (key == "--click-at") low = &o->clickAtLow, high = &o->clickAtHigh, unit = "seconds";
  if (key == "--click") low = &o->clickLow, high = &o->clickHigh, unit = "milliseconds";
  if (key == "--soft-onset" || key == "--soft-rise") low = &o->softLow, high = &o->softHigh;
  if (key == "--zeros") low = &o->zerosLow, high = &o->zerosHigh, unit = "seconds";
  if (key == "--gap") low = &o->gapLow, high = &o->gapHigh, unit = "seconds";
  if (key == "--soft-len") low = &o->softLenLow, high = &o->softLenHigh, unit = "seconds";
  bool ok = parseSpan(v, low, high) && (key != "--click" || (*low >= 1 && *high <= 1000));
  // The softer stretch ends in a 20 ms rise back to the word's level.
  if (ok && key == "--soft-len" && (*low < 0.02 || *high > 2))
    return refuse(key + " " + v + " is not from 0.02 to 2 seconds, nor LO:HI within that");
  if (ok && key == "--gap" && *high > 12)
    return refuse(key + " " + v + " is longer than the server hears of a call (12 s)");
  if (ok && (key == "--quiet-first" || key == "--soft-onset" || key == "--soft-rise") && *high > kQuietestFirstDb)
    return refuse(key + " " + v + " leaves the first " + (key == "--quiet-first" ? "words" : "word's onset") +
                  " inaudible in 16-bit samples (at most " + std::to_string((int)kQuietestFirstDb) + " dB)");
  return ok || refuse(key + " " + v + " is not a number of " + unit + " of 0 or more, nor LO:HI" +
                      (key == "--click" ? " (1-1000)" : ""));
}

// Reads the options; false after one line naming what is wrong.
bool parseArgs(int argc, char** argv, Options* o) {
  o->command = argv[1];
  if (o->command != "lang" && o->command != "set" && o->command != "say")
    return refuse("no command " + o->command + " (lang, set or say; see --help)");
  bool taken = takeOptions(kTool, argc, argv, 2, [o](const std::string& key, const std::string& v) {
    o->given.insert(key);
    std::string* text = key == "--words"      ? &o->words
                        : key == "--out"      ? &o->out
                        : key == "--text"     ? &o->text
                        : key == "--lang"     ? &o->lang
                        : key == "--frontend" ? &o->frontend
                        : key == "--norm"     ? &o->norm
                        : key == "--audio"    ? &o->audio
                        : key == "--voices"   ? &o->voices
                        : key == "--phrases"  ? &o->phrases
                                              : nullptr;
    if (text) {
      *text = v;
    } else if (key == "--grid") {
      if (v != "train" && v != "test") return refuse("--grid " + v + " is neither train nor test");
      o->grid = v;
    } else if (key == "--features") {
      if (v != "yes" && v != "no") return refuse("--features " + v + " is neither yes nor no");
      o->features = v == "yes";
    } else if (key == "--rate") {
      if (!parseRange(v, &o->rateLow, &o->rateHigh) || o->rateLow < 60 || o->rateHigh > 450)
        return refuse("--rate " + v + " is not LO:HI words a minute with 60 <= LO <= HI <= 450");
    } else if (key == "--trail" || key == "--pause-len" || key == "--under-db" || key == "--no-speech-len" ||
               key == "--lead") {
      double* low = key == "--lead"        ? &o->leadLow
                    : key == "--trail"     ? &o->trailLow
                    : key == "--pause-len" ? &o->pauseLow
                    : key == "--under-db"  ? &o->underLow
                                           : &o->aloneLow;
      double* high = key == "--lead"        ? &o->leadHigh
                     : key == "--trail"     ? &o->trailHigh
                     : key == "--pause-len" ? &o->pauseHigh
                     : key == "--under-db"  ? &o->underHigh
                                            : &o->aloneHigh;
      if (!parseSpan(v, low, high))
        return refuse(key + " " + v + " is not a number of " + (key == "--under-db" ? "dB" : "seconds") +
                      " of 0 or more, nor LO:HI");
    } else if (key == "--g711" || key == "--gsm" || key == "--clean" || key == "--no-speech-share") {
      NumberRange share = NumberRange().from(0).to(1).called("share");
      return numberOption(kTool, key, v, share,
                          key == "--g711"    ? &o->g711
                          : key == "--gsm"   ? &o->gsm
                          : key == "--clean" ? &o->clean
                                             : &o->aloneShare);
    } else if (key == "--noise") {
      using N = NoiseKind;
      return parseKinds(key, v, "noise", noiseOf, noiseName, {N::white, N::coloured, N::babble, N::rumble},
                        &o->noises);
    } else if (key == "--pause") {
      using P = PauseKind;
      return parseKinds(key, v, "pause", pauseKindOf, pauseName, {P::none, P::zeros, P::hiss, P::g711}, &o->pauses);
    } else if (key == "--before" || key == "--under" || key == "--no-speech") {
      using S = CallSound;
      std::vector<S> allowed = key == "--before" ? std::vector<S>{S::none, S::key, S::click, S::tone}
                               : key == "--under"
                                   ? std::vector<S>{S::none, S::music, S::tone}
                                   : std::vector<S>{S::tone, S::dial, S::ringback, S::busy, S::keys, S::music};
      std::vector<S>* kinds = key == "--before" ? &o->before : key == "--under" ? &o->under : &o->alone;
      return parseKinds(key, v, "sound", soundOf, soundName, allowed, kinds);

    } else if (isSoundOption(key)) {
      return parseSoundOption(key, v, &o->sounds);
    } else if (isEdgeOption(key)) {
      return parseEdgeOption(key, v, o);
    } else if (key == "--snr") {
      return parseSnr(v, o);
    } else if (key == "--warp") {
      if (!parseRange(v, &o->warpLow, &o->warpHigh) || o->warpLow < 0.5 || o->warpHigh > 2)
        return refuse("--warp " + v + " is not LO:HI with 0.5 <= LO <= HI <= 2");
    } else if (key == "--seed") {
      return wholeOption(kTool, key, v, 0, kNoHighest, &o->seed);
    } else if (key == "--count" || key == "--min-words" || key == "--max-words") {
      long long n = 0;
      if (!wholeOption(kTool, key, v, 1, kNoHighest, &n)) return false;
      int* whole = key == "--count" ? &o->count : key == "--min-words" ? &o->minWords : &o->maxWords;
      *whole = (int)std::min(n, (long long)INT_MAX);
    } else {
      return refuse("unknown option " + key + " (see --help)");
    }
    return true;
  });
  if (!taken) return false;
  const char* missing = o->out.empty()                             ? "--out"
                        : o->command == "lang" && o->words.empty() ? "--words"
                        : o->command != "lang" && o->lang.empty()  ? "--lang"
                        : o->command == "say" && o->text.empty()   ? "--text"
                        : o->command == "set" && o->count == 0     ? "--count"
                                                                   : nullptr;
  if (missing) return refuse(o->command + " needs " + missing);
  if (!isUtf8(o->words) || !isUtf8(o->text))
    return refuse(std::string(isUtf8(o->words) ? "--text" : "--words") +
                  " is not UTF-8 (CP949 text? iconv -f CP949 -t UTF-8 converts it)");
  if (o->grid == "test" && o->snrHigh == o->snrLow)
    return refuse("--grid test takes the levels between those of --snr, and LO:HI leaves none");
  if (o->maxWords < o->minWords)
    return refuse("--max-words " + std::to_string(o->maxWords) + " is below --min-words " +
                  std::to_string(o->minWords));
  return true;
}

// What the options ask must be made as asked: lengths a call can hold and that hold something,
// no more utterances than a set holds, and every option given with the one it belongs to.
// False after one line naming the first that is not.
bool checkOptions(const Options& o) {
  const struct {
    const char* key;
    double low, high;
  } lengths[] = {{"--trail", o.trailLow, o.trailHigh},
                 {"--lead", o.leadLow, o.leadHigh},
                 {"--zeros", o.zerosLow, o.zerosHigh},
                 {"--pause-len", o.pauseLow, o.pauseHigh},
                 {"--no-speech-len", o.aloneLow, o.aloneHigh},
                 {"--quiet-gap", o.quietGapLow, o.quietGapHigh},
                 {"--after-gap", o.afterGapLow, o.afterGapHigh},
                 {"--click-at", o.clickAtLow, o.clickAtHigh}};
  for (const auto& l : lengths) {
    if (!o.given.count(l.key)) continue;
    char range[96];
    snprintf(range, sizeof range, "%s %g:%g", l.key, l.low, l.high);
    if (l.high > kLongestSeconds)
      return refuse(std::string(range) + " is longer than a call can be (at most " + std::to_string((int)kLongestSeconds) +
                    " s)");
    // Words after these would start past what the server hears of a call.
    if ((l.key == std::string("--lead") || l.key == std::string("--zeros")) && l.high >= kHeardSeconds)
      return refuse(std::string(range) + " puts words past the " + std::to_string((int)kHeardSeconds) +
                    " s of a call the server hears (less than " + std::to_string((int)kHeardSeconds) + " s)");
  }
  if (o.g711 + o.gsm > 1 + 1e-9) {  // shares written in decimals may add up a rounding above 1
    char shares[96];
    snprintf(shares, sizeof shares, "--g711 %g and --gsm %g share more than all the calls", o.g711, o.gsm);
    return refuse(shares);
  }
  if (o.given.count("--pause-len") && o.pauseHigh <= 0) return refuse("--pause-len 0 makes no pause");
  if (o.given.count("--no-speech-len") && o.aloneLow <= 0)
    return refuse("--no-speech-len: a call without speech needs a sound longer than 0 s");
  if (o.count > kMostUtterances)
    return refuse("--count " + std::to_string(o.count) + " is more than a set holds (at most " +
                  std::to_string(kMostUtterances) + ")");
  const struct {
    const char* key;
    const char* owner;
  } belongs[] = {{"--pause-len", "--pause"},     {"--before", "--pause"}, {"--under-db", "--under"},
                 {"--no-speech-share", "--no-speech"}, {"--no-speech-len", "--no-speech"},
                 {"--quiet-gap", "--quiet-first"}, {"--after-gap", "--after"},
                 {"--click-at", "--click"}};
  for (const auto& b : belongs)
    if (o.given.count(b.key) && !o.given.count(b.owner))
      return refuse(std::string(b.key) + " belongs to " + b.owner + ", which is not given");
  if (o.given.count("--soft-onset") && o.given.count("--soft-rise"))
    return refuse("--soft-onset and --soft-rise: one soft onset at a time");
  if (o.given.count("--soft-len") && !o.given.count("--soft-onset") && !o.given.count("--soft-rise"))
    return refuse("--soft-len belongs to --soft-onset or --soft-rise, neither of which is given");
  return checkSoundOptions(o.sounds, o.given.count("--gap") > 0);
}

struct Utterance {
  std::vector<std::string> words;
  Audio signal;                   // 8 kHz, before rounding and the line's codec
  std::vector<Span> spoken;       // the phones' samples of the signal
  std::vector<short> audio;       // 8 kHz, as the line delivers it
  std::vector<Segment> segments;  // in 8 kHz samples, covering the audio
  std::vector<Span> zeroed;       // stretches of the audio the network zeroed (silence in the labels)
  // The caller's fillers where the phone list has a phone for them: that phone and the samples
  // of the signal they are heard on, labelled once the words' place is known.
  std::vector<Segment> hesitations;
};

// espeak-ng reports a word-final phoneme before a pause (the L of "일") with no length, its
// sound lying at the end of the phoneme before: a phoneme shorter than 3 frames takes what it
// lacks from the end of the phoneme before, at most a third of that one.
void giveLengthToEmptyPhones(std::vector<Segment>* segs) {
  const long kShortest = 3L * kFrameShift * getEspeakSampleRate() / kRate;  // 3 frames, in synthesis samples
  for (size_t i = 1; i < segs->size(); ++i) {
    Segment& s = (*segs)[i];
    Segment& before = (*segs)[i - 1];
    if (s.phone == 0 || s.end - s.start >= kShortest || before.phone == 0) continue;
    long moved = std::min((before.end - before.start) / 3, kShortest - (s.end - s.start));
    before.end -= moved;
    s.start -= moved;
  }
}

// Phone segments of the synthesis (in its own samples) from the phoneme events.
int segmentsOf(const Lexicon& lex, const std::string& text, const std::vector<PhoneEvent>& events, long length,
               std::vector<Segment>* segs) {
  segs->clear();
  for (size_t i = 0; i < events.size(); ++i) {
    int phone = 0;
    if (!isPauseMnemonic(events[i].name) && (phone = findPhone(lex, phoneNameOf(events[i].name))) <= 0) {
      fprintf(stderr, "corpus_make: espeak-ng spoke the phoneme %s in \"%s\" that no lexicon word has\n",
              events[i].name.c_str(), text.c_str());
      return -1;
    }
    long end = i + 1 < events.size() ? events[i + 1].sample : length;
    segs->push_back({phone, events[i].sample, std::max(events[i].sample, std::min(end, length))});
  }
  giveLengthToEmptyPhones(segs);
  return 0;
}

std::vector<int> spokenPhones(const std::vector<Segment>& segs) {
  std::vector<int> phones;
  for (const Segment& s : segs)
    if (s.phone > 0) phones.push_back(s.phone);
  return phones;
}

// The voice and the line of one utterance: every choice the conditions file records.
struct Voice {
  VoiceSettings espeak;
  double volume = 0.8, lead = 0.3, trail = 1.6;  // lead and trail in seconds
  double warp = 1;  // the synthesis heard at this many times its rate: formants and pitch scaled, time shrunk
  Codec codec = Codec::none;
  NoiseKind noise = NoiseKind::white;
  double snr = 30;  // dB, speech over noise, both measured over the speech
};

const int kBabbleTalkers = 8, kBabbleWords = 6;

// The talkers of babble noise, each a string of lexicon words in a voice of the list.
int babbleTalkers(const Lexicon& lex, const std::vector<std::string>& variants, Draw& draw,
                  std::vector<std::vector<float>>* talkers) {
  talkers->clear();
  std::vector<short> speech;
  std::vector<PhoneEvent> events;
  for (int t = 0; t < kBabbleTalkers; ++t) {
    std::string text;
    for (int i = 0; i < kBabbleWords; ++i) text += " " + lex.words[draw.below((int)lex.words.size())].first;
    VoiceSettings voice;
    voice.variant = variants.empty() ? "" : variants[draw.below((int)variants.size())];
    voice.rate = (int)draw.grid(110, 210, 10, false);
    voice.pitch = (int)draw.grid(20, 80, 4, false);
    if (synthEspeakVoice(text.substr(1), voice, &speech, &events) < 0) return -1;
    talkers->push_back(toTelephoneBand(speech, getEspeakSampleRate()));
  }
  return 0;
}

// The line's noise of the kind, `samples` long; babble's talkers speak in voices of the list.
int lineNoise(const Lexicon& lex, const std::vector<std::string>& variants, NoiseKind kind, long samples, Draw& draw,
              std::vector<float>* noise) {
  std::vector<std::vector<float>> talkers;
  if (kind == NoiseKind::babble && babbleTalkers(lex, variants, draw, &talkers) < 0) return -1;
  *noise = kind == NoiseKind::white      ? whiteNoise(samples, draw)
           : kind == NoiseKind::coloured ? colouredNoise(samples, draw)
           : kind == NoiseKind::rumble   ? rumbleNoise(samples, draw)
                                         : babbleNoise(samples, talkers, draw);
  return 0;
}

// The sounds around one call's words, drawn from a sequence of their own (a fixed number of
// draws from the call's seed), so that a seed makes the same calls with and without them.
struct EdgePlan {
  double quietDb = -1;  // how much quieter the first group of words is; below 0: not at all
  double quietGap = 0;  // seconds of line between it and the rest
  CallSound after = CallSound::none;
  double afterGap = 0;  // seconds of line from the last word to it
  CallSound between = CallSound::none;
  double betweenBefore = 0, betweenAfter = 0;  // seconds of line on either side of it
  double clickSeconds = 0;                     // 0: no click
  double clickAt = 0;                          // seconds from the click's end to the speech
  double clickDb = 0;                          // its peak
  unsigned long seed = 0;                      // of the sounds' own draws
  int rate = 0;                                // words a minute; 0: the voice's own
  double softDb = -1;                          // how much quieter the first word's first 180 ms are
  double zerosSeconds = 0;                     // digital zeros between the two halves of the words
  long zerosAt = -1;                           // their first sample in the speech, once placed
  double gapSeconds = 0;                       // line between the two halves of the words
  long gapAt = -1;                             // its first sample in the speech, once placed
  double softSeconds = 0.18;                   // the length of the softer onset
  bool softRise = false;                       // rising from softDb below over it, not held there
  Onset first = Onset::other;                  // the first word's first sound; other: any word
  unsigned long firstSeed = 0;                 // of the first word's own draw
};

// Inserts the audio at sample `at` of the signal as line (silence in the labels): what came
// from `at` on moves behind it.
void insertLine(Audio* signal, std::vector<Segment>* segs, long at, const Audio& audio) {
  long length = (long)audio.size();
  if (length == 0) return;
  signal->insert(signal->begin() + at, audio.begin(), audio.end());
  size_t i = 0;
  while (i < segs->size() && (*segs)[i].end <= at) ++i;
  if (i < segs->size() && (*segs)[i].start < at) {  // the segment that holds `at` is split there
    Segment after = (*segs)[i];
    after.start = at;
    (*segs)[i++].end = at;
    segs->insert(segs->begin() + (long)i, after);
  }
  segs->insert(segs->begin() + (long)i++, {0, at, at + length});
  for (; i < segs->size(); ++i) (*segs)[i].start += length, (*segs)[i].end += length;
}

Audio lineOf(double seconds) { return Audio((size_t)std::lround(seconds * kRate), 0.0f); }

// Puts the sounds around the words into the speech, before the line's noise: a sound after the
// last word, a key press between the two halves of the words, and the first third of the words
// made quieter and set apart from the rest. What needs two words or more, or the words' own
// phones, is left out of the plan for a single word or phones other than the lexicon's.
void shapeWords(const std::vector<int>& wordPhones, bool matched, EdgePlan* e, Audio* signal,
                std::vector<Segment>* segs) {
  // Where each word starts: the quietest sample from the last 10 ms of the phone before to its
  // first phone (a word runs on into the next one), so that nothing is cut off or split.
  std::vector<long> wordStart;
  long phoneEnd = 0;
  int phone = 0, nextWord = 0;
  for (const Segment& seg : *segs) {
    if (seg.phone == 0) continue;
    if (wordStart.size() < wordPhones.size() && phone == nextWord) {
      long best = seg.start;
      for (long i = std::max(0L, std::min(phoneEnd, seg.start) - kRate / 100); i <= seg.start; ++i)
        if (std::fabs((*signal)[i]) < std::fabs((*signal)[best])) best = i;
      wordStart.push_back(best);
      nextWord += wordPhones[wordStart.size() - 1];
    }
    ++phone;
    phoneEnd = seg.end;
  }
  // A word's sound: its samples above -50 dB of the speech's loudest. The last word ends with
  // the speech's last such sample, which may ring on after its last phone (a final L) or fall
  // silent before the phone's end.
  float peak = 0;
  for (float v : *signal) peak = std::max(peak, std::fabs(v));
  auto heard = [&](long i) { return std::fabs((*signal)[i]) > 0.003f * peak; };
  long lastEnd = -1;
  for (long i = (long)signal->size() - 1; phone > 0 && i >= 0 && lastEnd < 0; --i)
    if (heard(i)) lastEnd = i + 1;
  size_t words = matched ? wordPhones.size() : 0;
  if (lastEnd < 0) e->after = CallSound::none;
  if (words < 2) e->quietDb = -1, e->between = CallSound::none, e->zerosSeconds = 0, e->gapSeconds = 0;
  if (words < 1) e->softDb = -1;
  Draw draw(e->seed);
  if (e->after != CallSound::none) {
    Audio sound = lineOf(e->afterGap), heard = wordSound(e->after, draw);
    sound.insert(sound.end(), heard.begin(), heard.end());
    insertLine(signal, segs, lastEnd, sound);
  }
  if (e->between != CallSound::none) {
    Audio sound = lineOf(e->betweenBefore), heard = wordSound(e->between, draw), rest = lineOf(e->betweenAfter);
    sound.insert(sound.end(), heard.begin(), heard.end());
    sound.insert(sound.end(), rest.begin(), rest.end());
    insertLine(signal, segs, wordStart[words / 2], sound);
  }
  if (e->gapSeconds > 0) {
    e->gapAt = wordStart[words / 2];
    insertLine(signal, segs, e->gapAt, lineOf(e->gapSeconds));
  }
  if (e->zerosSeconds > 0 && e->gapAt >= 0) {
    // Inside the pause, in its middle: the call is its twin but for the zeros.
    e->zerosSeconds = std::min(e->zerosSeconds, e->gapSeconds);
    e->zerosAt = e->gapAt + std::lround((e->gapSeconds - e->zerosSeconds) / 2 * kRate);
  } else if (e->zerosSeconds > 0) {
    // A stretch of line, laid over with noise as all the line is and zeroed past the codec.
    e->zerosAt = wordStart[words / 2];
    insertLine(signal, segs, e->zerosAt, lineOf(e->zerosSeconds));
  }
  if (e->softDb >= 0) {
    // The first softSeconds (180 ms unless asked) of the first word from its first phone on, back
    // to its level over the last 20 ms, or rising to it over them (linearly in dB).
    const long soft = std::lround(e->softSeconds * kRate), ramp = kRate / 50;
    long onset = 0;
    while (onset < (long)segs->size() && (*segs)[onset].phone == 0) ++onset;
    onset = (*segs)[onset].start;
    double gain = std::pow(10.0, -e->softDb / 20);
    for (long i = 0; i < soft && onset + i < (long)signal->size(); ++i) {
      double g = e->softRise      ? std::pow(10.0, -e->softDb * (1 - (double)i / soft) / 20)
                 : i < soft - ramp ? gain
                                   : gain + (1 - gain) * (i - (soft - ramp)) / ramp;
      (*signal)[onset + i] = (float)((*signal)[onset + i] * g);
    }
  }
  if (e->quietDb >= 0) {
    // The gap is all the line between the first group's last sound and the rest's first: what
    // the words leave there already counts.
    long rest = wordStart[(words + 2) / 3], before = rest, after = rest;
    while (before > 0 && !heard(before - 1)) --before;
    while (after < (long)signal->size() && !heard(after)) ++after;
    double gain = std::pow(10.0, -e->quietDb / 20);
    for (long i = 0; i < rest; ++i) (*signal)[i] = (float)((*signal)[i] * gain);
    long missing = std::lround(e->quietGap * kRate) - (after - before);
    insertLine(signal, segs, rest, Audio(std::max(0L, missing), 0.0f));
    if (e->zerosAt >= rest) e->zerosAt += std::max(0L, missing);
    if (e->gapAt >= rest) e->gapAt += std::max(0L, missing);
    e->quietGap = std::max(e->quietGap, (after - before) / (double)kRate);
  }
}

// Speaks the words in the voice, band-limits and resamples the speech, lays it between the lead
// and trail silences and adds the voice's noise at its SNR over the speech (the line's codec
// comes with the call's other sounds, finishCall). Babble talkers speak in voices of the list.
int speak(const Lexicon& lex, const std::vector<std::string>& words, const Voice& voice,
          const std::vector<std::string>& variants, Draw& noiseDraw, Utterance* u, int* mismatches,
          EdgePlan* edges = nullptr, SoundPlan* sounds = nullptr) {
  std::string text;
  std::vector<int> expected, wordPhones;
  for (const std::string& w : words) {
    size_t k = 0;
    while (k < lex.words.size() && lex.words[k].first != w) ++k;
    if (k == lex.words.size()) {
      fprintf(stderr, "corpus_make: %s is not a word of the lexicon\n", w.c_str());
      return -1;
    }
    text += (text.empty() ? "" : " ") + w;
    expected.insert(expected.end(), lex.words[k].second.begin(), lex.words[k].second.end());
    wordPhones.push_back((int)lex.words[k].second.size());
  }
  u->words = words;
  u->hesitations.clear();
  std::vector<short> speech;
  std::vector<PhoneEvent> events;
  std::vector<Segment> segs;
  if (synthEspeakVoice(text, voice.espeak, &speech, &events) < 0 ||
      segmentsOf(lex, text, events, (long)speech.size(), &segs) < 0)
    return -1;
  bool matched = spokenPhones(segs) == expected;
  if (!matched) ++*mismatches;

  // The warped rate in whole hundreds keeps the resampler's table of phases small.
  long rate = std::lround(getEspeakSampleRate() * voice.warp / 100) * 100;
  std::vector<float> band = toTelephoneBand(speech, (int)rate);
  long leadSamples = (long)(voice.lead * kRate);
  long total = leadSamples + (long)band.size() + (long)(voice.trail * kRate);
  std::vector<float> signal(total, 0.0f);
  for (size_t i = 0; i < band.size(); ++i) signal[leadSamples + i] = (float)(voice.volume * band[i]);
  u->segments.assign(1, {0, 0, leadSamples});
  std::vector<Span>& spoken = u->spoken;
  spoken.clear();
  for (const Segment& s : segs) {
    u->segments.push_back({s.phone, leadSamples + s.start * kRate / rate, leadSamples + s.end * kRate / rate});
    if (s.phone > 0) spoken.push_back({u->segments.back().start, u->segments.back().end});
  }
  u->segments.push_back({0, leadSamples + (long)band.size(), total});
  if (edges) {
    shapeWords(wordPhones, matched, edges, &signal, &u->segments);
    total = (long)signal.size();
    spoken.clear();
    for (const Segment& s : u->segments)
      if (s.phone > 0) spoken.push_back({s.start, s.end});
  }
  // The line's noise is set against the speech alone, so that a call sounds the same with and
  // without what is laid under it.
  double speechPower = powerOver(signal, spoken);
  if (sounds) {
    Span gap{0, 0};
    if (edges && edges->gapAt >= 0) gap = {edges->gapAt, edges->gapAt + std::lround(edges->gapSeconds * kRate)};
    // A filler is the caller's own; another voice is any other of the list (the same one with a
    // list of one).
    Speaker speaker = [&](const SpeechAsk& ask) {
      std::string variant = voice.espeak.variant;
      std::vector<std::string> others;
      for (const std::string& v : variants)
        if (v != variant) others.push_back(v);
      if (!ask.caller && !others.empty()) variant = others[std::min(others.size() - 1, (size_t)(ask.pick * others.size()))];
      return speakWithEspeakProgram(ask, variant);
    };
    placeSounds(sounds, spoken, gap, speaker, &signal);
    total = (long)signal.size();
    u->segments.back().end = total;  // a sound after the words lengthens the line after them
    // A model with a phone of the caller's hesitations hears them as that phone, which no word
    // holds, not as the line.
    auto filler = std::find(lex.phones.begin(), lex.phones.end(), kFillerPhone);
    for (const PlacedSound* p : {&sounds->before, &sounds->between, &sounds->after})
      if (filler != lex.phones.end() && p->kind == LineSound::filler)
        u->hesitations.push_back({(int)(filler - lex.phones.begin()), p->heard.start, p->heard.end});
  }

  if (voice.noise != NoiseKind::none) {
    std::vector<float> noise;
    if (lineNoise(lex, variants, voice.noise, total, noiseDraw, &noise) < 0) return -1;
    if (sounds && sounds->noiseLevel)
      addNoiseAtLevel(&signal, noise, sounds->noiseDbfs);
    else
      addNoiseAtSnr(&signal, noise, spoken, voice.snr, speechPower);
  }
  u->signal.swap(signal);
  return 0;
}

// What a call holds besides the caller's speech, drawn for each call from a sequence of its own
// (the same number of draws whatever the options), so that a seed makes the same calls with and
// without it.
struct CallPlan {
  PauseKind pause = PauseKind::none;
  double pauseSeconds = 0;
  CallSound before = CallSound::none;  // a sound inside the pause
  double beforeAt = 0;                 // where in the pause, from 0 (its start) to 1 (its end)
  CallSound under = CallSound::none;   // a sound under the whole call
  double underDb = 0;                  // the speech's power over it
  CallSound alone = CallSound::none;   // the sound of a call without speech
  double aloneSeconds = 0;
  unsigned long seed = 0;              // of the sounds' own draws
  EdgePlan edges;                      // the sounds around the words
  SoundPlan sounds;                    // the line's sounds and the network's zeros
};

template <typename Kind>
Kind drawKind(Draw& draw, const std::vector<Kind>& kinds) {
  int k = draw.below(std::max(1, (int)kinds.size()));
  return kinds.empty() ? Kind::none : kinds[k];
}

// The seed of a call's sounds around the words is the call's sounds' seed, these bits flipped.
const unsigned long kEdgeSeed = 0x65646765UL;

EdgePlan drawEdgePlan(unsigned long callSeed, const Options& o) {
  Draw draw(callSeed ^ kEdgeSeed);
  auto within = [&draw](double low, double high) { return low + (high - low) * draw.uniform(); };
  EdgePlan e;
  e.quietDb = within(o.quietLow, o.quietHigh);
  e.quietGap = within(o.quietGapLow, o.quietGapHigh);
  e.after = drawKind(draw, o.after);
  e.afterGap = within(o.afterGapLow, o.afterGapHigh);
  e.between = drawKind(draw, o.between);
  e.betweenBefore = within(0.15, 0.6);
  e.betweenAfter = within(0.15, 0.6);
  e.clickSeconds = within(o.clickLow, o.clickHigh) / 1000;
  e.clickAt = within(o.clickAtLow, o.clickAtHigh);
  e.clickDb = within(-26, 0);
  e.seed = draw.gen();
  // Drawn after the seed, so that the sounds above stay what they were without these.
  e.rate = o.rateLow > 0 ? (int)std::lround(within(o.rateLow, o.rateHigh)) : 0;
  e.softDb = within(o.softLow, o.softHigh);
  e.zerosSeconds = within(o.zerosLow, o.zerosHigh);
  e.gapSeconds = within(o.gapLow, o.gapHigh);
  e.softSeconds = within(o.softLenLow, o.softLenHigh);
  e.softRise = o.softRise;
  int first = draw.below(std::max(1, (int)o.firstClasses.size()));
  e.first = o.firstClasses.empty() ? Onset::other : o.firstClasses[first];
  e.firstSeed = draw.gen();
  return e;
}

CallPlan drawCallPlan(Draw& draw, const Options& o) {
  CallPlan p;
  p.pause = drawKind(draw, o.pauses);
  p.pauseSeconds = o.pauseLow + (o.pauseHigh - o.pauseLow) * draw.uniform();
  p.before = drawKind(draw, o.before);
  p.beforeAt = draw.uniform();
  p.under = drawKind(draw, o.under);
  p.underDb = o.underLow + (o.underHigh - o.underLow) * draw.uniform();
  p.alone = drawKind(draw, o.alone);
  p.aloneSeconds = o.aloneLow + (o.aloneHigh - o.aloneLow) * draw.uniform();
  p.seed = draw.gen();
  // Whether the call is one without speech, from the bits of the sounds' seed (a draw of its
  // own would move every later call's).
  if (((p.seed >> 11) + 0.5) / 9007199254740992.0 >= o.aloneShare) p.alone = CallSound::none;
  // A call without speech has nothing to lay a sound under: it holds its own sound alone.
  if (p.alone != CallSound::none) p.under = CallSound::none;
  p.edges = drawEdgePlan(p.seed, o);
  if (p.pause == PauseKind::none) {
    p.pauseSeconds = 0;
    p.before = CallSound::none;
    p.edges.clickSeconds = 0;
  }
  if (p.alone != CallSound::none) {
    p.edges.quietDb = p.edges.softDb = -1, p.edges.after = p.edges.between = CallSound::none;
    p.edges.zerosSeconds = p.edges.gapSeconds = 0;
  }
  p.sounds = drawSoundPlan(p.seed, o.sounds, o.grid == "test", p.alone != CallSound::none);
  return p;
}

// A call without speech: the plan's sound over its pause's kind of quiet; music made another way
// is drawn on the set's grid, its settings kept in the plan.
void makeSoundCall(CallPlan* plan, Draw& draw, Utterance* u) {
  long samples = std::lround(plan->aloneSeconds * kRate);
  u->words.clear();
  u->spoken.clear();
  u->signal = pauseAudio(plan->pause, samples, draw);
  PlacedSound& varied = plan->sounds.alone;
  Audio sound;
  if (plan->alone == CallSound::music && varied.varied) {
    Draw own(varied.seed);
    SoundContext context;
    context.varied = true;
    context.fill = samples;
    DrawnSound drawn = drawLineSound(LineSound::music, plan->sounds.test, context, own);
    sound = drawn.audio;
    varied.settings = drawn.settings;
  } else {
    sound = lineSound(plan->alone, samples, draw);
  }
  for (long i = 0; i < samples; ++i) u->signal[i] += sound[i];
  u->segments.assign(1, {0, 0, samples});
}

// A call without speech on a line of noise at its level (--noise-dbfs): the voice's lead of the
// line, the sound, its trail, the noise under all of it.
int putOnNoisyLine(const Lexicon& lex, const std::vector<std::string>& variants, const Voice& voice,
                   const CallPlan& plan, Draw& draw, Utterance* u) {
  if (!plan.sounds.noiseLevel || voice.noise == NoiseKind::none) return 0;
  Audio& signal = u->signal;
  signal.insert(signal.begin(), (size_t)std::lround(voice.lead * kRate), 0.0f);
  signal.insert(signal.end(), (size_t)std::lround(voice.trail * kRate), 0.0f);
  std::vector<float> noise;
  if (lineNoise(lex, variants, voice.noise, (long)signal.size(), draw, &noise) < 0) return -1;
  addNoiseAtLevel(&signal, noise, plan.sounds.noiseDbfs);
  u->segments.assign(1, {0, 0, (long)signal.size()});
  return 0;
}

// The seed of a click's draws is the sounds around the words' seed, these bits flipped.
const unsigned long kClickSeed = 0x636c6963UL;

// A click of the handset after the pause: the click, then clickAt seconds more of the pause's
// kind, both from the click's own draws.
void addClick(PauseKind kind, const EdgePlan& e, Audio* pause) {
  if (e.clickSeconds <= 0) return;
  Draw draw(e.seed ^ kClickSeed);
  Audio click = handsetClick(e.clickSeconds, e.clickDb, draw);
  Audio after = pauseAudio(kind, (long)click.size() + std::lround(e.clickAt * 1000) * (kRate / 1000), draw);
  for (size_t i = 0; i < click.size(); ++i) after[i] += click[i];
  pause->insert(pause->end(), after.begin(), after.end());
}

// Lays the plan's sound under the call, puts its pause (with the sound inside it) in front,
// and passes the whole through the line's codec.
void finishCall(CallPlan* plan, Codec codec, Draw& draw, Utterance* u) {
  const CallPlan& p = *plan;
  Audio& signal = u->signal;
  if (p.under != CallSound::none && !u->spoken.empty())
    addNoiseAtSnr(&signal, lineSound(p.under, (long)signal.size(), draw), u->spoken, p.underDb);
  Audio pause;
  if (p.pause != PauseKind::none) {
    Audio before = shortSound(p.before, draw);
    // Whole milliseconds, as the conditions file records it.
    long length = std::max(std::lround(p.pauseSeconds * 1000) * (kRate / 1000), (long)before.size());
    pause = pauseAudio(p.pause, length, draw);
    long at = std::lround(p.beforeAt * (length - (long)before.size()));
    for (size_t i = 0; i < before.size(); ++i) pause[at + i] += before[i];
    plan->pauseSeconds = length / (double)kRate;  // a sound longer than the pause drawn lengthens it
    addClick(p.pause, plan->edges, &pause);
  }
  long shift = (long)pause.size();
  if (shift > 0) {
    signal.insert(signal.begin(), pause.begin(), pause.end());
    for (Segment& s : u->segments) s.start += shift, s.end += shift;
    u->segments.insert(u->segments.begin(), {0, 0, shift});
  }
  // The words: from the first phone's start to the last one's end.
  long wordsFrom = -1, wordsTo = -1;
  for (const Segment& s : u->segments)
    if (s.phone > 0) wordsTo = s.end, wordsFrom = wordsFrom < 0 ? s.start : wordsFrom;
  if (wordsFrom >= 0) {
    plan->sounds.wordsFrom = wordsFrom / (double)kRate;
    plan->sounds.wordsTo = wordsTo / (double)kRate;
    levelLine(plan->sounds, wordsFrom, wordsTo, &signal);
  }
  u->audio.resize(signal.size());
  for (size_t i = 0; i < signal.size(); ++i)
    u->audio[i] = (short)std::max(-32768.0f, std::min(32767.0f, std::round(signal[i])));
  passCodec(codec, &u->audio);
  // The client's offset is on all it sends but the network's zeros: those of a pause before the
  // call, of a gap, holes and the zeros after the call.
  offsetLine(plan->sounds, p.pause == PauseKind::zeros ? shift : 0, &u->audio);
  const EdgePlan& e = plan->edges;
  if (e.zerosAt >= 0)
    std::fill(u->audio.begin() + shift + e.zerosAt,
              u->audio.begin() + std::min((long)u->audio.size(), shift + e.zerosAt + std::lround(e.zerosSeconds * kRate)), 0);
  u->zeroed.clear();
  // Holes near the words' end lie before the pause between them, when there is one.
  long holesTo = wordsTo;
  if (plan->sounds.holesWithin > 0 && e.gapAt >= 0)
    for (const Segment& s : u->segments)
      if (s.phone > 0 && s.end <= shift + e.gapAt) holesTo = s.end;
  if (wordsFrom >= 0) cutLine(&plan->sounds, wordsFrom, holesTo, &u->audio, &u->zeroed);
  for (const Segment& h : u->hesitations) labelSilenceAs(h.phone, h.start + shift, h.end + shift, &u->segments);
  u->hesitations.clear();
  if (!u->segments.empty()) u->segments.back().end = (long)u->audio.size();  // zeros after the call
}

using Phrases = std::vector<std::vector<std::string>>;

// The seed of a set's call plans is the set's, these bits flipped.
const unsigned long kCallSeed = 0x63616c6cUL;

// A random word string, or a phrase of the list, in a random voice of the grid and the list, on
// a random line, then spoken. Every choice is drawn whatever the options, and the noise from a draw of its own, so
// that a seed speaks the same strings in the same voices with and without noise or codec.
// A call without speech (speaks false) takes the same draws and speaks nothing.
int makeUtterance(const Lexicon& lex, const std::vector<std::string>& variants, const Phrases& phrases,
                  const FirstWords& firstWords, Draw& draw, const Options& o, bool speaks, Utterance* u, Voice* voice,
                  int* mismatches, EdgePlan* edges, SoundPlan* sounds) {
  bool test = o.grid == "test";
  std::vector<std::string> words;
  if (!phrases.empty()) {
    words = phrases[draw.below((int)phrases.size())];
  } else {
    int n = o.minWords + draw.below(o.maxWords - o.minWords + 1);
    for (int i = 0; i < n; ++i) words.push_back(lex.words[draw.below((int)lex.words.size())].first);
  }
  if (edges && edges->first != Onset::other) {
    // The first word (or the phrase) of the class asked, from a draw of its own: the rest of the
    // call is what it is without it.
    const auto& candidates = firstWords.words[(int)edges->first];
    Draw first(edges->firstSeed);
    const std::vector<std::string>& start = candidates[first.below((int)candidates.size())];
    if (phrases.empty())
      words[0] = start[0];
    else
      words = start;
  }
  int variant = draw.below((int)variants.size());
  voice->espeak.variant = variants.empty() ? "" : variants[variant];
  voice->espeak.rate = (int)draw.grid(110, 210, 10, test);
  voice->espeak.pitch = (int)draw.grid(20, 80, 4, test);
  voice->espeak.wordGap = (int)std::lround(draw.grid(0, 10, 2, test));
  voice->volume = draw.grid(0.1, 1.5, 0.1, test);
  voice->snr = draw.grid(o.snrLow, o.snrHigh, 5, test);
  voice->noise = o.noises[draw.below((int)o.noises.size())];
  if (draw.uniform() < o.clean) voice->noise = NoiseKind::none;
  double line = draw.uniform();
  voice->codec = line < o.g711 / 2       ? Codec::mulaw
                 : line < o.g711         ? Codec::alaw
                 : line < o.g711 + o.gsm ? Codec::gsm
                                         : Codec::none;
  voice->warp = o.warpLow + (o.warpHigh - o.warpLow) * draw.uniform();
  voice->lead = o.leadLow + (o.leadHigh - o.leadLow) * draw.uniform();
  if (edges && edges->rate > 0) voice->espeak.rate = edges->rate;
  voice->trail = o.trailLow + (o.trailHigh - o.trailLow) * draw.uniform();
  Draw noiseDraw(draw.gen());
  return speaks ? speak(lex, words, *voice, variants, noiseDraw, u, mismatches, edges, sounds) : 0;
}

// The columns of the sounds around the words ("-" for those the call does not hold).
std::string edgeColumns(const EdgePlan& e) {
  char quiet[64] = "- -", after[64] = "- -", click[64] = "- -";
  if (e.quietDb >= 0) snprintf(quiet, sizeof quiet, "%.1f %.3f", e.quietDb, e.quietGap);
  if (e.after != CallSound::none) snprintf(after, sizeof after, "%s %.3f", soundName(e.after), e.afterGap);
  if (e.clickSeconds > 0) snprintf(click, sizeof click, "%.0f %.3f", 1000 * e.clickSeconds, e.clickAt);
  char soft[32] = "-", zeros[32] = "-", gap[32] = "-", softLength[32] = "-";
  if (e.softDb >= 0) snprintf(soft, sizeof soft, "%.1f", e.softDb);
  if (e.zerosAt >= 0) snprintf(zeros, sizeof zeros, "%.3f", e.zerosSeconds);
  if (e.gapAt >= 0) snprintf(gap, sizeof gap, "%.3f", e.gapSeconds);
  if (e.softDb >= 0) snprintf(softLength, sizeof softLength, "%.3f", e.softSeconds);
  return std::string(quiet) + " " + after + " " + (e.between == CallSound::none ? "-" : soundName(e.between)) + " " +
         click + " " + soft + " " + zeros + " " + gap + " " + softLength + " " +
         (e.softDb < 0 ? "-" : e.softRise ? "rise" : "step") + " " + (e.first == Onset::other ? "-" : onsetName(e.first));
}

// One line of the conditions file (under the header kConditionsHeader); a call without speech
// has no voice, noise, lead or trail ("-").
const char* const kConditionsHeader =
    "name voice rate pitch gap_ms volume warp codec noise snr_db lead_s trail_s pause pause_s before under under_db "
    "call quiet_db quiet_gap_s after after_s between click_ms click_s soft_db zeros_s gap_s soft_s soft_kind "
    "first_class";
std::string conditionsLine(const char* name, const Voice& v, const CallPlan& p) {
  char voice[160] = "- - - - - -", snr[32] = "-", under[32] = "-", ends[64] = "- -";
  // A call without speech on a noisy line (--noise-dbfs) has the line's noise, lead and trail.
  bool lined = p.alone == CallSound::none || (p.sounds.noiseLevel && v.noise != NoiseKind::none);
  if (p.alone == CallSound::none)
    snprintf(voice, sizeof voice, "%s %d %d %d %.2f %.3f", v.espeak.variant.empty() ? "default" : v.espeak.variant.c_str(),
             v.espeak.rate, v.espeak.pitch, 10 * v.espeak.wordGap, v.volume, v.warp);
  if (lined) snprintf(ends, sizeof ends, "%.3f %.3f", v.lead, v.trail);
  if (v.noise != NoiseKind::none && p.alone == CallSound::none && !p.sounds.noiseLevel)
    snprintf(snr, sizeof snr, "%g", v.snr);
  if (p.under != CallSound::none) snprintf(under, sizeof under, "%g", p.underDb);
  // Music made another way names its settings after its kind: "music,len_s=3,...,way=1".
  std::string call = p.alone == CallSound::none ? "speech" : soundName(p.alone);
  if (!p.sounds.alone.settings.empty()) call += "," + p.sounds.alone.settings;
  char line[768];
  snprintf(line, sizeof line, "%s %s %s %s %s %s %s %.3f %s %s %s %s %s ", name, voice, codecName(v.codec),
           lined ? noiseName(v.noise) : "none", snr, ends, pauseName(p.pause), p.pauseSeconds,
           soundName(p.before), soundName(p.under), under, call.c_str(), edgeColumns(p.edges).c_str());
  return line + soundColumns(p.sounds) + "\n";
}

// Calls take(number, words) for every line of a list file that holds words and is no comment
// (text_lines.h's lines); false when take says so, or after one line naming the file.
bool forEachListLine(const std::string& path, const std::function<bool(int, const std::vector<std::string>&)>& take) {
  return forEachTextLine("corpus_make", path,
                         [&](int number, const std::string& line) { return take(number, splitFields(line)); });
}

// The voice variants of a list file, one a line; each must be one of espeak-ng's, or "default"
// for the plain Korean voice. 0 or -1 with one message naming the file.
int readVariants(const std::string& path, std::vector<std::string>* variants) {
  variants->clear();
  bool ok = path.empty() || forEachListLine(path, [&](int, const std::vector<std::string>& words) {
    const std::string& name = words[0];
    if (name != "default" && !hasEspeakVariant(name)) return refuse(path + ": espeak-ng has no voice variant " + name);
    variants->push_back(name == "default" ? "" : name);
    return true;
  });
  if (ok && !path.empty() && variants->empty()) ok = refuse(path + " lists no voice variant");
  return ok ? 0 : -1;
}

int makeLang(const Options& o) {
  Lexicon lex;
  lex.phones.push_back(kSilencePhone);
  std::istringstream in(o.words);
  std::string word;
  while (in >> word) {
    if (std::any_of(lex.words.begin(), lex.words.end(), [&](const auto& w) { return w.first == word; })) {
      fprintf(stderr, "corpus_make: %s is given twice; written once\n", word.c_str());
      continue;
    }
    std::vector<short> audio;
    std::vector<PhoneEvent> events;
    if (synthEspeakVoice(word, VoiceSettings(), &audio, &events) < 0) return -1;
    std::vector<int> pron;
    for (const PhoneEvent& e : events) {
      if (isLanguageSwitch(e.name)) {
        fprintf(stderr, "corpus_make: %s: espeak-ng switched to another language; give its phones by hand\n",
                word.c_str());
        return -1;
      }
      if (!isPauseMnemonic(e.name)) pron.push_back(addPhone(&lex, phoneNameOf(e.name)));
    }
    if (pron.empty()) {
      fprintf(stderr, "corpus_make: espeak-ng has no phoneme for %s\n", word.c_str());
      return -1;
    }
    lex.words.push_back({word, pron});
  }
  return makeFolder(o.out) ? saveLexicon(lex, o.out) : -1;
}

// The word sequences of a phrase file, one a line; every word must be in the lexicon. 0 or -1
// with one message naming the file.
int readPhrases(const std::string& path, const Lexicon& lex, Phrases* phrases) {
  phrases->clear();
  bool ok = path.empty() || forEachListLine(path, [&](int number, const std::vector<std::string>& words) {
    for (const std::string& w : words)
      if (std::none_of(lex.words.begin(), lex.words.end(), [&](const auto& entry) { return entry.first == w; }))
        return refuse(path + ":" + std::to_string(number) + ": " + w + " is not a word of the lexicon");
    phrases->push_back(words);
    return true;
  });
  if (ok && !path.empty() && phrases->empty()) ok = refuse(path + " holds no phrase");
  return ok ? 0 : -1;
}

struct Stats {
  std::vector<double> sum, square;
  double frames = 0;
};

// Mean and deviation of the centre frame of every window, one frame's worth (MV kind).
bool saveNorm(Outputs::File* f, const Stats& st, int featDim) {
  int head[2] = {0, featDim};
  std::vector<float> mean(featDim), dev(featDim);
  for (int i = 0; i < featDim; ++i) {
    mean[i] = (float)(st.sum[i] / st.frames);
    dev[i] = (float)std::sqrt(std::max(1e-6, st.square[i] / st.frames - (double)mean[i] * mean[i]));
  }
  return Outputs::write(f, head, sizeof head) && Outputs::write(f, mean.data(), featDim * sizeof(float)) &&
         Outputs::write(f, dev.data(), featDim * sizeof(float));
}

struct FrontEndCloser {
  void operator()(LFrontEnd* fe) const { closeLFrontEnd(fe); }
};

int makeSet(const Options& o) {
  // The check a model's front end is loaded with: a file it refuses would make features the
  // server never makes.
  char fault[256];
  if (checkOptionFileLFrontEnd(3, o.frontend.c_str(), fault, sizeof fault) < 0) {
    fprintf(stderr, "corpus_make: %s: %s\n", o.frontend.c_str(), fault);
    return -1;
  }
  Lexicon lex;
  std::vector<std::string> variants;
  Phrases phrases;
  if (readLexicon(o.lang, &lex) < 0 || openEspeakVoice() < 0 || readVariants(o.voices, &variants) < 0 ||
      readPhrases(o.phrases, lex, &phrases) < 0)
    return -1;
  FirstWords firstWords = firstWordsOf(lex, phrases);
  for (Onset first : o.firstClasses)
    if (firstWords.words[(int)first].empty()) {
      refuse("--first-class " + std::string(onsetName(first)) + ": no " + (phrases.empty() ? "word of " : "phrase of ") +
             (phrases.empty() ? o.lang + "/lexicon.txt" : o.phrases) + " starts with a" +
             (first == Onset::affricate ? "n " : " ") + onsetName(first));
      return -1;
    }
  std::unique_ptr<LFrontEnd, FrontEndCloser> fe(createLFrontEndExt(3));
  int dim = 0;
  if (!fe || readOptionLFrontEnd(fe.get(), o.frontend.c_str()) != 0 || resetLFrontEnd(fe.get()) != 0 ||
      getIntValueLFrontEnd(fe.get(), "FRONTEND_OUTDIM", &dim) != 0 || dim <= 0) {
    fprintf(stderr, "corpus_make: the front end does not open with %s\n", o.frontend.c_str());
    return -1;
  }
  char stack[32] = "1";
  getOptionLFrontEnd(fe.get(), "LDA_LEN_FRAMESTACK", stack, sizeof stack);
  int win = atoi(stack);
  int featDim = win > 0 ? dim / win : dim, centre = win > 0 ? win / 2 : 0;
  Outputs outputs;
  Outputs::File* feat = o.features ? outputs.create(o.out + ".feat") : nullptr;
  Outputs::File* lab = feat || !o.features ? outputs.create(o.out + ".lab") : nullptr;
  Outputs::File* list = lab ? outputs.create(o.out + ".list") : nullptr;
  Outputs::File* text = list ? outputs.create(o.out + ".txt") : nullptr;
  Outputs::File* conditions = text ? outputs.create(o.out + ".cond") : nullptr;
  Outputs::File* norm = conditions && !o.norm.empty() ? outputs.create(o.norm) : nullptr;
  if (!conditions || (!o.norm.empty() && !norm) || (!o.audio.empty() && !makeFolder(o.audio)) ||
      !Outputs::write(conditions, (std::string(kConditionsHeader) + " " + kSoundColumns + "\n").c_str(),
                      strlen(kConditionsHeader) + strlen(kSoundColumns) + 2))
    return -1;
  Stats st;
  st.sum.assign(featDim, 0);
  st.square.assign(featDim, 0);
  Draw draw(o.seed), callDraw(o.seed ^ kCallSeed);
  Utterance u;
  Voice voice;
  std::vector<float> out;
  int mismatches = 0, longCalls = 0;
  size_t longest = 0;
  // On a terminal the count is rewritten in place; in a log file it is a line every few hundred.
  const bool terminal = isatty(STDERR_FILENO);
  for (int i = 0; i < o.count; ++i) {
    CallPlan plan = drawCallPlan(callDraw, o);
    Draw soundDraw(plan.seed);
    bool speaks = plan.alone == CallSound::none;
    if (makeUtterance(lex, variants, phrases, firstWords, draw, o, speaks, &u, &voice, &mismatches, &plan.edges,
                      &plan.sounds) < 0)
      return -1;
    if (!speaks) makeSoundCall(&plan, soundDraw, &u);
    if (!speaks && putOnNoisyLine(lex, variants, voice, plan, soundDraw, &u) < 0) return -1;
    finishCall(&plan, voice.codec, soundDraw, &u);
    if (u.audio.size() > (size_t)(kHeardSeconds * kRate)) ++longCalls;
    longest = std::max(longest, u.audio.size());
    char name[64];
    snprintf(name, sizeof name, "u%06lu_%05d", o.seed, i);
    std::string condition = conditionsLine(name, voice, plan);
    out.assign(((size_t)u.audio.size() / kFrameShift + 64) * dim, 0.0f);
    int got = 0;
    resetLFrontEnd(fe.get());
    // The end of the input flushes what the stages hold back, as the server's recognition does.
    int flushed = 0;
    stepFrameLFrontEnd(fe.get(), (int)u.audio.size(), u.audio.data(), &got, out.data());
    stepFrameLFrontEnd(fe.get(), 0, nullptr, &flushed, out.data() + got);
    int frames = (got + flushed) / dim;
    std::vector<float> labels = frameLabels(u.segments, frames);
    silenceZeroedFrames(u.zeroed, &labels);
    std::string line = std::string(name) + " " + std::to_string(frames) + "\n", words = name;
    for (const std::string& w : u.words) words += " " + w;
    words += "\n";
    if ((feat && !Outputs::write(feat, out.data(), sizeof(float) * dim * frames)) ||
        !Outputs::write(lab, labels.data(), sizeof(float) * frames) ||
        !Outputs::write(list, line.data(), line.size()) || !Outputs::write(text, words.data(), words.size()) ||
        !Outputs::write(conditions, condition.data(), condition.size()) ||
        (!o.audio.empty() && !writeAudio(&outputs, o.audio + "/" + name + ".raw", u.audio)))
      return -1;
    for (int k = 0; k < frames; ++k) {
      const float* x = &out[(size_t)k * dim + (size_t)centre * featDim];
      for (int j = 0; j < featDim; ++j) st.sum[j] += x[j], st.square[j] += (double)x[j] * x[j];
    }
    st.frames += frames;
    if ((i + 1) % (terminal ? 50 : 250) == 0 || i + 1 == o.count)
      fprintf(stderr, "%scorpus_make: %d of %d utterances, %.0f frames%s", terminal ? "\r" : "", i + 1, o.count,
              st.frames, terminal ? "" : "\n");
  }
  if (terminal) fprintf(stderr, "\n");
  if (mismatches)
    fprintf(stderr, "corpus_make: %d utterances were spoken with other phones than the lexicon's\n", mismatches);
  if (longCalls)
    fprintf(stderr, "corpus_make: %d of %d calls are longer than the %g s the server hears of a call (the longest "
            "%.1f s): the server and stt_eval cut them there\n", longCalls, o.count, kHeardSeconds,
            (double)longest / kRate);
  if ((norm && !saveNorm(norm, st, featDim)) || !outputs.closeAll()) return -1;
  outputs.keep();
  return 0;
}

// One utterance of the given words in the middle voice of the plain Korean voice, as raw PCM.
int say(const Options& o) {
  Lexicon lex;
  if (readLexicon(o.lang, &lex) < 0) return -1;
  std::istringstream in(o.text);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  Voice voice;
  voice.espeak.rate = 150;
  voice.espeak.wordGap = 2;
  Draw draw(o.seed);
  Utterance u;
  int mismatches = 0;
  Outputs outputs;
  CallPlan plan;
  if (speak(lex, words, voice, {}, draw, &u, &mismatches) < 0) return -1;
  finishCall(&plan, voice.codec, draw, &u);
  if (!writeAudio(&outputs, o.out, u.audio)) return -1;
  outputs.keep();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 2) {
    fputs(kUsage, stderr);
    return 2;
  }
  Options o;
  if (!parseArgs(argc, argv, &o) || !checkOptions(o)) return 2;
  // What was written is removed on the way out (Outputs), also when memory runs out.
  try {
    int rc = o.command == "lang" ? makeLang(o) : o.command == "say" ? say(o) : makeSet(o);
    return rc == 0 ? 0 : 1;
  } catch (const std::bad_alloc&) {
    refuse("out of memory; nothing is kept");
    return 1;
  } catch (const std::runtime_error& e) {
    refuse(std::string(e.what()) + "; nothing is kept");
    return 1;
  }
}

// The line's sounds corpus_make places in a call and the digital zeros the network puts into it:
// the options that ask for them, each call's plan drawn from sequences of its own, the placing,
// and the conditions file's columns naming what was drawn. A seed makes the same speech and line
// with and without any of them: the call without them is the call's twin.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "sound_kinds.h"
#include "telephone_channel.h"

struct SoundOptions {
  // The kinds a call's sound before the first word, in the pause between the words, after the
  // last word and under the whole call is drawn from.
  std::vector<LineSound> before{LineSound::none}, between{LineSound::none}, after{LineSound::none},
      under{LineSound::none};
  // Ranges of the network's zeros and the line's level; given (the options named in `given`) or
  // not at all.
  double holesLow = 0, holesHigh = 0, gateLow = 0, gateHigh = 0, gateTailLow = 0.05, gateTailHigh = 0.1,
         zerosAfterLow = 0, zerosAfterHigh = 0, clipLow = 0, clipHigh = 0, rampLow = 0, rampHigh = 0,
         noiseLow = 0, noiseHigh = 0;
  // The sounds' level instead of their grid's range; the share of sounds and holes made in their
  // other way; the holes' length and how near the end of the words they lie; a DC offset and the
  // period of its drift.
  double levelLow = 0, levelHigh = 0, variedShare = 0, holeMsLow = 0, holeMsHigh = 0, holesWithinLow = 0,
         holesWithinHigh = 0, dcLow = 0, dcHigh = 0, dcDriftLow = 0, dcDriftHigh = 0, zerosToLow = 0, zerosToHigh = 0;
  std::set<std::string> given;
};

bool isSoundOption(const std::string& key);
// Reads one of the options; false after one line naming what is wrong.
bool parseSoundOption(const std::string& key, const std::string& v, SoundOptions* o);
// Every option given with the one it belongs to (gapGiven: the pause between the words that a
// sound between them needs); false after one line naming the first that is not.
bool checkSoundOptions(const SoundOptions& o, bool gapGiven);

// One sound of a call: its kind, where it goes and the seed of its own draws; once placed, how far
// it lies from the words (seconds) and the settings drawn.
struct PlacedSound {
  LineSound kind = LineSound::none;
  double at = 0;  // where in the room it has, from 0 to 1
  unsigned long seed = 0;
  bool varied = false;  // made in its other way
  double seconds = 0;
  std::string settings;
  Span heard{0, 0};  // once placed, the samples of the signal its sound is heard on (-40 dB of its peak)
};

struct SoundPlan {
  bool test = false;  // settings from the test grid
  PlacedSound before, between, after, under;
  PlacedSound alone;  // a call without speech: whether its music is made another way, and its seed
  std::vector<long> holes;  // lengths in samples
  unsigned long holesSeed = 0;
  // Holes made the other way: bursts of lost datagrams of datagramMs, left as zeros or filled
  // with the codec's last frame repeated, each repeat plcFadeDb weaker (packet loss concealment).
  bool holesVaried = false, concealed = false;
  int datagramMs = 0;
  double plcFadeDb = 0;
  double holesWithin = 0;  // the holes lie within this many seconds of the words' end; 0: anywhere in them
  bool gate = false;
  double gateDbfs = 0, gateTail = 0;
  double zerosAfter = 0;  // seconds
  bool zerosTo = false;
  double zerosToSeconds = 0;  // zeros up to this far before the first phone (below 0: into it)
  double clipDb = -1;     // the speech's peak this far above full scale; below 0: no clipping
  double rampDb = -1;     // the gain rising from this far below over the words; below 0: no ramp
  bool noiseLevel = false;
  double noiseDbfs = 0;  // the line's noise at this level instead of an SNR
  bool levelGiven = false;
  double levelLow = 0, levelHigh = 0;  // the level of the sounds, instead of their grids'
  double dc = 0;        // a DC offset added to the samples as delivered (0: none)
  double dcDrift = 0;   // the period (seconds) of its drift, swinging it between -dc and dc; 0: fixed
  double dcPhase = 0;   // where in that period the call starts, from 0 to 1
  std::vector<Span> holeSpans;  // once cut
  double wordsFrom = -1, wordsTo = -1;  // seconds of the first phone's start and the last one's end
};

// A call's plan; calls without speech get only the line's level and offset of it and the way their
// music is made (without: true).
SoundPlan drawSoundPlan(unsigned long callSeed, const SoundOptions& o, bool test, bool without);

// Lays the plan's sounds into the signal of the speech before the line's noise (spoken: the
// phones' spans; gap: the pause between the words, empty when there is none): a sound ending
// 0.1-0.5 s before the first phone, one inside the pause, one starting 0.2-0.6 s after the last
// sound of the words (the signal lengthened when it runs past its end), a hum or a passing car
// under the call, or the whole in a room. The sounds made of speech are spoken by `speak`.
void placeSounds(SoundPlan* plan, const std::vector<Span>& spoken, Span gap, const Speaker& speak, Audio* signal);

// The line's level before the rounding to 16 bits: the speech's peak over [from, to) raised
// above full scale, or a gain rising from rampDb below to 1 over it.
void levelLine(const SoundPlan& plan, long from, long to, Audio* signal);

// The DC offset of the plan on the samples from `from` on, clipped to 16 bits.
void offsetLine(const SoundPlan& plan, long from, std::vector<short>* audio);

// The network's zeros in the audio as delivered: holes inside the words [from, to) (within their
// last holesWithin seconds when asked), the gate, the zeros after the call, and all before the
// words up to zerosToSeconds before `from` (a gateway that opens on the speech); every stretch
// zeroed is added to *zeroed (concealed holes are not: they hold the words' frame before them).
void cutLine(SoundPlan* plan, long from, long to, std::vector<short>* audio, std::vector<Span>* zeroed);

// The conditions file's columns of the plan ("-" for what the call does not hold), under the
// header kSoundColumns.
extern const char* const kSoundColumns;
std::string soundColumns(const SoundPlan& plan);

// The grid the holes' lengths are drawn from (milliseconds), and that of the fade of a concealed
// hole's repeats (dB).
const Setting& holeLengthSetting();
const Setting& concealmentFadeSetting();

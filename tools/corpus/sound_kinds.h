// The line's sounds that corpus_make places in a call, each made by one maker from settings drawn
// on a grid: a training set's grid and a test set's share no value, so that a model is never
// tested on a sound's setting it was trained on.
#pragma once

#include <string>
#include <vector>

#include "call_sounds.h"
#include "speech_sounds.h"

enum class LineSound { none, breath, cough, thud, knock, laugh, click, key, tone, music, hum, car, room,
                       filler, voice, tv, talker };

const char* lineSoundName(LineSound kind);
// The kind a name gives ("none" too); false for any other name.
bool lineSoundOf(const std::string& name, LineSound* kind);

// One setting of a sound, drawn from the multiples of `step` from trainLo to trainHi for a
// training set, from the odd multiples of half a step from testLo to testHi for a test set.
struct Setting {
  const char* name;  // as the conditions file names it, with its unit: "rise_s", "under_db"
  double trainLo, trainHi, testLo, testHi, step;
};

// A value of [lo, hi] on a grid of `step`: one of its multiples (train) or of its odd multiples
// of half a step (test); lo itself when no such value lies in the range. One draw either way.
double drawOnGrid(double lo, double hi, double step, bool test, Draw& draw);
// Every value drawOnGrid may give.
std::vector<double> gridValues(double lo, double hi, double step, bool test);

// Whether a sound of the kind is made of speech (a speaker makes it).
bool isSpeechSound(LineSound kind);

// The settings a sound of the kind is drawn with, in the order drawn: those named "under_db"
// set its loudest 20 ms that far under the caller's speech, "rms_db" a voice's level while it
// speaks (voiceRms) that far under the caller's root mean square, "peak_dbfs" its peak and "dbfs"
// its tones and music against full scale. A breath, a cough, a room and music have another way of
// being made (varied), each with settings of its own; the other kinds have one.
const std::vector<Setting>& settingsOf(LineSound kind, bool varied = false);

// Where a sound goes and what it is made from.
struct SoundContext {
  double speechRms = 0;              // the caller's speech's root mean square
  long samples = 0;                  // the call's length: what a hum, a television or a talker fill
  long firstWord = 0;                // where the words start: a television or a talker starts ahead of them
  const Speaker* speak = nullptr;    // what speaks the sounds made of speech
  double levelLow = 0, levelHigh = 0;  // levelGiven: the range of its level (under_db, rms_db) instead of the grid's
  bool levelGiven = false;
  bool varied = false;  // made in its other way
  long fill = 0;        // music that fills a call without speech: its length instead of len_s
};

struct DrawnSound {
  Audio audio;
  std::string settings;  // the values drawn: "len_s=0.325,rise_s=0.09,under_db=13"
  double ahead = -1;     // a voice before the caller: how far before the words it ends (seconds)
  long ringing = 0;      // samples of its echo after its end, which may ring on into the words' start
};

// A sound of the kind with its settings drawn (from the test grid when `test`) and its level set
// against the speech's root mean square; a hum, a television and a talker are the call's length,
// the latter two silent until their start before the words; a room's sound is its impulse
// response.
DrawnSound drawLineSound(LineSound kind, bool test, const SoundContext& context, Draw& draw);

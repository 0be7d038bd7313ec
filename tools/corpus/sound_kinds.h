// The line's sounds that corpus_make places in a call, each made by one maker from settings drawn
// on a grid: a training set's grid and a test set's share no value, so that a model is never
// tested on a sound's setting it was trained on.
#pragma once

#include <string>
#include <vector>

#include "call_sounds.h"

enum class LineSound { none, breath, cough, thud, knock, laugh, click, key, tone, music, hum, car, room };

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

// The settings a sound of the kind is drawn with, in the order drawn: those named "under_db"
// set its loudest 20 ms that far under the caller's speech, "peak_dbfs" its peak and "dbfs" its
// tones against full scale.
const std::vector<Setting>& settingsOf(LineSound kind);

// A sound of the kind with its settings drawn (from the test grid when `test`) and its level set
// against the speech's root mean square; a hum is `samples` long; a room's sound is its impulse
// response. `settings` names the values drawn ("len_s=0.325,rise_s=0.09,under_db=13").
Audio drawLineSound(LineSound kind, bool test, double speechRms, long samples, Draw& draw, std::string* settings);

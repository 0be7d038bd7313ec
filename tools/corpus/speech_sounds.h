// Sounds made of speech that are no word of the caller's: a caller's hesitation (a filler: "음",
// "어"), a faint voice before the caller (the tail of a prompt's echo, a word from the room), a
// television or radio in another language and a far talker in the caller's room. The speech comes
// from a speaker outside this library (espeak-ng, in corpus_make); here it is cut, stretched,
// looped and played as a loudspeaker plays it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "call_sounds.h"

// What a sound asks a voice to say.
struct SpeechAsk {
  std::string text;      // UTF-8
  std::string language;  // espeak-ng's name of it: "ko", "en-us", ...
  bool caller = false;   // in the caller's own voice; else in another of the set's voices
  double pick = 0;       // which other voice, from 0 to 1
  int rate = 175;        // words a minute
  int pitch = 50;        // 0-99
  bool flat = false;     // on one pitch, as a hesitation is said
};

// Speech as the speaker made it: 16-bit samples at its own rate.
struct Spoken {
  std::vector<short> pcm;
  int rate = 0;
};

// Speaks an ask; throws std::runtime_error naming what failed.
using Speaker = std::function<Spoken(const SpeechAsk&)>;

// The hesitations a caller makes, and their names in the conditions file.
struct Filler {
  const char *text, *name;
};
const std::vector<Filler>& fillers();

// Words a voice near the caller says before the caller speaks ("여보세요", a prompt's last words),
// sentences a far talker says in the caller's room, and texts a television or radio speaks in
// another language. Training and test sets draw from lists of their own, which share no text and
// no language.
const std::vector<std::string>& faintWords(bool test);
const std::vector<std::string>& roomSentences(bool test);
struct Broadcast {
  const char* language;  // espeak-ng's name
  std::vector<const char*> sentences;
};
const std::vector<Broadcast>& broadcasts(bool test);

// The speech's sound: its 10 ms frames within 35 dB of its loudest, from the first to the last.
struct SoundSpan {
  long start = 0, end = 0;  // samples at the speech's own rate
};
SoundSpan soundSpanOf(const Spoken& s);

// The speech's sound in the telephone band at 8 kHz, `seconds` long: stretched (as a slower voice,
// its pitch lowered with it) by up to 1.4 times or shrunk to 0.7 to come near that length, and
// cut there with a 40 ms fade when still longer.
Audio drawnOut(const Spoken& s, double seconds);

// The last `seconds` of the speech's sound (all of it when shorter), faded in over 15 ms.
Audio tailOf(const Spoken& s, double seconds);

// The speech in the telephone band looped to `samples`, from `offset` (0 to 1) of it on, silent
// before sample `from` and rising over 50 ms there.
Audio runningSpeech(const Spoken& s, long samples, long from, double offset);

// As a small loudspeaker plays it: little under 300 Hz, a resonance of its cone at hz.
Audio loudspeaker(const Audio& audio, double hz);

// The root mean square of the audio's 10 ms frames within 30 dB of its loudest one: the level of a
// voice while it speaks.
double voiceRms(const Audio& audio);

// Speech from espeak-ng's Korean voice with the start of every phoneme in the audio, the
// source of the training corpus and of the lexicon (both taken from the same phoneme events).
#pragma once

#include <string>
#include <vector>

struct VoiceSettings {
  std::string variant;  // one of espeak-ng's voice variants ("klatt", "f1", ...); empty: the plain voice
  int rate = 175;     // words per minute
  int pitch = 50;     // 0-99
  int wordGap = 0;    // pause between words, in 10 ms units at the default rate
};

struct PhoneEvent {
  std::string name;  // espeak-ng's phoneme mnemonic; "_" marks a pause
  long sample;       // first sample of the phoneme in the synthesised audio
};

// Opens the Korean voice once per process; 0 or -1 (with one message).
int openEspeakVoice();
int getEspeakSampleRate();
// Whether espeak-ng has a voice variant of that name (it speaks in the plain voice for any other).
bool hasEspeakVariant(const std::string& variant);
// Synthesises the text in the voice; the phonemes come in order, each with its first sample. 0 or -1.
int synthEspeakVoice(const std::string& text, const VoiceSettings& voice, std::vector<short>* audio,
                     std::vector<PhoneEvent>* phones);

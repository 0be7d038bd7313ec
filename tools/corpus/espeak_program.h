// Speech of the sounds that are no caller's words (fillers, other voices, a television), spoken
// by the espeak-ng program in a process of its own for each text: the library's voice, which
// speaks the callers, carries what it spoke last into what it speaks next, so a call with such a
// sound and its twin without it keep every caller's speech the same.
#pragma once

#include <string>

#include "speech_sounds.h"

// Speaks the ask in espeak-ng's voice LANGUAGE+VARIANT (the language's own voice for an empty
// variant); throws std::runtime_error naming the voice and what failed.
Spoken speakWithEspeakProgram(const SpeechAsk& ask, const std::string& variant);

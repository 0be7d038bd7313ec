// Sounds of a telephone call other than the caller's voice, for synthetic test calls: the pause
// before the caller speaks (digital zeros, faint hiss, G.711 near-silence), a key press, a click
// or a short tone in it, a key press, a beep or a burst of noise after or between the words, the
// line's signalling tones, runs of key presses, and music.
#pragma once

#include <string>
#include <vector>

#include "corpus_draw.h"

enum class PauseKind { none, zeros, hiss, g711 };
enum class CallSound { none, key, click, tone, dial, ringback, busy, keys, music, burst };

const char* pauseName(PauseKind kind);
const char* soundName(CallSound kind);
// The kind a name gives ("none" too); false for any other name.
bool pauseKindOf(const std::string& name, PauseKind* kind);
bool soundOf(const std::string& name, CallSound* kind);

// Samples of 8 kHz audio in 16-bit units, before rounding and any codec.
using Audio = std::vector<float>;

// The pitch of a MIDI note (69 is A at 440 Hz).
double midiHz(double note);
// Semitones of a degree of a seven-note scale above the key's root (degree 7 is the octave,
// negative degrees lie below the root).
int scaleStep(const int* scale, int degree);

// A pause: digital zeros; white hiss at -66 to -50 dBFS (its root mean square against full
// scale); or the near-silence of a G.711 line, a faint noise coded by mu-law or A-law, whose
// levels are 0 and a step or two of the law.
Audio pauseAudio(PauseKind kind, long samples, Draw& draw);

// The audio as the line passes it: 300-3400 Hz only (its peak brought to 20000 first, so that
// no sample is clipped on the way through 16 bits).
Audio lineBand(const Audio& audio);

// A tone of hz for `seconds` at dbfs (its root mean square), with 5 ms ramps.
Audio beepTone(double hz, double seconds, double dbfs);

// The telephone key of a digit, star or hash: its two tones (row and column) for `seconds`, the
// low one at dbfs and the high one 2 dB above it, with 2 ms ramps.
Audio keyPress(char key, double seconds, double dbfs);

// A sound that stands alone in a pause: one key press (60-120 ms), a click (a decaying burst of
// 10-30 ms, band-limited as the line passes it) or a tone of 350-1400 Hz (0.2-0.5 s).
Audio shortSound(CallSound kind, Draw& draw);

// A sound after the caller's last word or between two words: a key press (60-120 ms), a beep of
// 350-1400 Hz (0.1-0.5 s) or a burst of noise (a cough, the handset knocked: 20-100 ms, its peak
// at -26 to -6 dBFS).
Audio wordSound(CallSound kind, Draw& draw);

// A click of the handset: a burst of noise `seconds` long that decays over it, band-limited as
// the line passes it, its peak at peakDbfs (0: full scale).
Audio handsetClick(double seconds, double peakDbfs, Draw& draw);

// A call's sound without speech, `samples` long: a steady tone of 350-1400 Hz; the dial tone
// (350 + 440 Hz); ringback (440 + 480 Hz, 1 s on, 2 s off); busy (480 + 620 Hz, 0.5 s on, 0.5 s
// off); a run of 3-6 key presses, silent after it; or music. Tones at -24 to -10 dBFS each.
Audio lineSound(CallSound kind, long samples, Draw& draw);

// Music of the telephone band at -30 to -14 dBFS: a melody of notes with harmonics and
// envelopes of an instrument drawn for the piece, chords and a bass line of its key, and, in
// most pieces, drums (a swept sine, noise bursts) on the beat.
Audio music(long samples, Draw& draw);

// The sounds a caller's room and line put around the words, made from noise, sines and pulses:
// breaths, coughs, door thuds and knocks, laughter, a passing car, mains hum and the echo of a room.
// Each maker takes the settings it is drawn with; the level is set where the sound is placed.
#pragma once

#include "call_sounds.h"

// A breath: noise as the line passes it, `seconds` long, swelling to its loudest `rise` seconds
// into it (a raised cosine) and fading out over the rest; never voiced.
Audio breathSound(double seconds, double rise, Draw& draw);
// A breath made another way: the noise through the resonance of a mouth or nose at formantHz
// (of that bandwidth) over a third of it flat, and in `parts` swells (breathing in, then out:
// 0.05-0.2 s apart, the second 0-6 dB weaker), each `seconds` long and rising over `rise`.
Audio shapedBreath(double seconds, double rise, double formantHz, double bandwidthHz, int parts, Draw& draw);

// An unvoiced cough: one burst of noise, or two 0.08-0.2 s apart (the second 2-6 dB weaker), each
// `seconds` long, reaching its loudest over `attack` seconds and decaying; the noise is shaped by
// a broad resonance of the throat at formantHz and passed as the line passes it.
Audio coughSound(int bursts, double seconds, double attack, double formantHz, Draw& draw);
// A cough made another way: `bursts` bursts `spacing` seconds apart (give or take a fifth), each
// weaker than the one before by 1-5 dB, the throat's resonance at formantHz over the chest's
// (150-300 Hz), which lies chestDb under it.
Audio burstCough(int bursts, double seconds, double attack, double formantHz, double spacing, double chestDb,
                 Draw& draw);

// A door falling shut, heard through the handset: a sine of hz (falling a tenth over the sound)
// decaying over `decay` seconds (its envelope's time constant), under the short crack of the
// impact. Its peak is 1.
Audio thudSound(double hz, double decay, Draw& draw);

// Knocks on a door or a table: `knocks` sharp strokes `spacing` seconds apart (give or take a
// tenth), each a ring of the wood at hz decaying within some 40 ms over a click, as the line
// passes them. Its peak is 1.
Audio knockSound(int knocks, double spacing, double hz, Draw& draw);

// A car passing the caller: low-frequency rumble (brown noise) that rises and falls over `seconds`,
// loudest where it passes (`peakAt`, from 0 to 1 of its length).
Audio carSound(double seconds, double peakAt, Draw& draw);

// Mains hum on the line, `samples` long: the harmonics of mainsHz (50 or 60), the k-th at k^-tilt
// of the first and the even ones 6 dB weaker, each at a phase of its own, as the line passes them
// (the harmonics from 300 Hz up).
Audio humSound(long samples, double mainsHz, double tilt, Draw& draw);

// Laughter: `syllables` breathy "ha"s, `rate` a second, each a puff of breath then an open vowel
// voiced at pitchHz (falling through the bout), glottal pulses through the vowel's formants with
// breath noise mixed in, as the line passes it.
Audio laughSound(int syllables, double pitchHz, double rate, Draw& draw);

// The impulse response of a room: the direct path (1 at sample 0), then noise decaying by 60 dB
// over rt60 seconds (the reverberation time), drrDb below the direct path in energy.
Audio roomResponse(double rt60, double drrDb, Draw& draw);
// A room made another way: the direct path, six early reflections off walls some sizeM metres
// away (each delayed and weakened by its longer path), then the decaying noise, whose high
// frequencies (over 1 kHz) ring for `damping` times its low ones' reverberation time (1: as long,
// a bare room; 0.3: a furnished one); all but the direct path drrDb below it in energy.
Audio shapedRoomResponse(double rt60, double drrDb, double sizeM, double damping, Draw& draw);

// The audio as heard in the room: convolved with the response, as long as it was (the echo past
// its end is lost).
void reverberate(Audio* audio, const Audio& response);

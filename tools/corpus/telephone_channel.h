// The telephone channel of the synthetic corpus: G.711 or GSM full-rate coding of the line,
// background noise of several kinds, and noise levels set against the power of the speech alone.
#pragma once

#include <string>
#include <vector>

#include "corpus_draw.h"

enum class Codec { none, mulaw, alaw, gsm };
enum class NoiseKind { none, white, coloured, babble, rumble };

const char* codecName(Codec codec);
const char* noiseName(NoiseKind kind);
// The kind a name gives ("white", "coloured", "babble", "rumble"); NoiseKind::none for any other
// name.
NoiseKind noiseKindOf(const std::string& name);

// G.711 code words of 16-bit samples: the sample rounded to the law's 14-bit (mu-law) or
// 13-bit (A-law) range, then coded; decoding gives the code's level as a 16-bit sample.
unsigned char encodeMuLaw(int sample);
short decodeMuLaw(unsigned char code);
unsigned char encodeALaw(int sample);
short decodeALaw(unsigned char code);
// Every sample coded and decoded again, as the far end of the line hears it; GSM full rate (a
// mobile line) codes 20 ms frames of 160 samples, the last one padded with zeros.
void passCodec(Codec codec, std::vector<short>* audio);

// A stretch of samples [start, end).
struct Span {
  long start, end;
};

// Mean square of the samples inside the spans (0 when they hold none).
double powerOver(const std::vector<float>& signal, const std::vector<Span>& spans);

// Gaussian white noise of unit variance.
std::vector<float> whiteNoise(long samples, Draw& draw);
// Pink noise (power falling 3 dB an octave, as much of the noise of rooms and streets): white
// noise through three leaky integrators of staggered corner frequencies.
std::vector<float> colouredNoise(long samples, Draw& draw);
// Several talkers at once: each talker's speech laid end to end from a random point over the
// whole length, every talker at the same power.
std::vector<float> babbleNoise(long samples, const std::vector<std::vector<float>>& talkers, Draw& draw);
// Low-frequency rumble (brown noise, power falling 6 dB an octave, as a car's or a machine's):
// white noise through one leaky integrator.
std::vector<float> rumbleNoise(long samples, Draw& draw);

// Adds the noise to the signal so that the signal's power over the speech spans (or speechPower,
// when given: the speech's alone, before other sounds went under it) is snrDb above the noise's
// power over the same spans.
void addNoiseAtSnr(std::vector<float>* signal, const std::vector<float>& noise, const std::vector<Span>& speech,
                   double snrDb, double speechPower = -1);

// Adds the noise to the signal at dbfs: its root mean square over the whole signal that far below
// full scale.
void addNoiseAtLevel(std::vector<float>* signal, const std::vector<float>& noise, double dbfs);

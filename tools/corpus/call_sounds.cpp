// Sounds of a telephone call other than the caller's voice, for synthetic test calls: pauses,
// key presses, clicks, tones, bursts of noise, signalling cadences and music, all made here from
// sines and noise.
#include "call_sounds.h"

#include <algorithm>
#include <cmath>

#include "band_resample.h"
#include "telephone_channel.h"

namespace {

const double kRate = 8000, kFullScale = 32768;

const struct {
  PauseKind kind;
  const char* name;
} kPauses[] = {{PauseKind::none, "none"}, {PauseKind::zeros, "zeros"}, {PauseKind::hiss, "hiss"},
               {PauseKind::g711, "g711"}};

const struct {
  CallSound kind;
  const char* name;
} kSounds[] = {{CallSound::none, "none"}, {CallSound::key, "key"},   {CallSound::click, "click"},
               {CallSound::tone, "tone"}, {CallSound::dial, "dial"}, {CallSound::ringback, "ringback"},
               {CallSound::busy, "busy"}, {CallSound::keys, "keys"}, {CallSound::music, "music"},
               {CallSound::burst, "burst"}};

long samplesOf(double seconds) { return std::lround(seconds * kRate); }

// Peak amplitude of a sine whose root mean square is dbfs.
double sineAmplitude(double dbfs) { return kFullScale * std::pow(10.0, dbfs / 20) * std::sqrt(2.0); }

// Adds a sine of hz and dbfs to the samples [from, from + length) of the audio, rising and
// falling over ramp samples (a raised cosine), so that it starts and stops without a click.
void addTone(Audio* audio, long from, long length, double hz, double dbfs, long ramp) {
  double amplitude = sineAmplitude(dbfs);
  for (long i = 0; i < length && from + i < (long)audio->size(); ++i) {
    long edge = std::min(i, length - 1 - i);
    double gain = edge >= ramp ? 1.0 : 0.5 - 0.5 * std::cos(M_PI * edge / ramp);
    (*audio)[from + i] += (float)(gain * amplitude * std::sin(2 * M_PI * hz * i / kRate));
  }
}

void addKey(Audio* audio, long from, char key, double seconds, double dbfs) {
  Audio press = keyPress(key, seconds, dbfs);
  for (size_t i = 0; i < press.size() && from + (long)i < (long)audio->size(); ++i) (*audio)[from + i] += press[i];
}

char anyKey(Draw& draw) { return "0123456789*#"[draw.below(12)]; }

// Audio scaled so that its root mean square is dbfs.
void scaleTo(Audio* audio, double dbfs) {
  double sum = 0;
  for (float v : *audio) sum += (double)v * v;
  if (sum <= 0) return;
  double gain = kFullScale * std::pow(10.0, dbfs / 20) / std::sqrt(sum / audio->size());
  for (float& v : *audio) v = (float)(v * gain);
}

// A burst of noise `length` samples long decaying over `decay` seconds, between 8 ms of quiet on
// either side, which the line's band filter spreads into; its peak at `peak`.
Audio noiseBurst(long length, double decay, double peak, Draw& draw) {
  long margin = samplesOf(0.008);
  Audio burst(length + 2 * margin, 0.0f);
  for (long i = 0; i < length; ++i) burst[margin + i] = (float)(std::exp(-i / kRate / decay) * draw.gauss());
  burst = lineBand(burst);
  float top = 0;
  for (float v : burst) top = std::max(top, std::fabs(v));
  if (top > 0)
    for (float& v : burst) v = (float)(v * peak / top);
  return burst;
}

// A tone of hz for `seconds` at -24 to -10 dBFS, with 5 ms ramps.
Audio beep(double hz, double seconds, Draw& draw) { return beepTone(hz, seconds, between(draw, -24, -10)); }

// An instrument: the fall of its harmonics, odd ones only (a reed) or all, its envelope (attack,
// decay to the sustained share, release after the note, in seconds) and vibrato.
struct Timbre {
  double tilt, attack, decay, sustain, release, vibrato;
  bool oddOnly;
};

Timbre drawTimbre(Draw& draw) {
  Timbre t;
  t.tilt = between(draw, 0.7, 2.0);
  t.oddOnly = draw.uniform() < 0.3;
  t.attack = between(draw, 0.005, 0.06);
  t.decay = between(draw, 0.05, 0.3);
  t.sustain = between(draw, 0.2, 0.8);
  t.release = between(draw, 0.03, 0.2);
  t.vibrato = draw.uniform() < 0.5 ? between(draw, 0.002, 0.008) : 0.0;
  return t;
}

// Adds one note of the instrument at hz, held for length samples from `from`, its harmonics up
// to 3800 Hz together of root mean square `level` at their loudest.
void addNote(Audio* audio, long from, long length, double hz, const Timbre& t, double level) {
  std::vector<double> weights;
  double power = 0;
  for (int k = 1; k * hz < 3800; ++k) {
    double w = t.oddOnly && k % 2 == 0 ? 0.0 : std::pow(k, -t.tilt);
    weights.push_back(w);
    power += w * w / 2;
  }
  if (power <= 0) return;
  double scale = level / std::sqrt(power);
  long end = std::min((long)audio->size(), from + length + samplesOf(3 * t.release));
  // The envelope while the note is held; after it, its level at the release falls away.
  auto shape = [&t](double s) {
    return s < t.attack ? s / t.attack : s < t.attack + t.decay ? 1 - (1 - t.sustain) * (s - t.attack) / t.decay : t.sustain;
  };
  double phase = 0, held = length / kRate;
  for (long n = from; n < end; ++n) {
    double s = (n - from) / kRate;
    double envelope = s < held ? shape(s) : shape(held) * std::exp(-(s - held) / t.release);
    phase += 2 * M_PI * hz * (1 + t.vibrato * std::sin(2 * M_PI * 5.5 * s)) / kRate;
    double v = 0;
    for (size_t k = 0; k < weights.size(); ++k)
      if (weights[k] > 0) v += weights[k] * std::sin((k + 1) * phase);
    (*audio)[n] += (float)(scale * envelope * v);
  }
}

// Adds a drum stroke at `from`: a kick (a sine falling from 145 to 45 Hz), a snare (noise and a
// 190 Hz sine) or a hi-hat (noise differenced, so high frequencies dominate), each decaying fast.
enum class Drum { kick, snare, hat };
void addDrum(Audio* audio, long from, Drum drum, double level, Draw& draw) {
  long length = samplesOf(drum == Drum::hat ? 0.06 : 0.2);
  double phase = 0, last = 0;
  for (long i = 0; i < length && from + i < (long)audio->size(); ++i) {
    double s = i / kRate, v = 0;
    if (drum == Drum::kick) {
      phase += 2 * M_PI * (45 + 100 * std::exp(-s / 0.03)) / kRate;
      v = 1.5 * std::exp(-s / 0.08) * std::sin(phase);
    } else {
      double noise = draw.gauss();
      if (drum == Drum::snare)
        v = std::exp(-s / 0.05) * noise + 0.5 * std::exp(-s / 0.08) * std::sin(2 * M_PI * 190 * s);
      else
        v = 0.5 * std::exp(-s / 0.015) * (noise - last);
      last = noise;
    }
    (*audio)[from + i] += (float)(level * v);
  }
}

}  // namespace

double midiHz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

int scaleStep(const int* scale, int degree) {
  int octave = (int)std::floor(degree / 7.0);
  return 12 * octave + scale[degree - 7 * octave];
}

const char* pauseName(PauseKind kind) {
  for (const auto& p : kPauses)
    if (p.kind == kind) return p.name;
  return "none";
}

const char* soundName(CallSound kind) {
  for (const auto& s : kSounds)
    if (s.kind == kind) return s.name;
  return "none";
}

bool pauseKindOf(const std::string& name, PauseKind* kind) {
  for (const auto& p : kPauses)
    if (name == p.name) return *kind = p.kind, true;
  return false;
}

bool soundOf(const std::string& name, CallSound* kind) {
  for (const auto& s : kSounds)
    if (name == s.name) return *kind = s.kind, true;
  return false;
}

Audio lineBand(const Audio& audio) {
  float peak = 0;
  for (float v : audio) peak = std::max(peak, std::fabs(v));
  if (peak <= 0) return audio;
  std::vector<short> pcm(audio.size());
  for (size_t i = 0; i < audio.size(); ++i) pcm[i] = (short)std::lround(audio[i] * 20000 / peak);
  return toTelephoneBand(pcm, (int)kRate);
}

Audio beepTone(double hz, double seconds, double dbfs) {
  Audio audio(samplesOf(seconds), 0.0f);
  addTone(&audio, 0, (long)audio.size(), hz, dbfs, samplesOf(0.005));
  return audio;
}

Audio pauseAudio(PauseKind kind, long samples, Draw& draw) {
  Audio audio(samples, 0.0f);
  if (kind == PauseKind::hiss) {
    double rms = kFullScale * std::pow(10.0, between(draw, -66, -50) / 20);
    for (float& v : audio) v = (float)(rms * draw.gauss());
  } else if (kind == PauseKind::g711) {
    bool mulaw = draw.uniform() < 0.5;
    for (float& v : audio) {
      int faint = (int)std::lround(2.5 * draw.gauss());
      v = mulaw ? decodeMuLaw(encodeMuLaw(faint)) : decodeALaw(encodeALaw(faint));
    }
  }
  return audio;
}

Audio keyPress(char key, double seconds, double dbfs) {
  static const char kKeys[] = "123A456B789C*0#D";
  static const double kRows[] = {697, 770, 852, 941}, kColumns[] = {1209, 1336, 1477, 1633};
  int at = 0;
  while (kKeys[at] && kKeys[at] != key) ++at;
  long length = samplesOf(seconds);
  Audio audio(length, 0.0f);
  if (!kKeys[at]) return audio;
  addTone(&audio, 0, length, kRows[at / 4], dbfs, samplesOf(0.002));
  addTone(&audio, 0, length, kColumns[at % 4], dbfs + 2, samplesOf(0.002));
  return audio;
}

Audio shortSound(CallSound kind, Draw& draw) {
  if (kind == CallSound::key) {
    char key = anyKey(draw);
    double seconds = between(draw, 0.06, 0.12);
    return keyPress(key, seconds, between(draw, -22, -8));
  }
  if (kind == CallSound::click) {
    long length = samplesOf(between(draw, 0.01, 0.03));
    double decay = between(draw, 0.0005, 0.003);
    return noiseBurst(length, decay, between(draw, 2000, 20000), draw);
  }
  if (kind == CallSound::tone) {
    double hz = between(draw, 350, 1400), seconds = between(draw, 0.2, 0.5);
    return beep(hz, seconds, draw);
  }
  return {};
}

Audio wordSound(CallSound kind, Draw& draw) {
  if (kind == CallSound::key) return shortSound(kind, draw);
  if (kind == CallSound::tone) {
    double hz = between(draw, 350, 1400), seconds = between(draw, 0.1, 0.5);
    return beep(hz, seconds, draw);
  }
  if (kind == CallSound::burst) {
    double seconds = between(draw, 0.02, 0.1);
    return handsetClick(seconds, between(draw, -26, -6), draw);
  }
  return {};
}

Audio handsetClick(double seconds, double peakDbfs, Draw& draw) {
  double decay = seconds * between(draw, 0.15, 0.4);
  return noiseBurst(samplesOf(seconds), decay, kFullScale * std::pow(10.0, peakDbfs / 20), draw);
}

Audio lineSound(CallSound kind, long samples, Draw& draw) {
  if (kind == CallSound::music) return music(samples, draw);
  Audio audio(samples, 0.0f);
  long ramp = samplesOf(0.005);
  double dbfs = between(draw, -24, -10);
  // The two tones of a cadence, on and off in seconds (off 0: steady).
  struct Cadence {
    double low, high, on, off;
  } cadence{0, 0, 0, 0};
  switch (kind) {
    case CallSound::tone:
      addTone(&audio, 0, samples, between(draw, 350, 1400), dbfs, ramp);
      break;
    case CallSound::dial: cadence = {350, 440, samples / kRate, 0}; break;
    case CallSound::ringback: cadence = {440, 480, 1, 2}; break;
    case CallSound::busy: cadence = {480, 620, 0.5, 0.5}; break;
    case CallSound::keys: {
      int presses = 3 + draw.below(4);
      long at = samplesOf(between(draw, 0, 0.3));
      for (int k = 0; k < presses; ++k) {
        char key = anyKey(draw);
        double seconds = between(draw, 0.06, 0.12);
        addKey(&audio, at, key, seconds, dbfs);
        at += samplesOf(seconds + between(draw, 0.06, 0.5));
      }
      break;
    }
    default: break;
  }
  if (cadence.on > 0) {
    long period = samplesOf(cadence.on + cadence.off), on = samplesOf(cadence.on);
    for (long at = 0; at < samples; at += period) {
      addTone(&audio, at, std::min(on, samples - at), cadence.low, dbfs, ramp);
      addTone(&audio, at, std::min(on, samples - at), cadence.high, dbfs, ramp);
    }
  }
  return audio;
}

Audio music(long samples, Draw& draw) {
  static const int kMajor[] = {0, 2, 4, 5, 7, 9, 11}, kMinor[] = {0, 2, 3, 5, 7, 8, 10};
  static const int kChords[] = {0, 3, 4, 5, 1};  // degrees of the bars' chords: I, IV, V, vi, ii
  static const double kBeats[] = {0.5, 1, 1, 2};  // lengths of the melody's notes
  Audio audio(samples, 0.0f);
  double beat = 60.0 / between(draw, 70, 160);
  int root = 48 + draw.below(12);
  const int* scale = draw.uniform() < 0.5 ? kMajor : kMinor;
  Timbre lead = drawTimbre(draw), pad = drawTimbre(draw), bass = drawTimbre(draw);
  double drums = draw.uniform() < 0.7 ? between(draw, 0.3, 1.0) : 0.0;
  long bar = samplesOf(4 * beat), beatSamples = samplesOf(beat);
  for (long at = 0; at < samples; at += bar) {
    int degree = kChords[draw.below(5)];
    for (int k = 0; k < 3; ++k) addNote(&audio, at, bar, midiHz(root + scaleStep(scale, degree + 2 * k)), pad, 0.3);
    addNote(&audio, at, bar, midiHz(root - 12 + scaleStep(scale, degree)), bass, 0.5);
  }
  for (long at = 0; at < samples;) {
    long length = samplesOf(kBeats[draw.below(4)] * beat);
    int degree = draw.below(10);
    if (draw.uniform() >= 0.15) addNote(&audio, at, length, midiHz(root + 12 + scaleStep(scale, degree)), lead, 1.0);
    at += length;
  }
  for (long b = 0; drums > 0 && b * beatSamples < samples; ++b) {
    addDrum(&audio, b * beatSamples, b % 2 == 0 ? Drum::kick : Drum::snare, drums, draw);
    addDrum(&audio, b * beatSamples, Drum::hat, drums, draw);
    addDrum(&audio, b * beatSamples + beatSamples / 2, Drum::hat, drums, draw);
  }
  audio = lineBand(audio);
  scaleTo(&audio, between(draw, -30, -14));
  return audio;
}

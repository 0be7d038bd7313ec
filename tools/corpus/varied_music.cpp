// Music made other ways than hold music: struck strings, bars and bells from their decaying
// modes, a bowed or blown solo line from harmonics under body resonances, a hummed tune from a
// voice's harmonics under the nasal tract's resonance and anti-resonance.
#include "varied_music.h"

#include <algorithm>
#include <cmath>

namespace {

const double kRate = 8000, kTop = 3800;  // what the line passes, and a little beyond

void name(std::string* named, const char* key, int value) { *named += std::string(",") + key + "=" + std::to_string(value); }

const int kMajor[] = {0, 2, 4, 5, 7, 9, 11}, kMinor[] = {0, 2, 3, 5, 7, 8, 10};

// A melody's next degree: a step or a small leap, kept within two octaves of the root.
int nextDegree(int degree, Draw& draw) {
  static const int kMoves[] = {-3, -2, -1, -1, 0, 1, 1, 2, 3, 4};
  int next = degree + kMoves[draw.below(10)];
  return next < -2 ? -next - 4 : next > 11 ? 22 - next : next;
}

// One mode of a struck note: its frequency against the note's, amplitude and time to fall 60 dB
// against the note's ring.
struct Mode {
  double ratio, amp, ring;
};

enum class Struck { piano, guitar, bell };

// The modes of the instrument: a piano string's partials stretched by its stiffness, a guitar
// string's weighted by where it is plucked, a bell's inharmonic partials; the higher a mode, the
// sooner it dies (a bell's low hum outlasts its strike tone).
std::vector<Mode> modesOf(Struck instrument, Draw& draw) {
  std::vector<Mode> modes;
  if (instrument == Struck::bell) {
    static const double kBell[] = {0.5, 1.0, 1.2, 1.5, 2.0, 2.5, 2.67, 3.0, 4.0, 5.33};
    for (int k = 0; k < 10; ++k)
      modes.push_back({kBell[k] * (1 + between(draw, -0.01, 0.01)), 1.0 / (1 + 0.3 * k), 1.6 / (0.6 + kBell[k])});
    return modes;
  }
  double stiffness = between(draw, 2e-4, 1.2e-3), pluckAt = between(draw, 0.08, 0.3);
  for (int k = 1; k <= 24; ++k) {
    bool piano = instrument == Struck::piano;
    double ratio = piano ? k * std::sqrt(1 + stiffness * k * k) : k;
    double amp = piano ? std::pow(k, -1.3) : std::fabs(std::sin(M_PI * k * pluckAt)) / k;
    modes.push_back({ratio, amp, 1.0 / (1 + (piano ? 0.35 : 0.25) * (k - 1))});
  }
  return modes;
}

// Adds a struck note at `at`: its modes ringing from a 2 ms onset, with a short thump of noise;
// from `stop` on (when damped, stop >= 0) a hand or felt stills it within about 0.1 s.
void addStrike(Audio* audio, long at, long stop, double hz, double gain, double ring, const std::vector<Mode>& modes,
               Draw& draw) {
  const long onset = (long)(0.002 * kRate), size = (long)audio->size();
  long end = std::min(size, at + (long)(ring * kRate) + 1);
  if (stop >= 0) end = std::min(end, stop + (long)(0.15 * kRate));
  for (const Mode& m : modes) {
    double f = m.ratio * hz;
    if (f >= kTop) continue;
    double fall = 6.91 / (ring * m.ring), step = 2 * M_PI * f / kRate, phase = draw.uniform() * 2 * M_PI;
    for (long n = at; n < end; ++n) {
      double t = (n - at) / kRate, envelope = std::exp(-fall * t) * std::min(1.0, (n - at) / (double)onset);
      if (stop >= 0 && n > stop) envelope *= std::exp(-(n - stop) / (0.025 * kRate));
      (*audio)[n] += (float)(gain * m.amp * envelope * std::sin(phase + step * (n - at)));
    }
  }
  for (long n = at; n < std::min(size, at + (long)(0.01 * kRate)); ++n)
    (*audio)[n] += (float)(0.15 * gain * draw.gauss() * std::exp(-(n - at) / (0.002 * kRate)));
}

// Strums, arpeggios or a tune of single notes on a piano, a guitar or bells, over chords of the key.
Audio struckMusic(const MusicPiece& piece, long samples, Draw& draw, std::string* named) {
  Struck instrument = (Struck)draw.below(3);
  int pattern = draw.below(3);  // 0 strums, 1 arpeggios, 2 a tune
  bool damped = draw.below(2) == 1;
  name(named, "instrument", (int)instrument);
  name(named, "pattern", pattern);
  name(named, "damped", damped);
  std::vector<Mode> modes = modesOf(instrument, draw);
  const int* scale = draw.uniform() < 0.5 ? kMajor : kMinor;
  double beat = 60 / piece.tempoBpm;
  double ring = piece.ringSeconds;
  Audio audio(samples, 0.0f);
  // A chord a bar: root, fifth, octave and the tenth, a guitar's open voicing.
  static const int kChordDegrees[] = {0, 3, 4, 5, 1};
  static const int kVoicing[] = {-7, -3, 0, 2, 4, 7};
  long bar = (long)(4 * beat * kRate);
  int degree = 0;
  for (long barAt = 0; barAt < samples; barAt += bar) {
    int chord = kChordDegrees[draw.below(5)];
    std::vector<double> notes;
    for (int v : kVoicing) notes.push_back(midiHz(piece.root + scaleStep(scale, chord + v)));
    if (pattern == 0) {
      // Down strokes on the beats, up strokes (the high strings only) between some of them.
      double strokes = draw.below(2) ? 1 : 2;
      long every = (long)(beat / strokes * kRate);
      double spread = between(draw, 0.008, 0.035);
      for (long at = barAt, k = 0; at < std::min(samples, barAt + bar); at += every, ++k) {
        bool up = strokes == 2 && k % 2 == 1;
        for (int s = 0; s < 6; ++s) {
          if (up && s < 2) continue;
          int string = up ? 5 - s : s;
          long onset = at + (long)((up ? 5 - string : string) * spread * kRate);
          if (onset < samples) addStrike(&audio, onset, damped ? at + every : -1, notes[string], up ? 0.6 : 1.0, ring, modes, draw);
        }
      }
    } else if (pattern == 1) {
      static const int kUpDown[] = {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 2, 3};
      long every = (long)(beat / 2 * kRate);
      for (long at = barAt, k = 0; at < std::min(samples, barAt + bar); at += every, ++k)
        addStrike(&audio, at, damped ? at + every : -1, notes[kUpDown[k % 12]], 1.0, ring, modes, draw);
    } else {
      static const double kBeats[] = {0.5, 1, 1, 2};
      addStrike(&audio, barAt, damped ? barAt + bar : -1, notes[0], 0.6, ring, modes, draw);
      for (long at = barAt; at < std::min(samples, barAt + bar);) {
        long length = (long)(kBeats[draw.below(4)] * beat * kRate);
        degree = nextDegree(degree, draw);
        addStrike(&audio, at, damped ? at + length : -1, midiHz(piece.root + 12 + scaleStep(scale, degree)), 1.0, ring,
                  modes, draw);
        at += length;
      }
    }
  }
  return audio;
}

// The gain of a resonance at f (a two-pole filter's, 1 at f = 0).
double resonance(double f, double centre, double bandwidth) {
  double x = f / centre;
  return 1 / std::sqrt((1 - x * x) * (1 - x * x) + (f * bandwidth / (centre * centre)) * (f * bandwidth / (centre * centre)));
}

// One note of a held line: its pitch (MIDI), where it starts and how long it is held.
struct Held {
  double midi;
  long at, length;
};

// A tune of held notes, each phrase of four to eight of them followed by a rest.
std::vector<Held> heldTune(const MusicPiece& piece, long samples, const int* scale, double lift, Draw& draw) {
  static const double kBeats[] = {0.5, 1, 1, 1.5, 2, 3};
  double beat = 60 / piece.tempoBpm;
  std::vector<Held> tune;
  int degree = draw.below(5), phrase = 4 + draw.below(5);
  for (long at = (long)(between(draw, 0, 0.3) * kRate); at < samples;) {
    long length = (long)(kBeats[draw.below(6)] * beat * kRate);
    tune.push_back({piece.root + lift + scaleStep(scale, degree), at, length});
    degree = nextDegree(degree, draw);
    at += length;
    if (--phrase == 0) at += (long)(between(draw, 0.5, 1.5) * beat * kRate), phrase = 4 + draw.below(5);
  }
  return tune;
}

// Sings the tune: one oscillator gliding from note to note over `glide` seconds, vibrato (after
// its first 0.2 s a note) and a slow wander of pitch; each note's harmonics weighted by
// `weights(hz)` at its pitch, its level rising over `attack` and dipping `dipDb` between notes.
template <typename Weights>
Audio sing(const std::vector<Held>& tune, long samples, double vibratoCents, double glide, double attack, double dipDb,
           Weights weights, Draw& draw) {
  Audio audio(samples, 0.0f);
  double rate = between(draw, 4.5, 6.5), wander = 0, phase = 0;
  std::vector<double> harmonics;
  double dip = std::pow(10.0, -dipDb / 20);
  for (size_t k = 0; k < tune.size(); ++k) {
    const Held& note = tune[k];
    bool joined = k > 0 && tune[k - 1].at + tune[k - 1].length == note.at;
    double from = joined ? tune[k - 1].midi : note.midi;
    bool next = k + 1 < tune.size() && note.at + note.length == tune[k + 1].at;
    harmonics = weights(midiHz(note.midi));
    long end = std::min(samples, note.at + note.length + (next ? 0 : (long)(0.12 * kRate)));
    for (long n = note.at; n < end; ++n) {
      double t = (n - note.at) / kRate, held = note.length / kRate;
      double midi = note.midi + (from - note.midi) * std::max(0.0, 1 - t / glide);
      double depth = vibratoCents / 100 * std::min(1.0, std::max(0.0, (t - 0.2) / 0.3));
      wander = 0.999 * wander + 0.02 * draw.gauss();
      midi += depth * std::sin(2 * M_PI * rate * (n / kRate)) + 0.1 * wander;
      double level = std::min(1.0, t / (joined ? glide : attack));
      if (joined) level = dip + (1 - dip) * level;
      double release = held - t;  // a dip into the next note, or the release after the last of a phrase
      if (release < 0.06) level *= next ? dip + (1 - dip) * std::max(0.0, release / 0.06) : std::exp(-(t - held + 0.06) / 0.03);
      level *= 1 + 0.03 * std::sin(2 * M_PI * rate * (n / kRate));
      phase += 2 * M_PI * midiHz(midi) / kRate;
      double v = 0;
      for (size_t h = 0; h < harmonics.size(); ++h) v += harmonics[h] * std::sin((h + 1) * phase);
      audio[n] += (float)(level * v);
    }
  }
  return audio;
}

// A violin-, flute-, oboe- or clarinet-like line: harmonics falling by a tilt (odd ones only for
// a clarinet), lifted by two resonances of the body or bore.
Audio soloMelody(const MusicPiece& piece, long samples, Draw& draw, std::string* named) {
  bool oddOnly = draw.uniform() < 0.3;
  name(named, "odd_only", oddOnly);
  double tilt = between(draw, 0.6, 1.6), first = between(draw, 500, 1400), second = between(draw, 1600, 3000);
  double glide = between(draw, 0.02, 0.08), attack = between(draw, 0.04, 0.15);
  const int* scale = draw.uniform() < 0.5 ? kMajor : kMinor;
  std::vector<Held> tune = heldTune(piece, samples, scale, 12, draw);
  auto weights = [&](double hz) {
    std::vector<double> w;
    for (int k = 1; k * hz < kTop; ++k)
      w.push_back(oddOnly && k % 2 == 0 ? 0.0
                                        : std::pow(k, -tilt) * (1 + 0.5 * resonance(k * hz, first, 300) +
                                                                0.3 * resonance(k * hz, second, 500)));
    return w;
  };
  return sing(tune, samples, piece.vibratoCents, glide, attack, 3, weights, draw);
}

// A tune hummed with the lips closed: a voice's harmonics (falling 12 dB an octave) through the
// nasal tract, a resonance at 230-320 Hz, an anti-resonance at 0.9-1.6 kHz and weak ones above;
// the notes joined, or each begun again ("mm mm") with a dip of 12-25 dB.
Audio hummedTune(const MusicPiece& piece, long samples, Draw& draw, std::string* named) {
  bool separate = draw.below(2) == 1;
  name(named, "separate", separate);
  double murmur = between(draw, 230, 320), zero = between(draw, 900, 1600), upper = between(draw, 2000, 2800);
  double slope = between(draw, 1.6, 2.4);
  // The voice's range: the key's root moved by octaves into 110-220 Hz.
  double root = piece.root;
  while (midiHz(root) > 220) root -= 12;
  while (midiHz(root) < 110) root += 12;
  MusicPiece voice = piece;
  voice.root = root;
  static const int kPentatonic[] = {0, 2, 4, 7, 9, 12, 14};
  std::vector<Held> tune = heldTune(voice, samples, kPentatonic, 0, draw);
  auto weights = [&](double hz) {
    std::vector<double> w;
    for (int k = 1; k * hz < kTop; ++k) {
      double f = k * hz, x = f / zero;
      double nasal = resonance(f, murmur, 80) + 0.1 * resonance(f, upper, 300);
      double antiResonance = std::sqrt((1 - x * x) * (1 - x * x) + (f * 150 / (zero * zero)) * (f * 150 / (zero * zero)));
      w.push_back(std::pow(k, -slope) * nasal * std::min(1.0, antiResonance));
    }
    return w;
  };
  return sing(tune, samples, 0.6 * piece.vibratoCents, between(draw, 0.06, 0.15), between(draw, 0.03, 0.08),
              separate ? between(draw, 12, 25) : 3, weights, draw);
}

}  // namespace

Audio variedMusic(MusicWay way, const MusicPiece& piece, long samples, Draw& draw, std::string* named) {
  Audio audio = way == MusicWay::struck ? struckMusic(piece, samples, draw, named)
                : way == MusicWay::solo ? soloMelody(piece, samples, draw, named)
                                        : hummedTune(piece, samples, draw, named);
  return lineBand(audio);
}

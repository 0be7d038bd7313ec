// The sounds of the caller's room and line: noise shaped by envelopes and resonances, glottal
// pulses through formants, decaying sines, and a room's impulse response.
#include "line_sounds.h"

#include <algorithm>
#include <cmath>

#include "telephone_channel.h"

namespace {

const double kRate = 8000;

long samplesOf(double seconds) { return std::lround(seconds * kRate); }

// A two-pole resonance at hz of the given bandwidth, unit gain at 0 Hz.
struct Resonator {
  double a, b, c, y1 = 0, y2 = 0;
  Resonator(double hz, double bandwidth) {
    c = -std::exp(-2 * M_PI * bandwidth / kRate);
    b = 2 * std::exp(-M_PI * bandwidth / kRate) * std::cos(2 * M_PI * hz / kRate);
    a = 1 - b - c;
  }
  double operator()(double x) {
    double y = a * x + b * y1 + c * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

void scalePeak(Audio* audio, double peak) {
  float top = 0;
  for (float v : *audio) top = std::max(top, std::fabs(v));
  if (top > 0)
    for (float& v : *audio) v = (float)(v * peak / top);
}

// Rises as half a cosine over `up` samples, then falls the same way over the rest of `length`.
double swell(long i, long up, long length) {
  if (i < up) return 0.5 - 0.5 * std::cos(M_PI * i / up);
  return 0.5 + 0.5 * std::cos(M_PI * (i - up) / std::max(1L, length - up));
}

// Where `count` bursts of `length` samples start, each gap() seconds after the one before ends,
// and their levels: the first 1, each other fall() dB under the first (cumulative: under the one
// before); fall and gap drawn in turn for each burst.
struct Bursts {
  std::vector<long> starts;
  std::vector<double> levels;
  long total = 0;
};
template <typename Fall, typename Gap>
Bursts placeBursts(int count, long length, bool cumulative, Fall fall, Gap gap) {
  Bursts b;
  long at = 0;
  double level = 1;
  for (int k = 0; k < count; ++k) {
    if (k > 0) level = (cumulative ? level : 1.0) * std::pow(10.0, -fall() / 20);
    b.starts.push_back(at);
    b.levels.push_back(level);
    at += length + samplesOf(gap());
  }
  b.total = b.starts.back() + length;
  return b;
}

// The noise under each burst's envelope(i), i from 0 to length, at the burst's level.
template <typename Envelope>
Audio shapeBursts(const Bursts& b, long length, const Audio& noise, Envelope envelope) {
  Audio audio(b.total, 0.0f);
  for (size_t k = 0; k < b.starts.size(); ++k)
    for (long i = 0; i < length; ++i) audio[b.starts[k] + i] = (float)(b.levels[k] * envelope(i) * noise[b.starts[k] + i]);
  return audio;
}

// A cough's burst: rising over `up` samples (half a cosine), decaying with a time constant of
// `decay` of its length, its last 5 ms faded out.
auto coughEnvelope(long length, long up, double decay) {
  up = std::max(1L, up);
  long fade = samplesOf(0.005);
  return [=](long i) {
    double envelope = i < up ? 0.5 - 0.5 * std::cos(M_PI * i / up) : std::exp(-(double)(i - up) / (decay * length));
    if (i >= length - fade) envelope *= (double)(length - i) / fade;
    return envelope;
  };
}

}  // namespace

Audio breathSound(double seconds, double rise, Draw& draw) {
  long length = std::max(2L, samplesOf(seconds)), up = std::min(length - 1, std::max(1L, samplesOf(rise)));
  // The line's band filter is applied before the envelope, so that it does not blur the swell.
  Audio audio = lineBand(whiteNoise(length, draw));
  for (long i = 0; i < length; ++i) audio[i] = (float)(audio[i] * swell(i, up, length));
  return audio;
}

Audio shapedBreath(double seconds, double rise, double formantHz, double bandwidthHz, int parts, Draw& draw) {
  long length = std::max(2L, samplesOf(seconds)), up = std::min(length - 1, std::max(1L, samplesOf(rise)));
  Bursts b = placeBursts(
      parts, length, false, [&] { return between(draw, 0, 6); }, [&] { return between(draw, 0.05, 0.2); });
  Audio noise = whiteNoise(b.total, draw);
  Resonator mouth(formantHz, bandwidthHz);
  for (float& v : noise) v = (float)(0.33 * v + mouth(v));
  return shapeBursts(b, length, lineBand(noise), [&](long i) { return swell(i, up, length); });
}

Audio coughSound(int bursts, double seconds, double attack, double formantHz, Draw& draw) {
  long length = samplesOf(seconds);
  Bursts b = placeBursts(
      bursts, length, false, [&] { return between(draw, 2, 6); }, [&] { return between(draw, 0.08, 0.2); });
  Audio noise = whiteNoise(b.total, draw);
  Resonator throat(formantHz, 0.8 * formantHz);
  for (long i = 0; i < b.total; ++i) noise[i] = (float)(0.5 * noise[i] + throat(noise[i]));
  return shapeBursts(b, length, lineBand(noise), coughEnvelope(length, samplesOf(attack), 0.3));
}

Audio burstCough(int bursts, double seconds, double attack, double formantHz, double spacing, double chestDb,
                 Draw& draw) {
  long length = std::max(2L, samplesOf(seconds));
  Bursts b = placeBursts(
      bursts, length, true, [&] { return between(draw, 1, 5); }, [&] { return spacing * between(draw, 0.8, 1.2); });
  Audio noise = whiteNoise(b.total, draw);
  Resonator throat(formantHz, 0.6 * formantHz), chest(between(draw, 150, 300), 120);
  double chestGain = std::pow(10.0, -chestDb / 20);
  for (long i = 0; i < b.total; ++i) noise[i] = (float)(0.3 * noise[i] + throat(noise[i]) + chestGain * chest(noise[i]));
  return shapeBursts(b, length, lineBand(noise), coughEnvelope(length, samplesOf(attack), 0.4));
}

Audio thudSound(double hz, double decay, Draw& draw) {
  long length = samplesOf(5 * decay + 0.02), attack = samplesOf(0.003);
  Audio audio(length, 0.0f);
  double phase = 0;
  for (long i = 0; i < length; ++i) {
    double t = i / kRate;
    phase += 2 * M_PI * hz * (1 - 0.1 * i / length) / kRate;
    double ring = std::exp(-t / decay) * std::sin(phase) * std::min(1.0, (double)i / attack);
    audio[i] = (float)(ring + 0.25 * std::exp(-t / 0.003) * draw.gauss());
  }
  scalePeak(&audio, 1);
  return audio;
}

Audio knockSound(int knocks, double spacing, double hz, Draw& draw) {
  long stroke = samplesOf(0.06);
  std::vector<long> starts;
  long at = samplesOf(0.01);
  for (int k = 0; k < knocks; ++k) {
    starts.push_back(at);
    at += samplesOf(spacing * between(draw, 0.9, 1.1));
  }
  Audio audio(starts.back() + stroke + samplesOf(0.01), 0.0f);
  for (long start : starts) {
    double level = between(draw, 0.7, 1.0);
    for (long i = 0; i < stroke; ++i) {
      double t = i / kRate;
      double v = std::exp(-t / 0.008) * std::sin(2 * M_PI * hz * t) + 0.6 * std::exp(-t / 0.0015) * draw.gauss();
      audio[start + i] += (float)(level * v);
    }
  }
  audio = lineBand(audio);
  scalePeak(&audio, 1);
  return audio;
}

Audio carSound(double seconds, double peakAt, Draw& draw) {
  long length = std::max(2L, samplesOf(seconds)), up = std::max(1L, std::lround(peakAt * length));
  Audio audio = rumbleNoise(length, draw);
  for (long i = 0; i < length; ++i) audio[i] = (float)(audio[i] * swell(i, up, length));
  return audio;
}

Audio humSound(long samples, double mainsHz, double tilt, Draw& draw) {
  Audio audio(samples, 0.0f);
  for (int k = 1; k * mainsHz < 3400; ++k) {
    double amplitude = std::pow(k, -tilt) * (k % 2 == 0 ? 0.5 : 1.0), phase = 2 * M_PI * draw.uniform();
    for (long i = 0; i < samples; ++i) audio[i] += (float)(amplitude * std::sin(2 * M_PI * k * mainsHz * i / kRate + phase));
  }
  return lineBand(audio);
}

Audio laughSound(int syllables, double pitchHz, double rate, Draw& draw) {
  double period = 1 / rate;
  Audio source(samplesOf(syllables * period * 1.1 + 0.1), 0.0f);
  double glottis = 0;  // the phase of the glottal cycle, 0 to 1
  double previous = 0;
  for (int s = 0; s < syllables; ++s) {
    long start = samplesOf(0.02 + s * period + between(draw, -0.05, 0.05) * period);
    long puff = samplesOf(between(draw, 0.03, 0.06)), vowel = samplesOf(period * between(draw, 0.45, 0.6));
    double level = s == 0 ? 1.0 : between(draw, 0.6, 1.0);
    double f0 = pitchHz * (1 - 0.15 * s / std::max(1, syllables - 1));
    for (long i = 0; i < puff && start + i < (long)source.size(); ++i)
      source[start + i] += (float)(level * 0.3 * draw.gauss() * i / puff);
    long attack = samplesOf(0.015);
    for (long i = 0; i < vowel && start + puff + i < (long)source.size(); ++i) {
      glottis += f0 * (1 - 0.08 * i / vowel) / kRate;
      glottis -= std::floor(glottis);
      // A glottal pulse opening over 40% of the cycle and closing over 16%; the mouth hears its
      // rate of change.
      double flow = glottis < 0.4 ? 0.5 - 0.5 * std::cos(M_PI * glottis / 0.4)
                    : glottis < 0.56 ? std::cos(M_PI / 2 * (glottis - 0.4) / 0.16)
                                     : 0.0;
      double envelope = std::min(1.0, (double)i / attack) * std::sqrt(1 - (double)i / vowel);
      source[start + puff + i] += (float)(level * envelope * (20 * (flow - previous) + 0.15 * draw.gauss()));
      previous = flow;
    }
  }
  Resonator f1(between(draw, 700, 900), 90), f2(between(draw, 1100, 1350), 110), f3(between(draw, 2400, 2800), 170);
  for (float& v : source) v = (float)f3(f2(f1(v)));
  return lineBand(source);
}

Audio roomResponse(double rt60, double drrDb, Draw& draw) {
  long length = std::max(2L, samplesOf(rt60)), first = samplesOf(0.001);
  Audio response(length, 0.0f);
  response[0] = 1;
  double energy = 0;
  for (long i = first; i < length; ++i) {
    double v = draw.gauss() * std::pow(10.0, -3.0 * i / length);  // -60 dB in amplitude at rt60
    response[i] = (float)v;
    energy += v * v;
  }
  double gain = energy > 0 ? std::sqrt(std::pow(10.0, -drrDb / 10) / energy) : 0;
  for (long i = first; i < length; ++i) response[i] = (float)(response[i] * gain);
  return response;
}

Audio shapedRoomResponse(double rt60, double drrDb, double sizeM, double damping, Draw& draw) {
  const double kSound = 343;  // metres a second
  long length = std::max(2L, samplesOf(rt60));
  Audio response(length, 0.0f);
  // The late field: noise split at about 1 kHz (two one-pole low-passes), each band decaying by
  // 60 dB over its own reverberation time, from where the walls' first echoes have come back.
  long late = std::min(length - 1, samplesOf(2 * sizeM / kSound));
  const double a = std::exp(-2 * M_PI * 1000 / kRate);
  double low = 0, lower = 0;
  for (long i = late; i < length; ++i) {
    double v = draw.gauss();
    lower = a * lower + (1 - a) * v;
    low = a * low + (1 - a) * lower;
    double t = (double)(i - late) / length;
    response[i] = (float)(low * std::pow(10.0, -3.0 * t) + (v - low) * std::pow(10.0, -3.0 * t / damping));
  }
  // The early reflections: paths of one to three times the walls' distance, each as much weaker.
  for (int k = 0; k < 6; ++k) {
    double path = sizeM * between(draw, 1, 3);
    long at = std::min(length - 1, std::max(1L, samplesOf(path / kSound)));
    response[at] += (float)((draw.uniform() < 0.5 ? -1 : 1) * 2 * sizeM / path / (1 + path));
  }
  double energy = 0;
  for (long i = 1; i < length; ++i) energy += (double)response[i] * response[i];
  double gain = energy > 0 ? std::sqrt(std::pow(10.0, -drrDb / 10) / energy) : 0;
  for (long i = 1; i < length; ++i) response[i] = (float)(response[i] * gain);
  response[0] = 1;
  return response;
}

void reverberate(Audio* audio, const Audio& response) {
  long n = (long)audio->size();
  std::vector<double> out(n, 0.0);
  for (long k = 0; k < (long)response.size() && k < n; ++k) {
    double h = response[k];
    if (h == 0) continue;
    const float* x = audio->data();
    double* y = out.data() + k;
    for (long i = 0; i < n - k; ++i) y[i] += h * x[i];
  }
  for (long i = 0; i < n; ++i) (*audio)[i] = (float)out[i];
}

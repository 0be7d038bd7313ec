// The line's sounds by name, the grids of their settings, and each drawn, made and brought to its
// level by its one maker.
#include "sound_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "line_sounds.h"

namespace {

const double kRate = 8000, kFullScale = 32768;

const struct {
  LineSound kind;
  const char* name;
} kKinds[] = {{LineSound::none, "none"},   {LineSound::breath, "breath"}, {LineSound::cough, "cough"},
              {LineSound::thud, "thud"},   {LineSound::knock, "knock"},   {LineSound::laugh, "laugh"},
              {LineSound::click, "click"}, {LineSound::key, "key"},       {LineSound::tone, "tone"},
              {LineSound::music, "music"}, {LineSound::hum, "hum"},       {LineSound::car, "car"},
              {LineSound::room, "room"}};

// Each sound's settings: name, the training grid's range, the test grid's, the step. The test
// ranges are those of the sounds as callers make them; training reaches beyond them.
const std::vector<Setting> kBreath = {{"len_s", 0.1, 0.8, 0.2, 0.6, 0.05},
                                      {"rise_s", 0.02, 0.4, 0.02, 0.3, 0.02},
                                      {"under_db", 4, 34, 10, 22, 2}};
const std::vector<Setting> kCough = {{"len_s", 0.12, 0.44, 0.15, 0.35, 0.04},
                                     {"attack_s", 0.004, 0.032, 0.004, 0.02, 0.004},
                                     {"formant_hz", 400, 2000, 500, 1500, 100},
                                     {"under_db", -6, 18, 0, 12, 2}};
const std::vector<Setting> kThud = {{"hz", 50, 150, 70, 120, 10},
                                    {"decay_s", 0.04, 0.4, 0.05, 0.25, 0.04},
                                    {"peak_dbfs", -20, -2, -12, -4, 2}};
const std::vector<Setting> kKnock = {{"spacing_s", 0.08, 0.4, 0.12, 0.3, 0.04},
                                     {"hz", 150, 800, 200, 600, 50},
                                     {"peak_dbfs", -26, -2, -20, -6, 2}};
const std::vector<Setting> kLaugh = {{"pitch_hz", 120, 400, 160, 320, 20},
                                     {"rate_hz", 3, 6.5, 3.5, 5.5, 0.5},
                                     {"under_db", -6, 18, 0, 12, 2}};
const std::vector<Setting> kClick = {{"len_s", 0.005, 0.15, 0.005, 0.1, 0.005}, {"peak_dbfs", -32, 0, -26, 0, 2}};
const std::vector<Setting> kKey = {{"len_s", 0.04, 0.2, 0.06, 0.12, 0.02}, {"dbfs", -28, -4, -22, -8, 2}};
const std::vector<Setting> kTone = {{"hz", 300, 1600, 350, 1400, 50},
                                    {"len_s", 0.05, 0.8, 0.1, 0.5, 0.05},
                                    {"dbfs", -30, -6, -24, -10, 2}};
const std::vector<Setting> kMusic = {{"len_s", 1, 8, 2, 4, 0.5}, {"dbfs", -36, -8, -30, -14, 2}};
const std::vector<Setting> kHum = {{"tilt", 0.4, 2, 0.5, 1.5, 0.2}, {"under_db", 10, 44, 15, 35, 2}};
const std::vector<Setting> kCar = {{"len_s", 1.5, 8, 2, 6, 0.5},
                                   {"peak_at", 0.2, 0.8, 0.3, 0.7, 0.1},
                                   {"under_db", 0, 30, 6, 20, 2}};
const std::vector<Setting> kRoom = {{"rt60_s", 0.1, 1.2, 0.2, 0.8, 0.1}, {"drr_db", -4, 14, 0, 10, 2}};
const std::vector<Setting> kNone;

// The root mean square of the loudest 20 ms of the audio.
double loudestRms(const Audio& audio) {
  const long window = (long)(0.02 * kRate);
  double sum = 0, best = 0;
  for (long i = 0; i < (long)audio.size(); ++i) {
    sum += (double)audio[i] * audio[i];
    if (i >= window) sum -= (double)audio[i - window] * audio[i - window];
    best = std::max(best, sum);
  }
  return std::sqrt(best / std::min(window, std::max(1L, (long)audio.size())));
}

void scale(Audio* audio, double gain) {
  for (float& v : *audio) v = (float)(v * gain);
}

double rms(const Audio& audio) {
  double sum = 0;
  for (float v : audio) sum += (double)v * v;
  return audio.empty() ? 0 : std::sqrt(sum / audio.size());
}

double peakOf(const Audio& audio) {
  float top = 0;
  for (float v : audio) top = std::max(top, std::fabs(v));
  return top;
}

}  // namespace

const char* lineSoundName(LineSound kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k.name;
  return "none";
}

bool lineSoundOf(const std::string& name, LineSound* kind) {
  for (const auto& k : kKinds)
    if (name == k.name) return *kind = k.kind, true;
  return false;
}

double drawOnGrid(double lo, double hi, double step, bool test, Draw& draw) {
  double offset = test ? 0.5 : 0.0;
  long first = (long)std::ceil(lo / step - offset - 1e-9), last = (long)std::floor(hi / step - offset + 1e-9);
  int k = draw.below((int)std::max(1L, last - first + 1));
  return last < first ? lo : (first + k + offset) * step;
}

std::vector<double> gridValues(double lo, double hi, double step, bool test) {
  double offset = test ? 0.5 : 0.0;
  long first = (long)std::ceil(lo / step - offset - 1e-9), last = (long)std::floor(hi / step - offset + 1e-9);
  std::vector<double> values;
  for (long k = first; k <= last; ++k) values.push_back((k + offset) * step);
  if (values.empty()) values.push_back(lo);
  return values;
}

const std::vector<Setting>& settingsOf(LineSound kind) {
  switch (kind) {
    case LineSound::breath: return kBreath;
    case LineSound::cough: return kCough;
    case LineSound::thud: return kThud;
    case LineSound::knock: return kKnock;
    case LineSound::laugh: return kLaugh;
    case LineSound::click: return kClick;
    case LineSound::key: return kKey;
    case LineSound::tone: return kTone;
    case LineSound::music: return kMusic;
    case LineSound::hum: return kHum;
    case LineSound::car: return kCar;
    case LineSound::room: return kRoom;
    default: return kNone;
  }
}

Audio drawLineSound(LineSound kind, bool test, double speechRms, long samples, Draw& draw, std::string* settings) {
  const std::vector<Setting>& table = settingsOf(kind);
  std::vector<double> v;
  for (const Setting& s : table)
    v.push_back(test ? drawOnGrid(s.testLo, s.testHi, s.step, true, draw)
                     : drawOnGrid(s.trainLo, s.trainHi, s.step, false, draw));
  std::string counted;  // a count or choice drawn alike for both grids
  auto count = [&counted](const char* name, int value) { counted = std::string(",") + name + "=" + std::to_string(value); };
  Audio audio;
  switch (kind) {
    case LineSound::breath:
      v[1] = std::min(v[1], 0.8 * v[0]);  // the loudest point lies inside the breath
      audio = breathSound(v[0], v[1], draw);
      break;
    case LineSound::cough: {
      int bursts = 1 + draw.below(2);
      count("bursts", bursts);
      audio = coughSound(bursts, v[0], v[1], v[2], draw);
      break;
    }
    case LineSound::thud: audio = thudSound(v[0], v[1], draw); break;
    case LineSound::knock: {
      int knocks = 2 + draw.below(3);
      count("knocks", knocks);
      audio = knockSound(knocks, v[0], v[1], draw);
      break;
    }
    case LineSound::laugh: {
      int syllables = 2 + draw.below(4);
      count("syllables", syllables);
      audio = laughSound(syllables, v[0], v[1], draw);
      break;
    }
    case LineSound::click: audio = handsetClick(v[0], v[1], draw); break;
    case LineSound::key: {
      int key = draw.below(12);
      count("key", key);
      audio = keyPress("0123456789*#"[key], v[0], v[1]);
      break;
    }
    case LineSound::tone: audio = beepTone(v[0], v[1], v[2]); break;
    case LineSound::music:
      audio = music(std::lround(v[0] * kRate), draw);
      if (rms(audio) > 0) scale(&audio, kFullScale * std::pow(10.0, v[1] / 20) / rms(audio));
      break;
    case LineSound::hum: {
      int mains = draw.below(2) == 0 ? 50 : 60;
      count("mains_hz", mains);
      audio = humSound(samples, mains, v[0], draw);
      break;
    }
    case LineSound::car: audio = carSound(v[0], v[1], draw); break;
    case LineSound::room: audio = roomResponse(v[0], v[1], draw); break;
    default: break;
  }
  settings->clear();
  for (size_t k = 0; k < table.size(); ++k) {
    char value[64];
    snprintf(value, sizeof value, "%s%s=%g", k ? "," : "", table[k].name, v[k]);
    *settings += value;
  }
  *settings += counted;
  if (!table.empty() && std::string(table.back().name) == "under_db" && loudestRms(audio) > 0)
    scale(&audio, speechRms * std::pow(10.0, -v.back() / 20) / loudestRms(audio));
  if (!table.empty() && std::string(table.back().name) == "peak_dbfs" && kind != LineSound::click && peakOf(audio) > 0)
    scale(&audio, kFullScale * std::pow(10.0, v.back() / 20) / peakOf(audio));
  return audio;
}

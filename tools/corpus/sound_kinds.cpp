// The line's sounds by name, the grids of their settings, and each drawn, made and brought to its
// level by its one maker.
#include "sound_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "line_sounds.h"
#include "varied_music.h"

namespace {

const double kRate = 8000, kFullScale = 32768;

const struct {
  LineSound kind;
  const char* name;
} kKinds[] = {{LineSound::none, "none"},   {LineSound::breath, "breath"}, {LineSound::cough, "cough"},
              {LineSound::thud, "thud"},   {LineSound::knock, "knock"},   {LineSound::laugh, "laugh"},
              {LineSound::click, "click"}, {LineSound::key, "key"},       {LineSound::tone, "tone"},
              {LineSound::music, "music"}, {LineSound::hum, "hum"},       {LineSound::car, "car"},
              {LineSound::room, "room"},   {LineSound::filler, "filler"}, {LineSound::voice, "voice"},
              {LineSound::tv, "tv"},       {LineSound::talker, "talker"}};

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
// Music made another way: struck notes, a solo line or a hummed tune, at a pace, in a key (its
// root a MIDI note: even ones train, odd ones test), struck notes ringing ring_s.
const std::vector<Setting> kMusicVaried = {{"len_s", 1, 8, 2, 4, 0.5},
                                           {"tempo_bpm", 50, 180, 60, 160, 10},
                                           {"root", 38, 78, 43, 73, 2},
                                           {"ring_s", 0.1, 3, 0.15, 2.5, 0.1},
                                           {"vibrato_cents", 0, 100, 10, 80, 10},
                                           {"dbfs", -36, -8, -30, -14, 2}};
const std::vector<Setting> kHum = {{"tilt", 0.4, 2, 0.5, 1.5, 0.2}, {"under_db", 10, 44, 15, 35, 2}};
const std::vector<Setting> kCar = {{"len_s", 1.5, 8, 2, 6, 0.5},
                                   {"peak_at", 0.2, 0.8, 0.3, 0.7, 0.1},
                                   {"under_db", 0, 30, 6, 20, 2}};
const std::vector<Setting> kRoom = {{"rt60_s", 0.1, 1.2, 0.2, 0.8, 0.1}, {"drr_db", -4, 14, 0, 10, 2}};
// The other ways: breaths through a mouth's or nose's resonance, in one or two swells; coughs of
// one to four bursts over the chest's resonance; rooms of a size and damping.
const std::vector<Setting> kBreathVaried = {{"len_s", 0.1, 1.2, 0.15, 1.0, 0.05},
                                            {"rise_s", 0.02, 0.8, 0.02, 0.6, 0.02},
                                            {"formant_hz", 200, 3000, 300, 2600, 100},
                                            {"bandwidth_hz", 100, 1600, 150, 1250, 100},
                                            {"under_db", 2, 36, 6, 28, 2}};
const std::vector<Setting> kCoughVaried = {{"len_s", 0.06, 0.5, 0.08, 0.4, 0.04},
                                           {"attack_s", 0.002, 0.04, 0.003, 0.03, 0.004},
                                           {"formant_hz", 300, 2500, 400, 2000, 100},
                                           {"spacing_s", 0.04, 0.4, 0.06, 0.3, 0.04},
                                           {"chest_db", -6, 18, -3, 15, 2},
                                           {"under_db", -6, 18, 0, 12, 2}};
const std::vector<Setting> kRoomVaried = {{"rt60_s", 0.1, 1.6, 0.2, 1.2, 0.1},
                                          {"drr_db", -8, 14, -5, 11, 2},
                                          {"size_m", 2, 14, 3, 12, 1},
                                          {"damping", 0.2, 1, 0.3, 0.9, 0.1}};
// Sounds made of speech: a hesitation of the caller's, a faint voice ending ahead_s before the
// caller, a television or radio and a far talker starting up to ahead_s before the caller.
const std::vector<Setting> kFiller = {{"len_s", 0.15, 0.8, 0.2, 0.7, 0.05},
                                      {"pitch", 10, 70, 12, 66, 4},
                                      {"rms_db", -4, 20, 0, 15, 1}};
const std::vector<Setting> kVoice = {{"len_s", 0.2, 0.9, 0.25, 0.7, 0.05}, {"ahead_s", 0.5, 1.6, 0.8, 1.3, 0.1},
                                     {"rate", 120, 240, 140, 220, 10},     {"pitch", 20, 80, 22, 78, 4},
                                     {"rt60_s", 0.2, 1.2, 0.3, 0.9, 0.1},  {"drr_db", -10, 8, -7, 5, 2},
                                     {"rms_db", 16, 40, 20, 35, 1}};
const std::vector<Setting> kTv = {{"rate", 130, 210, 140, 200, 10},      {"pitch", 20, 80, 22, 78, 4},
                                  {"speaker_hz", 500, 2600, 600, 2400, 100}, {"rt60_s", 0.1, 0.8, 0.2, 0.7, 0.1},
                                  {"ahead_s", 0, 2.4, 0, 2, 0.2},         {"rms_db", 12, 38, 15, 35, 1}};
const std::vector<Setting> kTalker = {{"rate", 120, 220, 130, 210, 10},   {"pitch", 20, 80, 22, 78, 4},
                                      {"rt60_s", 0.3, 1.6, 0.4, 1.3, 0.1}, {"drr_db", -12, 4, -9, 1, 2},
                                      {"ahead_s", 0, 2.4, 0, 2, 0.2},     {"rms_db", 12, 38, 15, 35, 1}};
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

bool isSpeechSound(LineSound kind) {
  return kind == LineSound::filler || kind == LineSound::voice || kind == LineSound::tv || kind == LineSound::talker;
}

const std::vector<Setting>& settingsOf(LineSound kind, bool varied) {
  switch (kind) {
    case LineSound::breath: return varied ? kBreathVaried : kBreath;
    case LineSound::cough: return varied ? kCoughVaried : kCough;
    case LineSound::thud: return kThud;
    case LineSound::knock: return kKnock;
    case LineSound::laugh: return kLaugh;
    case LineSound::click: return kClick;
    case LineSound::key: return kKey;
    case LineSound::tone: return kTone;
    case LineSound::music: return varied ? kMusicVaried : kMusic;
    case LineSound::hum: return kHum;
    case LineSound::car: return kCar;
    case LineSound::room: return varied ? kRoomVaried : kRoom;
    case LineSound::filler: return kFiller;
    case LineSound::voice: return kVoice;
    case LineSound::tv: return kTv;
    case LineSound::talker: return kTalker;
    default: return kNone;
  }
}

namespace {

// The text a television or a talker speaks: the sentences from the k-th on, round to the k-th.
std::string rotated(const std::vector<std::string>& sentences, int k) {
  std::string text;
  for (size_t i = 0; i < sentences.size(); ++i) text += (text.empty() ? "" : " ") + sentences[(k + i) % sentences.size()];
  return text;
}

Spoken spoken(const SoundContext& context, const SpeechAsk& ask) {
  if (!context.speak) throw std::runtime_error("no speaker for a sound made of speech");
  return (*context.speak)(ask);
}

// A sound made of speech from its settings v (in the order of its table); its choices, drawn alike
// for both grids, are added to `named`.
Audio speechSound(LineSound kind, const std::vector<double>& v, bool test, const SoundContext& context, Draw& draw,
                  std::string* named, double* ahead, long* ringing) {
  auto name = [named](const char* key, const std::string& value) { *named += std::string(",") + key + "=" + value; };
  SpeechAsk ask;
  if (kind == LineSound::filler) {
    // espeak-ng says a filler in about half a second at 100 words a minute: the rate that comes
    // near the length drawn, which drawnOut then reaches.
    const Filler& filler = fillers()[draw.below((int)fillers().size())];
    name("word", filler.name);
    ask.text = filler.text;
    ask.language = "ko";
    ask.caller = true;
    ask.rate = (int)std::min(450L, std::max(80L, std::lround(53 / v[0])));
    ask.pitch = (int)v[1];
    ask.flat = true;
    return drawnOut(spoken(context, ask), v[0]);
  }
  if (kind == LineSound::voice) {
    int k = draw.below((int)faintWords(test).size());
    name("words", std::to_string(k));
    ask.text = faintWords(test)[k];
    ask.language = "ko";
    ask.pick = draw.uniform();
    ask.rate = (int)v[2];
    ask.pitch = (int)v[3];
    Audio audio = tailOf(spoken(context, ask), v[0]);
    Audio room = roomResponse(v[4], v[5], draw);
    *ringing = (long)room.size();
    audio.resize(audio.size() + room.size(), 0.0f);  // its echo rings on after it
    reverberate(&audio, room);
    *ahead = v[1];
    return audio;
  }
  // A television or a talker: speech looped over the call from a drawn point of it, starting
  // ahead_s before the words (at the call's start when that is sooner).
  bool tv = kind == LineSound::tv;
  std::vector<std::string> sentences = roomSentences(test);
  ask.language = "ko";
  if (tv) {
    const Broadcast& programme = broadcasts(test)[draw.below((int)broadcasts(test).size())];
    name("language", programme.language);
    sentences.assign(programme.sentences.begin(), programme.sentences.end());
    ask.language = programme.language;
  }
  ask.text = rotated(sentences, draw.below((int)sentences.size()));
  ask.pick = draw.uniform();
  ask.rate = (int)v[0];
  ask.pitch = (int)v[1];
  double offset = draw.uniform();
  long from = std::max(0L, context.firstWord - std::lround(v[4] * kRate));
  Audio audio = runningSpeech(spoken(context, ask), context.samples, from, offset);
  if (tv) audio = loudspeaker(audio, v[2]);
  // A television's own small room, 4 dB of direct sound over its echo; a talker's room.
  reverberate(&audio, roomResponse(tv ? v[3] : v[2], tv ? 4 : v[3], draw));
  *ahead = v[4];
  return audio;
}

}  // namespace

DrawnSound drawLineSound(LineSound kind, bool test, const SoundContext& context, Draw& draw) {
  const std::vector<Setting>& table = settingsOf(kind, context.varied);
  std::vector<double> v;
  for (const Setting& s : table) {
    bool level = std::string(s.name) == "under_db" || std::string(s.name) == "rms_db";
    double lo = level && context.levelGiven ? context.levelLow : test ? s.testLo : s.trainLo;
    double hi = level && context.levelGiven ? context.levelHigh : test ? s.testHi : s.trainHi;
    v.push_back(drawOnGrid(lo, hi, s.step, test, draw));
  }
  std::string counted;  // counts and choices drawn alike for both grids
  auto count = [&counted](const char* name, int value) { counted += std::string(",") + name + "=" + std::to_string(value); };
  DrawnSound drawn;
  Audio& audio = drawn.audio;
  switch (kind) {
    case LineSound::breath: {
      v[1] = std::min(v[1], 0.8 * v[0]);  // the loudest point lies inside the breath
      if (!context.varied) {
        audio = breathSound(v[0], v[1], draw);
        break;
      }
      int parts = 1 + draw.below(2);
      count("parts", parts);
      audio = shapedBreath(v[0], v[1], v[2], v[3], parts, draw);
      break;
    }
    case LineSound::cough: {
      int bursts = context.varied ? 1 + draw.below(4) : 1 + draw.below(2);
      count("bursts", bursts);
      audio = context.varied ? burstCough(bursts, v[0], v[1], v[2], v[3], v[4], draw)
                             : coughSound(bursts, v[0], v[1], v[2], draw);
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
    case LineSound::music: {
      long length = context.fill > 0 ? context.fill : std::lround(v[0] * kRate);
      if (context.varied) {
        int way = draw.below(3);
        count("way", way);
        audio = variedMusic((MusicWay)way, {v[1], v[2], v[3], v[4]}, length, draw, &counted);
      } else {
        audio = music(length, draw);
      }
      if (rms(audio) > 0) scale(&audio, kFullScale * std::pow(10.0, v.back() / 20) / rms(audio));
      break;
    }
    case LineSound::hum: {
      int mains = draw.below(2) == 0 ? 50 : 60;
      count("mains_hz", mains);
      audio = humSound(context.samples, mains, v[0], draw);
      break;
    }
    case LineSound::car: audio = carSound(v[0], v[1], draw); break;
    case LineSound::room:
      audio = context.varied ? shapedRoomResponse(v[0], v[1], v[2], v[3], draw) : roomResponse(v[0], v[1], draw);
      break;
    case LineSound::filler:
    case LineSound::voice:
    case LineSound::tv:
    case LineSound::talker:
      audio = speechSound(kind, v, test, context, draw, &counted, &drawn.ahead, &drawn.ringing);
      break;
    default: break;
  }
  for (size_t k = 0; k < table.size(); ++k) {
    char value[64];
    snprintf(value, sizeof value, "%s%s=%g", k ? "," : "", table[k].name, v[k]);
    drawn.settings += value;
  }
  drawn.settings += counted;
  const std::string level = table.empty() ? "" : table.back().name;
  if (level == "under_db" && loudestRms(audio) > 0)
    scale(&audio, context.speechRms * std::pow(10.0, -v.back() / 20) / loudestRms(audio));
  if (level == "rms_db" && voiceRms(audio) > 0)
    scale(&audio, context.speechRms * std::pow(10.0, -v.back() / 20) / voiceRms(audio));
  if (level == "peak_dbfs" && kind != LineSound::click && peakOf(audio) > 0)
    scale(&audio, kFullScale * std::pow(10.0, v.back() / 20) / peakOf(audio));
  return drawn;
}

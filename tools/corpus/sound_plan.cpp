// A call's line sounds and network zeros: read from the options, drawn per call, placed in its
// signal and audio, and named in its conditions.
#include "sound_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "corpus_options.h"
#include "line_gaps.h"
#include "line_sounds.h"
#include "tool_options.h"

namespace {

const double kRate = 8000;

using S = LineSound;
const std::vector<S> kEvents = {S::none,  S::breath, S::cough, S::thud, S::knock,
                                S::laugh, S::click,  S::key,   S::tone, S::music, S::filler};
const std::vector<S> kBefore = {S::none, S::breath, S::cough, S::thud,  S::knock,  S::laugh,
                                S::click, S::key,   S::tone,  S::music, S::filler, S::voice};
const std::vector<S> kUnder = {S::none, S::hum, S::car, S::room, S::tv, S::talker};

// The numeric options: the range a value must lie in, the grid step it is drawn on and what it
// is, for the refusal.
struct Bound {
  const char* key;
  double lowest, highest, step;
  double SoundOptions::*low;
  double SoundOptions::*high;
  const char* what;
};
const Bound kBounds[] = {
    {"--holes", 1, 50, 1, &SoundOptions::holesLow, &SoundOptions::holesHigh, "a whole number of holes from 1 to 50"},
    {"--gate", -90, 0, 1, &SoundOptions::gateLow, &SoundOptions::gateHigh, "a level from -90 to 0 dBFS"},
    {"--gate-tail", 0, 2, 0.01, &SoundOptions::gateTailLow, &SoundOptions::gateTailHigh, "from 0 to 2 seconds"},
    {"--zeros-after", 0, 12, 0.01, &SoundOptions::zerosAfterLow, &SoundOptions::zerosAfterHigh,
     "from 0 to 12 seconds (what the server hears of a call)"},
    {"--clip", 0, 40, 1, &SoundOptions::clipLow, &SoundOptions::clipHigh, "from 0 to 40 dB"},
    {"--ramp", 0, 50, 1, &SoundOptions::rampLow, &SoundOptions::rampHigh, "from 0 to 50 dB"},
    {"--noise-dbfs", -90, 0, 1, &SoundOptions::noiseLow, &SoundOptions::noiseHigh, "a level from -90 to 0 dBFS"},
    {"--sound-db", -20, 60, 1, &SoundOptions::levelLow, &SoundOptions::levelHigh, "from -20 to 60 dB"},
    {"--hole-ms", 1, 1000, 1, &SoundOptions::holeMsLow, &SoundOptions::holeMsHigh, "from 1 to 1000 milliseconds"},
    {"--holes-within", 0.02, 12, 0.01, &SoundOptions::holesWithinLow, &SoundOptions::holesWithinHigh,
     "from 0.02 to 12 seconds"},
    {"--dc", 0, 30000, 100, &SoundOptions::dcLow, &SoundOptions::dcHigh, "an offset from 0 to 30000"},
    {"--dc-drift", 0.5, 60, 0.1, &SoundOptions::dcDriftLow, &SoundOptions::dcDriftHigh, "from 0.5 to 60 seconds"},
    {"--zeros-to", -0.1, 12, 0.01, &SoundOptions::zerosToLow, &SoundOptions::zerosToHigh,
     "from -0.1 to 12 seconds (before the first phone)"},
};

const Bound& boundOf(const std::string& key) {
  for (const Bound& b : kBounds)
    if (key == b.key) return b;
  return kBounds[0];
}

// Packet-loss holes: 20-60 ms in test sets, 10-80 in training.
const Setting kHoleMs = {"hole_ms", 10, 80, 20, 60, 10};
// Holes made the other way: bursts of one to four lost datagrams of 10-40 ms (drawn alike for
// both grids, as networks send them), concealed or not, a concealed repeat this much weaker than
// the one before.
const Setting kPlcFade = {"fade_db", 0, 6, 0.5, 5.5, 1};
const int kDatagramMs[] = {10, 20, 30, 40};

// The seeds of each part of a call's plan are the call's, these bits flipped.
const unsigned long kBeforeSeed = 0x626566UL, kBetweenSeed = 0x627477UL, kAfterSeed = 0x616674UL,
                    kUnderSeed = 0x756e64UL, kZerosSeed = 0x7a6572UL, kLevelSeed = 0x6c766cUL,
                    kOffsetSeed = 0x646373UL, kAloneSeed = 0x616c6eUL;

PlacedSound drawPlaced(unsigned long seed, const std::vector<S>& kinds, double variedShare) {
  Draw draw(seed);
  PlacedSound p;
  p.kind = kinds[draw.below((int)kinds.size())];
  p.at = draw.uniform();
  p.seed = draw.gen();
  p.varied = draw.uniform() < variedShare;
  return p;
}

double onGrid(const SoundOptions& o, const char* key, bool test, Draw& draw) {
  const Bound& b = boundOf(key);
  return drawOnGrid(o.*b.low, o.*b.high, b.step, test, draw);
}

// Adds the sound to the signal from sample `at` on, what lies outside [from, to) left out.
void addSound(const Audio& sound, long at, long from, long to, Audio* signal) {
  for (long i = std::max(0L, from - at); i < (long)sound.size() && at + i < to; ++i) (*signal)[at + i] += sound[i];
}

double rmsOver(const Audio& signal, const std::vector<Span>& spans) { return std::sqrt(powerOver(signal, spans)); }

// The end of the words' sound: the last sample above -50 dB of the speech's loudest.
long endOfWords(const Audio& signal, const std::vector<Span>& spoken) {
  float peak = 0;
  for (const Span& s : spoken)
    for (long i = s.start; i < s.end && i < (long)signal.size(); ++i) peak = std::max(peak, std::fabs(signal[i]));
  long end = spoken.back().end;
  for (long i = (long)signal.size() - 1; i >= spoken.back().start; --i)
    if (std::fabs(signal[i]) > 0.003f * peak) return std::max(end, i + 1);
  return end;
}

// The samples from `at` on that the sound is heard on, its ends under -40 dB of its peak left
// out, within [from, to).
Span heardOn(const Audio& sound, long at, long from, long to) {
  float peak = 0;
  for (float v : sound) peak = std::max(peak, std::fabs(v));
  long first = 0, last = (long)sound.size();
  while (first < last && std::fabs(sound[first]) < 0.01f * peak) ++first;
  while (last > first && std::fabs(sound[last - 1]) < 0.01f * peak) --last;
  return {std::max(from, at + first), std::min(to, at + last)};
}

std::string withPlace(double seconds, const std::string& settings) {
  char at[32];
  snprintf(at, sizeof at, "at_s=%.3f,", seconds);
  return at + settings;
}

}  // namespace

bool isSoundOption(const std::string& key) {
  if (key == "--sound-before" || key == "--sound-between" || key == "--sound-after" || key == "--sound-under" ||
      key == "--varied-sounds")
    return true;
  for (const Bound& b : kBounds)
    if (key == b.key) return true;
  return false;
}

bool parseSoundOption(const std::string& key, const std::string& v, SoundOptions* o) {
  o->given.insert(key);
  if (key == "--sound-under") return parseKinds(key, v, "sound", lineSoundOf, lineSoundName, kUnder, &o->under);
  if (key == "--varied-sounds")
    return numberOption("corpus_make", key, v, NumberRange().from(0).to(1).called("share"), &o->variedShare);
  if (key == "--sound-before") return parseKinds(key, v, "sound", lineSoundOf, lineSoundName, kBefore, &o->before);
  if (key == "--sound-between" || key == "--sound-after")
    return parseKinds(key, v, "sound", lineSoundOf, lineSoundName, kEvents,
                      key == "--sound-between" ? &o->between : &o->after);
  const Bound& b = boundOf(key);
  double low = 0, high = 0;
  bool ok = parseBounded(v, b.lowest, b.highest, &low, &high);
  if (ok && b.step == 1 && key == "--holes") ok = low == std::floor(low) && high == std::floor(high);
  if (!ok) return refuse(key + " " + v + " is not " + b.what + ", nor LO:HI within that");
  o->*b.low = low;
  o->*b.high = high;
  return true;
}

bool checkSoundOptions(const SoundOptions& o, bool gapGiven) {
  const struct {
    const char* key;
    const char* owner;
  } belongs[] = {{"--gate-tail", "--gate"}, {"--hole-ms", "--holes"}, {"--holes-within", "--holes"},
                 {"--dc-drift", "--dc"}};
  for (const auto& b : belongs)
    if (o.given.count(b.key) && !o.given.count(b.owner))
      return refuse(std::string(b.key) + " belongs to " + b.owner + ", which is not given");
  if (o.given.count("--sound-db") && !o.given.count("--sound-before") && !o.given.count("--sound-between") &&
      !o.given.count("--sound-after") && !o.given.count("--sound-under"))
    return refuse("--sound-db belongs to --sound-before, --sound-between, --sound-after or --sound-under, none of "
                  "which is given");
  if (o.given.count("--sound-between") && !gapGiven)
    return refuse("--sound-between belongs to --gap (the pause it lies in), which is not given");
  if (o.given.count("--clip") && o.given.count("--ramp")) return refuse("--clip and --ramp: one level at a time");
  return true;
}

SoundPlan drawSoundPlan(unsigned long callSeed, const SoundOptions& o, bool test, bool without) {
  SoundPlan p;
  p.test = test;
  // The line's level and offset are every call's, one without speech too.
  Draw level(callSeed ^ kLevelSeed);
  double clip = onGrid(o, "--clip", test, level), ramp = onGrid(o, "--ramp", test, level);
  double noise = onGrid(o, "--noise-dbfs", test, level);
  if (o.given.count("--clip")) p.clipDb = clip;
  if (o.given.count("--ramp")) p.rampDb = ramp;
  p.noiseLevel = o.given.count("--noise-dbfs") > 0;
  p.noiseDbfs = noise;
  Draw offset(callSeed ^ kOffsetSeed);
  double dc = onGrid(o, "--dc", test, offset) * (offset.below(2) ? 1 : -1);
  double drift = onGrid(o, "--dc-drift", test, offset), phase = offset.uniform();
  if (o.given.count("--dc")) p.dc = dc;
  if (o.given.count("--dc-drift")) p.dcDrift = drift, p.dcPhase = phase;
  if (without) {
    Draw alone(callSeed ^ kAloneSeed);
    p.alone.varied = alone.uniform() < o.variedShare;
    p.alone.seed = alone.gen();
    return p;
  }
  p.before = drawPlaced(callSeed ^ kBeforeSeed, o.before, o.variedShare);
  p.between = drawPlaced(callSeed ^ kBetweenSeed, o.between, o.variedShare);
  p.after = drawPlaced(callSeed ^ kAfterSeed, o.after, o.variedShare);
  p.under = drawPlaced(callSeed ^ kUnderSeed, o.under, o.variedShare);
  p.levelGiven = o.given.count("--sound-db") > 0;
  p.levelLow = o.levelLow;
  p.levelHigh = o.levelHigh;
  Draw zeros(callSeed ^ kZerosSeed);
  int holes = (int)o.holesLow + zeros.below((int)(o.holesHigh - o.holesLow) + 1);
  bool lengthGiven = o.given.count("--hole-ms") > 0;
  for (int k = 0; o.given.count("--holes") && k < holes; ++k) {
    double ms = lengthGiven ? drawOnGrid(o.holeMsLow, o.holeMsHigh, 1, test, zeros)
                : test      ? drawOnGrid(kHoleMs.testLo, kHoleMs.testHi, kHoleMs.step, true, zeros)
                            : drawOnGrid(kHoleMs.trainLo, kHoleMs.trainHi, kHoleMs.step, false, zeros);
    p.holes.push_back(std::lround(kRate / 1000 * ms));
  }
  p.holesSeed = zeros.gen();
  p.gate = o.given.count("--gate") > 0;
  p.gateDbfs = onGrid(o, "--gate", test, zeros);
  p.gateTail = onGrid(o, "--gate-tail", test, zeros);
  p.zerosAfter = o.given.count("--zeros-after") ? onGrid(o, "--zeros-after", test, zeros) : 0;
  // Drawn after the rest, so that the holes above stay what they were without these.
  Draw ways(zeros.gen());
  p.holesVaried = ways.uniform() < o.variedShare && !lengthGiven;
  p.datagramMs = kDatagramMs[ways.below(4)];
  p.concealed = ways.below(2) == 1;
  p.plcFadeDb = test ? drawOnGrid(kPlcFade.testLo, kPlcFade.testHi, kPlcFade.step, true, ways)
                     : drawOnGrid(kPlcFade.trainLo, kPlcFade.trainHi, kPlcFade.step, false, ways);
  for (long& hole : p.holes) {
    int datagrams = 1 + ways.below(4);
    if (p.holesVaried) hole = datagrams * p.datagramMs * (long)kRate / 1000;
  }
  p.holesWithin = o.given.count("--holes-within") ? onGrid(o, "--holes-within", test, ways) : 0;
  p.zerosTo = o.given.count("--zeros-to") > 0;
  p.zerosToSeconds = onGrid(o, "--zeros-to", test, ways);
  return p;
}

void placeSounds(SoundPlan* plan, const std::vector<Span>& spoken, Span gap, const Speaker& speak, Audio* signal) {
  if (spoken.empty()) return;
  SoundContext context;
  context.speechRms = rmsOver(*signal, spoken);
  context.speak = &speak;
  context.levelGiven = plan->levelGiven;
  context.levelLow = plan->levelLow;
  context.levelHigh = plan->levelHigh;
  long first = spoken.front().start, last = endOfWords(*signal, spoken);
  context.firstWord = first;
  auto make = [&](PlacedSound& p) {
    Draw draw(p.seed);
    context.samples = (long)signal->size();
    context.varied = p.varied;
    DrawnSound drawn = drawLineSound(p.kind, plan->test, context, draw);
    p.settings = drawn.settings;
    return drawn;
  };
  if (plan->after.kind != S::none) {
    PlacedSound& p = plan->after;
    Audio sound = make(p).audio;
    p.seconds = 0.2 + 0.4 * p.at;
    long at = last + std::lround(p.seconds * kRate);
    if (at + (long)sound.size() > (long)signal->size()) signal->resize(at + sound.size(), 0.0f);
    addSound(sound, at, 0, (long)signal->size(), signal);
    p.heard = heardOn(sound, at, 0, (long)signal->size());
    p.settings = withPlace(p.seconds, p.settings);
  }
  if (plan->before.kind != S::none) {
    PlacedSound& p = plan->before;
    DrawnSound drawn = make(p);
    // A voice before the caller ends as far ahead of the words as it was drawn to; the rest 0.1-0.5 s.
    p.seconds = drawn.ahead >= 0 ? drawn.ahead : 0.1 + 0.4 * p.at;
    long end = first - std::lround(p.seconds * kRate);
    long at = end - ((long)drawn.audio.size() - drawn.ringing);
    addSound(drawn.audio, at, 0, first, signal);
    p.heard = heardOn(drawn.audio, at, 0, first);
    p.settings = withPlace(p.seconds, p.settings);
  }
  if (gap.end <= gap.start) plan->between.kind = S::none;  // a single word has no pause between words
  if (plan->between.kind != S::none) {
    PlacedSound& p = plan->between;
    Audio sound = make(p).audio;
    long room = gap.end - gap.start - (long)sound.size();
    long at = gap.start + (room > 0 ? (long)(p.at * room) : room / 2);
    addSound(sound, at, gap.start, gap.end, signal);
    p.heard = heardOn(sound, at, gap.start, gap.end);
    p.seconds = (at - gap.start) / kRate;
    p.settings = withPlace(p.seconds, p.settings);
  }
  PlacedSound& under = plan->under;
  if (under.kind == S::room) {
    reverberate(signal, make(under).audio);
  } else if (under.kind == S::tv || under.kind == S::talker) {
    // Made as long as the call, silent until it starts: as far ahead of the words as drawn, or
    // with the call.
    DrawnSound drawn = make(under);
    addSound(drawn.audio, 0, 0, (long)signal->size(), signal);
    under.seconds = std::min(drawn.ahead, first / kRate);
    under.settings = withPlace(under.seconds, under.settings);
  } else if (under.kind != S::none) {
    Audio sound = make(under).audio;
    // A car passes at a drawn time, wholly inside a call longer than it.
    long at = (long)(under.at * ((long)signal->size() - (long)sound.size()));
    addSound(sound, at, 0, (long)signal->size(), signal);
    under.seconds = at / kRate;
    under.settings = withPlace(under.seconds, under.settings);
  }
}

void levelLine(const SoundPlan& plan, long from, long to, Audio* signal) {
  if (plan.clipDb >= 0) {
    float peak = 0;
    for (long i = from; i < to; ++i) peak = std::max(peak, std::fabs((*signal)[i]));
    double gain = peak > 0 ? 32767 * std::pow(10.0, plan.clipDb / 20) / peak : 1;
    for (float& v : *signal) v = (float)(v * gain);
  }
  if (plan.rampDb >= 0 && to > from)
    for (long i = 0; i < (long)signal->size(); ++i) {
      double share = std::min(1.0, std::max(0.0, (double)(i - from) / (to - from)));
      (*signal)[i] = (float)((*signal)[i] * std::pow(10.0, -plan.rampDb * (1 - share) / 20));
    }
}

void offsetLine(const SoundPlan& plan, long from, std::vector<short>* audio) {
  if (plan.dc == 0) return;
  for (long i = std::max(0L, from); i < (long)audio->size(); ++i) {
    double offset = plan.dc;
    if (plan.dcDrift > 0) offset *= std::sin(2 * M_PI * ((i - from) / kRate / plan.dcDrift + plan.dcPhase));
    (*audio)[i] = (short)std::max(-32768.0, std::min(32767.0, std::round((*audio)[i] + offset)));
  }
}

void cutLine(SoundPlan* plan, long from, long to, std::vector<short>* audio, std::vector<Span>* zeroed) {
  long holesFrom = plan->holesWithin > 0 ? std::max(from, to - std::lround(plan->holesWithin * kRate)) : from;
  if (!plan->holes.empty() && to > holesFrom) {
    Draw draw(plan->holesSeed);
    plan->holeSpans = placeHoles(plan->holes, holesFrom, to, draw);
    for (const Span& hole : plan->holeSpans) {
      if (!(plan->holesVaried && plan->concealed)) {
        zeroSpans(audio, {hole});
        zeroed->push_back(hole);
        continue;
      }
      // The codec's last frame, the datagram before the hole, repeated over it, each time weaker.
      long frame = plan->datagramMs * (long)kRate / 1000;
      for (long i = hole.start; i < hole.end; ++i) {
        long repeat = (i - hole.start) / frame, source = hole.start - frame + (i - hole.start) % frame;
        double gain = std::pow(10.0, -plan->plcFadeDb * (repeat + 1) / 20);
        (*audio)[i] = source >= 0 ? (short)std::lround((*audio)[source] * gain) : 0;
      }
    }
  }
  if (plan->gate) {
    std::vector<Span> gated = gateSilence(audio, plan->gateDbfs, plan->gateTail);
    zeroed->insert(zeroed->end(), gated.begin(), gated.end());
  }
  if (plan->zerosTo) {
    Span before{0, std::max(0L, std::min((long)audio->size(), from - std::lround(plan->zerosToSeconds * kRate)))};
    zeroSpans(audio, {before});
    zeroed->push_back(before);
  }
  audio->resize(audio->size() + std::lround(plan->zerosAfter * kRate), 0);
}

const char* const kSoundColumns =
    "sound_before sound_before_set sound_between sound_between_set sound_after sound_after_set sound_under "
    "sound_under_set holes_ms gate_dbfs gate_tail_s zeros_after_s clip_db ramp_db noise_dbfs words_from_s words_to_s "
    "holes_set dc dc_drift_s zeros_to_s";

std::string soundColumns(const SoundPlan& p) {
  std::string line;
  for (const PlacedSound* s : {&p.before, &p.between, &p.after, &p.under})
    line += std::string(line.empty() ? "" : " ") + lineSoundName(s->kind) + " " +
            (s->kind == S::none || s->settings.empty() ? "-" : s->settings.c_str());
  std::string holes;
  for (const Span& h : p.holeSpans) holes += (holes.empty() ? "" : ",") + std::to_string((h.end - h.start) / 8);
  auto number = [](bool given, const char* format, double value) {
    char text[32] = "-";
    if (given) snprintf(text, sizeof text, format, value);
    return std::string(text);
  };
  line += " " + (holes.empty() ? std::string("-") : holes) + " " + number(p.gate, "%g", p.gateDbfs) + " " +
          number(p.gate, "%.3f", p.gateTail) + " " + number(p.zerosAfter > 0, "%.3f", p.zerosAfter) + " " +
          number(p.clipDb >= 0, "%g", p.clipDb) + " " + number(p.rampDb >= 0, "%g", p.rampDb) + " " +
          number(p.noiseLevel, "%g", p.noiseDbfs) + " " + number(p.wordsFrom >= 0, "%.3f", p.wordsFrom) + " " +
          number(p.wordsTo >= 0, "%.3f", p.wordsTo);
  char ways[96] = "-";
  if (p.holesVaried && !p.holeSpans.empty())
    snprintf(ways, sizeof ways, p.concealed ? "datagram_ms=%d,fill=plc,fade_db=%g" : "datagram_ms=%d,fill=zeros",
             p.datagramMs, p.plcFadeDb);
  line += std::string(" ") + ways + " " + number(p.dc != 0, "%g", p.dc) + " " + number(p.dcDrift > 0, "%g", p.dcDrift) +
          " " + number(p.zerosTo, "%.3f", p.zerosToSeconds);
  return line;
}

const Setting& holeLengthSetting() { return kHoleMs; }
const Setting& concealmentFadeSetting() { return kPlcFade; }

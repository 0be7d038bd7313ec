// Makes the synthetic Korean training and test corpus with espeak-ng's Korean voice:
//   corpus_make lang --words "영 공 일 ..." --out DIR
//     writes DIR/phones.txt and DIR/lexicon.txt, each word's phones from espeak-ng's phoneme events;
//   corpus_make set --lang DIR --out PREFIX --count N --seed S [options]
//     synthesises N utterances of random word strings with varied voices, telephone band and noise,
//     runs them through the server's feature front end and writes the data set the DNN toolkit
//     reads (PREFIX.feat, PREFIX.lab, PREFIX.list, PREFIX.txt), and on request the normalisation
//     file (mean and deviation of the features) and the 8 kHz audio of every utterance;
//   corpus_make say --lang DIR --text "삼 일 사" --out FILE.raw [--seed S]
//     speaks the words once in a middle voice of the grid (150 words/min, pitch 50, 20 ms word gap,
//     volume 0.8, 30 dB SNR) with 0.3 s of noise before and 1.6 s after, as 8 kHz 16-bit PCM.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "band_resample.h"
#include "espeak_voice.h"
#include "frontend_api.h"
#include "phone_set.h"

namespace {

const char* kUsage =
    "usage: corpus_make lang --words \"W1 W2 ...\" --out DIR\n"
    "       corpus_make set --lang DIR --out PREFIX --count N --seed S [--min-words 2] [--max-words 8]\n"
    "                       [--grid train|test] [--frontend CFG] [--norm FILE]\n"
    "                       [--audio DIR] [--trail SECONDS]\n"
    "       corpus_make say --lang DIR --text \"W1 W2 ...\" --out FILE.raw [--seed S]\n"
    "  set: voices from the train grid (rates 110,120..210 words/min, pitch 20,24..80, word gap\n"
    "  0,20..100 ms, volume 0.25,0.375..1, SNR 20,25..40 dB) or from the test grid, whose values lie\n"
    "  between those (115..205, 22..78, 10..90 ms, 0.3125..0.9375, 22.5..37.5 dB), so a test set\n"
    "  shares no voice setting with a training set. Features: the front end with flags 3 (8 kHz\n"
    "  log-mel, as the server) and CFG (default models/demo/conf/frontend_dnn.cfg).\n"
    "  Labels: class 3 x phone + state + 1, each phone's frames split evenly over 3 states.\n";

const int kStates = 3, kFrameShift = 80, kRate = 8000;

struct Options {
  std::string command, words, text, out, lang, frontend = "models/demo/conf/frontend_dnn.cfg", norm, audio;
  std::string grid = "train";
  int count = 0, minWords = 2, maxWords = 8;
  unsigned long seed = 0;
  double trail = 0;
};

bool parseArgs(int argc, char** argv, Options* o) {
  if (argc < 2) return false;
  o->command = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string key = argv[i], v = argv[i + 1];
    if (key == "--words") o->words = v;
    else if (key == "--out") o->out = v;
    else if (key == "--text") o->text = v;
    else if (key == "--lang") o->lang = v;
    else if (key == "--frontend") o->frontend = v;
    else if (key == "--norm") o->norm = v;
    else if (key == "--audio") o->audio = v;
    else if (key == "--grid") o->grid = v;
    else if (key == "--count") o->count = atoi(v.c_str());
    else if (key == "--seed") o->seed = strtoul(v.c_str(), nullptr, 10);
    else if (key == "--min-words") o->minWords = atoi(v.c_str());
    else if (key == "--max-words") o->maxWords = atoi(v.c_str());
    else if (key == "--trail") o->trail = atof(v.c_str());
    else return false;
  }
  if (argc % 2 != 0 || o->out.empty()) return false;
  if (o->command == "lang") return !o->words.empty();
  if (o->command == "say") return !o->lang.empty() && !o->text.empty();
  return o->command == "set" && !o->lang.empty() && o->count > 0 && o->minWords >= 1 &&
         o->maxWords >= o->minWords && (o->grid == "train" || o->grid == "test") && o->trail >= 0;
}

// The standard fixes mt19937_64's sequence, and the draws below are made from its raw
// output, so a seed gives the same corpus with any library.
struct Draw {
  std::mt19937_64 gen;
  explicit Draw(unsigned long seed) : gen(seed) {}
  double uniform() { return ((gen() >> 11) + 0.5) * (1.0 / 9007199254740992.0); }
  int below(int n) { return (int)(uniform() * n); }
  double gauss() { return std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform()); }
  // One value of lo, lo + step, ... hi; the test grid takes the midpoints instead.
  double grid(double lo, double hi, double step, bool test) {
    int n = (int)std::lround((hi - lo) / step) + (test ? 0 : 1);
    return lo + step * (below(n) + (test ? 0.5 : 0.0));
  }
};

struct Segment {
  int phone;  // index in phones.txt, 0 for silence
  long start, end;
};

struct Utterance {
  std::vector<std::string> words;
  std::vector<short> audio;       // 8 kHz
  std::vector<Segment> segments;  // in 8 kHz samples, covering the audio
};

// espeak-ng reports a word-final phoneme before a pause (the L of "일") with no length, its
// sound lying at the end of the phoneme before: a phoneme shorter than 3 frames takes what it
// lacks from the end of the phoneme before, at most a third of that one.
void giveLengthToEmptyPhones(std::vector<Segment>* segs) {
  const long kShortest = 3L * kFrameShift * getEspeakSampleRate() / kRate;  // 3 frames, in synthesis samples
  for (size_t i = 1; i < segs->size(); ++i) {
    Segment& s = (*segs)[i];
    Segment& before = (*segs)[i - 1];
    if (s.phone == 0 || s.end - s.start >= kShortest || before.phone == 0) continue;
    long moved = std::min((before.end - before.start) / 3, kShortest - (s.end - s.start));
    before.end -= moved;
    s.start -= moved;
  }
}

// Phone segments of the synthesis (in its own samples) from the phoneme events.
int segmentsOf(const Lexicon& lex, const std::string& text, const std::vector<PhoneEvent>& events, long length,
               std::vector<Segment>* segs) {
  segs->clear();
  for (size_t i = 0; i < events.size(); ++i) {
    int phone = 0;
    if (!isPauseMnemonic(events[i].name) && (phone = findPhone(lex, phoneNameOf(events[i].name))) <= 0) {
      fprintf(stderr, "corpus_make: espeak-ng spoke the phoneme %s in \"%s\" that no lexicon word has\n",
              events[i].name.c_str(), text.c_str());
      return -1;
    }
    long end = i + 1 < events.size() ? events[i + 1].sample : length;
    segs->push_back({phone, events[i].sample, std::max(events[i].sample, std::min(end, length))});
  }
  giveLengthToEmptyPhones(segs);
  return 0;
}

std::vector<int> spokenPhones(const std::vector<Segment>& segs) {
  std::vector<int> phones;
  for (const Segment& s : segs)
    if (s.phone > 0) phones.push_back(s.phone);
  return phones;
}

struct Voice {
  VoiceSettings espeak;
  double volume = 0.8, snr = 30, lead = 0.3, trail = 1.6;  // snr in dB, lead and trail in seconds
};

// Speaks the words in the voice, band-limits and resamples the speech, and lays it between the
// lead and trail silences with white noise over the whole utterance at the voice's SNR.
int speak(const Lexicon& lex, const std::vector<std::string>& words, const Voice& voice, Draw& noiseDraw,
          Utterance* u, int* mismatches) {
  std::string text;
  std::vector<int> expected;
  for (const std::string& w : words) {
    size_t k = 0;
    while (k < lex.words.size() && lex.words[k].first != w) ++k;
    if (k == lex.words.size()) {
      fprintf(stderr, "corpus_make: %s is not a word of the lexicon\n", w.c_str());
      return -1;
    }
    text += (text.empty() ? "" : " ") + w;
    expected.insert(expected.end(), lex.words[k].second.begin(), lex.words[k].second.end());
  }
  u->words = words;
  std::vector<short> speech;
  std::vector<PhoneEvent> events;
  std::vector<Segment> segs;
  if (synthEspeakVoice(text, voice.espeak, &speech, &events) < 0 ||
      segmentsOf(lex, text, events, (long)speech.size(), &segs) < 0)
    return -1;
  if (spokenPhones(segs) != expected) ++*mismatches;

  int rate = getEspeakSampleRate();
  std::vector<float> band = toTelephoneBand(speech, rate);
  double power = 0;
  for (float& v : band) {
    v *= (float)voice.volume;
    power += (double)v * v;
  }
  power /= std::max<size_t>(band.size(), 1);
  double noise = std::sqrt(power / std::pow(10.0, voice.snr / 10));
  long leadSamples = (long)(voice.lead * kRate);
  long total = leadSamples + (long)band.size() + (long)(voice.trail * kRate);
  u->audio.assign(total, 0);
  for (long i = 0; i < total; ++i) {
    double v = noise * noiseDraw.gauss();
    if (i >= leadSamples && i - leadSamples < (long)band.size()) v += band[i - leadSamples];
    u->audio[i] = (short)std::max(-32768.0, std::min(32767.0, std::round(v)));
  }
  u->segments.assign(1, {0, 0, leadSamples});
  for (const Segment& s : segs)
    u->segments.push_back({s.phone, leadSamples + s.start * kRate / rate, leadSamples + s.end * kRate / rate});
  u->segments.push_back({0, leadSamples + (long)band.size(), total});
  return 0;
}

// A random word string in a random voice of the grid, then spoken.
int makeUtterance(const Lexicon& lex, Draw& draw, const Options& o, Utterance* u, int* mismatches) {
  bool test = o.grid == "test";
  int n = o.minWords + draw.below(o.maxWords - o.minWords + 1);
  std::vector<std::string> words;
  for (int i = 0; i < n; ++i) words.push_back(lex.words[draw.below((int)lex.words.size())].first);
  Voice voice;
  voice.espeak.rate = (int)draw.grid(110, 210, 10, test);
  voice.espeak.pitch = (int)draw.grid(20, 80, 4, test);
  voice.espeak.wordGap = (int)std::lround(draw.grid(0, 10, 2, test));
  voice.volume = draw.grid(0.25, 1.0, 0.125, test);
  voice.snr = draw.grid(20, 40, 5, test);
  voice.lead = 0.1 + 0.3 * draw.uniform();
  voice.trail = o.trail > 0 ? o.trail : 0.1 + 0.3 * draw.uniform();
  return speak(lex, words, voice, draw, u, mismatches);
}

// Frame k of the front end is centred on sample 80 k; each segment's frames are split evenly
// over the phone's states (all silence segments of one stretch count as one).
std::vector<float> frameLabels(const std::vector<Segment>& segs, int frames) {
  std::vector<int> owner(frames, 0);
  size_t s = 0;
  for (int k = 0; k < frames; ++k) {
    long centre = (long)k * kFrameShift;
    while (s + 1 < segs.size() && centre >= segs[s].end) ++s;
    owner[k] = (int)s;
  }
  std::vector<float> labels(frames);
  for (int k = 0; k < frames;) {
    int first = k, phone = segs[owner[k]].phone;
    while (k < frames && (owner[k] == owner[first] || (phone == 0 && segs[owner[k]].phone == 0))) ++k;
    int len = k - first;
    for (int j = 0; j < len; ++j) labels[first + j] = (float)(kStates * phone + j * kStates / len + 1);
  }
  return labels;
}

int makeLang(const Options& o) {
  Lexicon lex;
  lex.phones.push_back(kSilencePhone);
  std::istringstream in(o.words);
  std::string word;
  while (in >> word) {
    std::vector<short> audio;
    std::vector<PhoneEvent> events;
    if (synthEspeakVoice(word, VoiceSettings(), &audio, &events) < 0) return -1;
    std::vector<int> pron;
    for (const PhoneEvent& e : events)
      if (!isPauseMnemonic(e.name)) pron.push_back(addPhone(&lex, phoneNameOf(e.name)));
    if (pron.empty()) {
      fprintf(stderr, "corpus_make: espeak-ng has no phoneme for %s\n", word.c_str());
      return -1;
    }
    lex.words.push_back({word, pron});
  }
  return saveLexicon(lex, o.out);
}

struct Stats {
  std::vector<double> sum, square;
  double frames = 0;
};

// Mean and deviation of the centre frame of every window, one frame's worth (MV kind).
int saveNorm(const std::string& file, const Stats& st, int featDim) {
  FILE* fp = fopen(file.c_str(), "wb");
  if (!fp) return -1;
  int head[2] = {0, featDim};
  std::vector<float> mean(featDim), dev(featDim);
  for (int i = 0; i < featDim; ++i) {
    mean[i] = (float)(st.sum[i] / st.frames);
    dev[i] = (float)std::sqrt(std::max(1e-6, st.square[i] / st.frames - (double)mean[i] * mean[i]));
  }
  bool ok = fwrite(head, 4, 2, fp) == 2 && fwrite(mean.data(), 4, featDim, fp) == (size_t)featDim &&
            fwrite(dev.data(), 4, featDim, fp) == (size_t)featDim;
  return fclose(fp) == 0 && ok ? 0 : -1;
}

int makeSet(const Options& o) {
  Lexicon lex;
  if (readLexicon(o.lang, &lex) < 0 || openEspeakVoice() < 0) return -1;
  LFrontEnd* fe = createLFrontEndExt(3);
  int dim = 0;
  if (!fe || readOptionLFrontEnd(fe, o.frontend.c_str()) != 0 || resetLFrontEnd(fe) != 0 ||
      getIntValueLFrontEnd(fe, "FRONTEND_OUTDIM", &dim) != 0 || dim <= 0) {
    fprintf(stderr, "corpus_make: the front end does not open with %s\n", o.frontend.c_str());
    return -1;
  }
  char stack[32] = "1";
  getOptionLFrontEnd(fe, "LDA_LEN_FRAMESTACK", stack, sizeof stack);
  int win = atoi(stack);
  int featDim = win > 0 ? dim / win : dim, centre = win > 0 ? win / 2 : 0;
  FILE* feat = fopen((o.out + ".feat").c_str(), "wb");
  FILE* lab = fopen((o.out + ".lab").c_str(), "wb");
  std::ofstream list(o.out + ".list"), text(o.out + ".txt");
  if (!feat || !lab || !list || !text) {
    fprintf(stderr, "corpus_make: cannot create the files of %s\n", o.out.c_str());
    return -1;
  }
  Stats st;
  st.sum.assign(featDim, 0);
  st.square.assign(featDim, 0);
  Draw draw(o.seed);
  Utterance u;
  std::vector<float> out;
  int mismatches = 0;
  for (int i = 0; i < o.count; ++i) {
    if (makeUtterance(lex, draw, o, &u, &mismatches) < 0) return -1;
    char name[64];
    snprintf(name, sizeof name, "u%06lu_%05d", o.seed, i);
    out.assign(((size_t)u.audio.size() / kFrameShift + 64) * dim, 0.0f);
    int got = 0;
    resetLFrontEnd(fe);
    stepFrameLFrontEnd(fe, (int)u.audio.size(), u.audio.data(), &got, out.data());
    int frames = got / dim;
    std::vector<float> labels = frameLabels(u.segments, frames);
    if (fwrite(out.data(), sizeof(float) * dim, frames, feat) != (size_t)frames ||
        fwrite(labels.data(), sizeof(float), frames, lab) != (size_t)frames) {
      fprintf(stderr, "corpus_make: cannot write %s.feat or .lab\n", o.out.c_str());
      return -1;
    }
    list << name << " " << frames << "\n";
    text << name;
    for (const std::string& w : u.words) text << " " << w;
    text << "\n";
    for (int k = 0; k < frames; ++k) {
      const float* x = &out[(size_t)k * dim + (size_t)centre * featDim];
      for (int j = 0; j < featDim; ++j) st.sum[j] += x[j], st.square[j] += (double)x[j] * x[j];
    }
    st.frames += frames;
    if (!o.audio.empty()) {
      std::ofstream raw(o.audio + "/" + name + ".raw", std::ios::binary);
      raw.write((const char*)u.audio.data(), (std::streamsize)(u.audio.size() * sizeof(short)));
    }
    if ((i + 1) % 50 == 0 || i + 1 == o.count)
      fprintf(stderr, "\rcorpus_make: %d of %d utterances, %.0f frames", i + 1, o.count, st.frames);
  }
  fprintf(stderr, "\n");
  if (mismatches)
    fprintf(stderr, "corpus_make: %d utterances were spoken with other phones than the lexicon's\n", mismatches);
  closeLFrontEnd(fe);
  bool ok = fclose(feat) == 0;
  ok = fclose(lab) == 0 && ok;
  if (ok && !o.norm.empty()) ok = saveNorm(o.norm, st, featDim) == 0;
  if (!ok) fprintf(stderr, "corpus_make: cannot write the files of %s\n", o.out.c_str());
  return ok ? 0 : -1;
}

// One utterance of the given words in the middle voice, as raw PCM.
int say(const Options& o) {
  Lexicon lex;
  if (readLexicon(o.lang, &lex) < 0) return -1;
  std::istringstream in(o.text);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  Voice voice;
  voice.espeak.rate = 150;
  voice.espeak.wordGap = 2;
  Draw draw(o.seed);
  Utterance u;
  int mismatches = 0;
  if (speak(lex, words, voice, draw, &u, &mismatches) < 0) return -1;
  std::ofstream raw(o.out, std::ios::binary);
  raw.write((const char*)u.audio.data(), (std::streamsize)(u.audio.size() * sizeof(short)));
  if (!raw.flush()) {
    fprintf(stderr, "corpus_make: cannot write %s\n", o.out.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parseArgs(argc, argv, &o)) {
    fputs(kUsage, stderr);
    return 2;
  }
  int rc = o.command == "lang" ? makeLang(o) : o.command == "say" ? say(o) : makeSet(o);
  return rc == 0 ? 0 : 1;
}

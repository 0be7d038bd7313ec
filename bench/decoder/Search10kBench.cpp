// The SIMD token search over a loop of 10,000 words (3 phone models each out of 200, 600
// mixtures) compiled with the decoder's image tools, over a grammar of 400 sentences that
// dec_netbuild compiles, whose sentences run out after about a second, and over a grammar of
// 100 sentences long enough that its paths stay alive for the whole utterance, driven without
// a DNN: seeded random scores go straight into the score cache. Reports active instances per
// frame, time per active instance and real-time factor (both in CPU time) and the search's peak
// memory over a 12-second utterance, per ALIGN_MODE and WORD_GRAPHS.
// With --dump it prints the results of a few seeded utterances instead (best text and score,
// N-best list, and the word graphs of their first 0.4 s as SLF text under a beam narrow enough
// to leave a few final tokens), so that changes to the search can be checked for identical
// results (also with --threads 4). Records are as the search keeps them: under the default
// settings these utterances never fill the pool up to its first reclaim (327,680 records), so
// the dump shows word ends made only when taken; --reclaim reclaims before every frame, and
// --plain makes and keeps every align record.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/LoadBalance.h"
#include "simd/SimdARec.h"
#include "simd/SimdTokenSearch.h"
#include "Vorel.h"

namespace fs = std::filesystem;

namespace {

const int kWords = 10000, kPhones = 3, kModels = 200, kMixtures = 3 * kModels;
const int kFrames = 1200;  // 12 s of 10 ms frames

// Symbol ids made by dec_symtool: "#phi" 1, the words from 2 in list order, then "#".
const int kFirstWord = 2, kBoundary = kFirstWord + kWords;

struct Images {
  std::string dir;
  bool made = false;

  Images(const Images&) = delete;
  ~Images() {
    if (!dir.empty()) fs::remove_all(dir);
  }
  SARec* recogniser() const {
    if (!made) return nullptr;
    return createSVorel((dir + "/net.sam.bin").c_str(), (dir + "/net.sfsm.bin").c_str(), (dir + "/net.sym.bin").c_str());
  }

 protected:
  Images() = default;
};

struct LoopImages : Images {
  // Like the network compiler's loop: optional silence (model 1), the words (their word on
  // the last phone), the boundary "#", optional silence, back to the words or to the end.
  LoopImages() {
    char pattern[] = "/tmp/search10k.XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    std::ofstream words(dir + "/words.txt"), model(dir + "/model.txt"), network(dir + "/network.txt");
    for (int w = 0; w < kWords; w++) words << "w" << w << "\n";
    for (int i = 0; i < kMixtures; i++) model << "gmm\n";
    for (int m = 0; m < kModels; m++)
      model << "hmm -0.51 -0.51 -0.51  -0.92 -0.92 -0.92 -0.92  " << 3 * m << " " << 3 * m + 1 << " " << 3 * m + 2
            << "\n";
    // States 0-5 as in the compiler's loop; the words' inner states follow from 6.
    std::mt19937 random(7);
    std::vector<std::string> arcs = {"arc 0 1 0 1", "arc 0 0 0 1", "arc 0 0 " + std::to_string(kBoundary) + " 3",
                                     "arc 0 1 0 4", "arc 0 0 0 4", "arc 0 0 0 1", "arc 0 0 0 5"};
    std::vector<std::string> states = {"state - 0 1", "state -", "state - 2", "state - 3 4", "state - 5 6",
                                       "state 0"};
    for (int w = 0; w < kWords; w++) {
      for (int p = 0; p < kPhones; p++) {
        int phone = 2 + (int)(random() % (kModels - 1));
        bool last = p == kPhones - 1;
        int to = last ? 2 : (int)states.size();
        if (p == 0) states[1] += " " + std::to_string(arcs.size());
        arcs.push_back("arc -0.1 " + std::to_string(phone) + " " + std::to_string(last ? kFirstWord + w : 0) + " " +
                       std::to_string(to));
        if (!last) states.push_back("state - " + std::to_string(arcs.size()));
      }
    }
    for (auto& a : arcs) network << a << "\n";
    for (auto& s : states) network << s << "\n";
    network << "entry 0\n";
    words.close();
    model.close();
    network.close();
    std::string quiet = " > /dev/null";
    made = std::system((std::string(DEC_SYMTOOL) + " build " + dir + "/words.txt " + dir + "/net.sym.bin" + quiet).c_str()) == 0 &&
           std::system((std::string(DEC_SIMDIMAGE) + " sam " + dir + "/model.txt " + dir + "/net.sam.bin" + quiet).c_str()) == 0 &&
           std::system((std::string(DEC_SIMDIMAGE) + " sfsm " + dir + "/network.txt " + dir + "/net.sfsm.bin" + quiet).c_str()) == 0;
  }
};

const Images& images() {
  static LoopImages made;
  return made;
}

const int kGrammarPhones = 40, kGrammarWords = 1000, kSentences = 400;

// A grammar as the network compiler makes it: `sentences` sentences of `shortest` to `longest`
// words out of kGrammarWords words of 2 to 5 phones out of kGrammarPhones, each sentence node
// with its own boundary arc.
struct GrammarImages : Images {
  GrammarImages(int sentences, int shortest, int longest) {
    char pattern[] = "/tmp/searchgrammar.XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    std::ofstream phones(dir + "/phones.txt"), lexicon(dir + "/lexicon.txt"), grammar(dir + "/grammar.txt");
    phones << "sil\n";
    for (int p = 1; p < kGrammarPhones; p++) phones << "p" << p << "\n";
    std::mt19937 random(5);
    for (int w = 0; w < kGrammarWords; w++) {
      lexicon << "w" << w;
      for (int n = 2 + (int)(random() % 4); n > 0; n--) lexicon << " p" << 1 + random() % (kGrammarPhones - 1);
      lexicon << "\n";
    }
    for (int k = 0; k < sentences; k++) {
      for (int n = shortest + (int)(random() % (unsigned)(longest - shortest + 1)); n > 0; n--)
        grammar << "w" << random() % kGrammarWords << " ";
      grammar << "\n";
    }
    phones.close();
    lexicon.close();
    grammar.close();
    made = std::system((std::string(DEC_NETBUILD) + " --phones " + dir + "/phones.txt --lexicon " + dir +
                        "/lexicon.txt --grammar " + dir + "/grammar.txt --out " + dir + " --name net > /dev/null")
                           .c_str()) == 0;
  }
};

const Images& grammarImages() {
  static GrammarImages made(kSentences, 3, 8);
  return made;
}

// Sentences of 130 to 160 words: at least ten frames a word, no path runs out within 12 s.
const Images& liveGrammarImages() {
  static GrammarImages made(100, 130, 160);
  return made;
}

// The record keeping's own memory: the reclaim's marks, owed records and scratch.
double keepBytes(const SAlignKeep* keep) {
  return (double)keep->alignMarks.capacity * sizeof(uint32_t) +
         (double)keep->owedCapacity * (sizeof(Align) + sizeof(uint32_t)) +
         (double)keep->pendingCapacity * (sizeof(SPending) + sizeof(float)) +
         (double)keep->takenCapacity * sizeof(uint32_t) + (double)keep->frameScoreCapacity * sizeof(float) +
         (double)keep->reachCapacity * sizeof(float) + (double)keep->reachFrameCapacity * sizeof(int64_t);
}

// The search's memory in use: the records handed out by its pools (the pages they touched)
// and its lists, per-arc tables, cache, and the reclaim's marks, owed records and scratch.
double searchBytes(const STokenSearch* s) {
  auto poolBytes = [](const MemBlock* pool) {
    return ((double)(pool->blocksInUse - 1) * pool->perBlock + pool->used) * pool->recordSize;
  };
  return poolBytes(s->instances) + poolBytes(s->aligns) + (double)s->theories->capacity * sizeof(SPInst*) +
         (double)s->hooks->size * (sizeof(SPInst*) + sizeof(SArcExit)) + (double)s->cache->n * sizeof(float) +
         (double)s->listedCapacity * sizeof(SListed) + keepBytes(&s->keep);
}

// The calling thread's CPU time: on these shared, loaded machines it measures the search's own
// work, without the idle spinning of the BLAS library's threads. The benchmark runs the search
// on one thread, as the server does.
double cpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return (double)now.tv_sec + 1e-9 * (double)now.tv_nsec;
}

struct Utterance {
  long instances = 0;  // summed over frames
  double peakBytes = 0;
};

// How align records are kept: as the search keeps them, every one made and kept, or reclaimed
// before every frame.
enum Records { kAsKept, kPlain, kReclaimed };

// One utterance of the given frames (at most kFrames) over the given scores.
Utterance decode(SARec* rec, const std::vector<float>& scores, Records records = kAsKept, int frames = kFrames) {
  Utterance u;
  resetSVorel(rec);
  STokenSearch* s = rec->search;
  if (records == kPlain) setSTokenSearchWords(s, nullptr);
  for (int t = 0; t < frames; t++) {
    int n = s->cache->n;
    std::copy_n(&scores[(size_t)t * n], n, s->cache->scores);
    u.instances += s->theories->count;
    if (records == kReclaimed) s->keep.alignLimit = 0;
    advanceSFrame(s, t);
    double bytes = searchBytes(s);
    if (bytes > u.peakBytes) u.peakBytes = bytes;
  }
  return u;
}

std::vector<float> seededScores(unsigned seed, int mixtures = kMixtures) {
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(-5.0f, 3.0f);
  std::vector<float> scores((size_t)kFrames * mixtures);
  for (float& v : scores) v = normal(random);
  return scores;
}

}  // namespace

// Decodes one seeded 12-second utterance over the images' network, again and again.
// Arguments: threads per recogniser, ALIGN_MODE, WORD_GRAPHS.
static void searchUtterances(benchmark::State& state, const Images& made) {
  setNumPerCores((int)state.range(0));
  SARec* rec = made.recogniser();
  if (!rec) {
    state.SkipWithError("the images could not be made");
    return;
  }
  rec->config->alignMode = (int)state.range(1);
  rec->config->wordGraphs = (int)state.range(2);
  std::vector<float> scores = seededScores(11, rec->search->cache->n);
  decode(rec, scores);  // grows everything that grows
  long instances = 0, frames = 0;
  double peak = 0, seconds = 0;
  for (auto _ : state) {
    double start = cpuSeconds();
    Utterance u = decode(rec, scores);
    seconds += cpuSeconds() - start;
    instances += u.instances;
    frames += kFrames;
    peak = u.peakBytes > peak ? u.peakBytes : peak;
  }
  state.counters["instances"] = (double)instances / (double)frames;
  state.counters["ns_per_instance"] = seconds * 1e9 / (double)instances;
  state.counters["rtf"] = seconds / ((double)frames * 0.01);
  state.counters["peak_mb"] = peak / (1024.0 * 1024.0);
  freeSVorel(rec);
  setNumPerCores(1);
}

static void BM_SimdSearch10kWords(benchmark::State& state) { searchUtterances(state, images()); }
static void BM_SimdSearchGrammar(benchmark::State& state) { searchUtterances(state, grammarImages()); }
static void BM_SimdSearchLiveGrammar(benchmark::State& state) { searchUtterances(state, liveGrammarImages()); }
// One thread, ALIGN_MODE 1 to 3, word-graph records kept or not.
BENCHMARK(BM_SimdSearch10kWords)->ArgsProduct({{1}, {1, 2, 3}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SimdSearchGrammar)->ArgsProduct({{1}, {1, 2, 3}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SimdSearchLiveGrammar)->ArgsProduct({{1}, {1, 2, 3}, {1, 0}})->Unit(benchmark::kMillisecond)->Iterations(3);

// The text of a word graph file, or a note that none was written.
std::string graphText(int written, const std::string& path) {
  if (written != 0) return "(no graph)\n";
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --dump [--threads N] [--plain | --reclaim]: the results of the utterances of seeds 1 to 3.
static int dump(int threads, Records records) {
  setNumPerCores(threads);
  SARec* rec = images().recogniser();
  if (!rec) return 1;
  std::string slf = images().dir + "/dump.slf";
  for (unsigned seed = 1; seed <= 3; seed++) {
    decode(rec, seededScores(seed), records);
    float best = 0.0f;
    {
      SResultScope scope(rec->search);
      TokenAutoSet* finals = getFinalSTokenList(rec->search, kFrames);
      best = finals && finals->count ? ((const Token*)finals->items[0])->score : 0.0f;
      freeTokenAutoSet(finals);
    }
    const char* text = getWBAdjustedResultSVorel(rec, kFrames, 1, 2);
    printf("seed %u score %.6f text%s", seed, best, text ? text : " (none)\n");
    text = getResultSVorel(rec, kFrames, 5, 1);
    printf("seed %u n-best\n%s", seed, text ? text : "(none)\n");
  }
  // Every competitor of every boundary of every final token's path becomes a path of its own:
  // under the full beam thousands of word ends reach the end, and over 12 s the graphs grow
  // past any memory.
  setSVorelConfig(rec, "SPARAM_GENBEAM", "40");
  const int graphFrames = 40;
  for (unsigned seed = 1; seed <= 3; seed++) {
    decode(rec, seededScores(seed), records, graphFrames);
    printf("seed %u word graph\n%s", seed,
           graphText(getResultSLFSVorel(rec, graphFrames, slf.c_str()), slf).c_str());
    printf("seed %u word graph at \"#\"\n%s", seed,
           graphText(getResultSLFSVorelExt(rec, graphFrames, slf.c_str(), "#"), slf).c_str());
  }
  freeSVorel(rec);
  return 0;
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "--dump") == 0) {
    int threads = 1;
    Records records = kAsKept;
    for (int i = 2; i < argc; i++) {
      if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = atoi(argv[++i]);
      if (strcmp(argv[i], "--plain") == 0) records = kPlain;
      if (strcmp(argv[i], "--reclaim") == 0) records = kReclaimed;
    }
    return dump(threads, records);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

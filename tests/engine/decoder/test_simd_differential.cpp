// Random differential tests of the search over seeded random loops and grammars and seeded
// random scores. Record keeping: every result form comes out the same whether every align
// record is made and kept, word ends' records are made only when taken, or the pool is
// reclaimed before every frame, with and without results asked for during the utterance, in
// both expand modes; without WORD_GRAPHS every form but the graphs still does. Result calls:
// under random settings, every result form asked at a random frame changes none of the later
// results, partial or final, under every kind of record keeping.
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SanitizedBuild.h"
#include "base/LogAdd.h"
#include "network/Lattice.h"
#include "results/AlignData.h"
#include "results/GLatticeText.h"
#include "SimdFixture.h"
#include "simd/SimdGLattice.h"
#include "simd/SimdResult.h"
#include "simd/SimdTokenResult.h"
#include "simd/SimdTokenSearch.h"

namespace {

const char* const kWords[] = {"AA", "BB", "CC"};
const int kModels = 3;

// Four mixtures (their scores go straight into the cache), three phone models over them.
const char* kRandomModel =
    "gmm\ngmm\ngmm\ngmm\n"
    "hmm -0.5 -0.7 -0.5  -0.9 -0.7 -0.9 -0.7  0 1 2\n"
    "hmm -0.7 -0.5 -0.7  -0.7 -0.9 -0.7 -0.9  1 2 3\n"
    "hmm -0.6 -0.6 -0.6  -0.8 -0.8 -0.8 -0.8  3 0 1\n";

// A network text in the form dec_simdimage reads; arcs are listed in a state or reached in
// direct form from the arc before them.
struct NetText {
  struct Arc {
    float weight;
    int model;
    std::string out;
    int to;  // a state, or minus the only arc after it
  };
  std::vector<Arc> arcs;
  std::vector<std::vector<int>> lists;
  std::vector<std::string> exits;

  int state(const std::string& exit = "-") {
    lists.emplace_back();
    exits.push_back(exit);
    return (int)lists.size() - 1;
  }
  // An arc listed in state `from` (none when negative).
  int arc(int from, float weight, int model, const std::string& out, int to = 0) {
    arcs.push_back({weight, model, out, to});
    if (from >= 0) lists[(size_t)from].push_back((int)arcs.size() - 1);
    return (int)arcs.size() - 1;
  }
  std::string text() const {
    std::ostringstream s;
    for (const Arc& a : arcs) s << "arc " << a.weight << " " << a.model << " " << a.out << " " << a.to << "\n";
    for (size_t k = 0; k < lists.size(); k++) {
      s << "state " << exits[k];
      for (int a : lists[k]) s << " " << a;
      s << "\n";
    }
    s << "entry 0\n";
    return s.str();
  }
};

struct Random {
  std::mt19937 engine;
  explicit Random(unsigned seed) : engine(seed) {}
  int below(int n) { return (int)(engine() % (unsigned)n); }
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); }
  float weight() { return below(3) == 0 ? 0.0f : -(float)below(6) * 0.5f; }
};

// A word from state `from`: one to three phones, its name on the first or the last, each
// leading to the next through a state of its own or straight in direct form; its end state.
int addWord(NetText& net, int from, int word, Random& random) {
  int phones = 1 + random.below(3), end = net.state();
  bool nameFirst = random.below(2) == 0;
  int listIn = from, previous = -1;
  for (int p = 0; p < phones; p++) {
    bool last = p == phones - 1;
    const char* out = (nameFirst ? p == 0 : last) ? kWords[word] : "0";
    int a = net.arc(listIn, random.weight(), 1 + random.below(kModels), out);
    if (previous >= 0 && listIn < 0) net.arcs[(size_t)previous].to = -a;
    if (last) {
      net.arcs[(size_t)a].to = end;
    } else if (random.below(2) == 0) {
      listIn = -1;
    } else {
      listIn = net.state();
      net.arcs[(size_t)a].to = listIn;
    }
    previous = a;
  }
  return end;
}

// A loop of the words, each word end's "#" into a boundary state of its own or a shared one,
// from which the words start again, optional silence, or the end; or a grammar of one to three
// sentences of one to three words, each word end with its own "#" arc, as the network
// compiler makes them.
std::string randomNetwork(Random& random) {
  NetText net;
  int entry = net.state(), final = net.state("0");
  if (random.below(2) == 0) {
    int shared = net.state();
    for (int w = 0; w < 3; w++) {
      int boundary = random.below(2) == 0 ? shared : net.state();
      net.arc(addWord(net, entry, w, random), random.weight(), 0, "#", boundary);
      if (boundary == shared && !net.lists[(size_t)shared].empty()) continue;
      net.arc(boundary, random.weight(), 0, "0", entry);
      net.arc(boundary, 0.0f, 0, "0", final);
      if (random.below(2) == 0) net.arc(boundary, random.weight(), 1 + random.below(kModels), "0", entry);
    }
  } else {
    for (int k = 1 + random.below(3); k > 0; k--) {
      int from = entry;
      for (int n = 1 + random.below(3); n > 0; n--) {
        int boundary = net.state();
        net.arc(addWord(net, from, random.below(3), random), random.weight(), 0, "#", boundary);
        from = boundary;
      }
      net.arc(from, 0.0f, 0, "0", final);
    }
  }
  return net.text();
}

struct Case {
  std::vector<float> scores;  // frames times 4 mixtures
  int frames, expandMode, alignMode, timeDelta, forced;
  float genBeam, phoneEndBeam;
  std::vector<int> calls;  // numbers of frames after which results are asked for as well
  int hypotheses = 3;      // asked for of the result forms that take a count
};

// Seeded scores of the case's frames: one mixture of each frame favoured; in a quarter of the
// cases the last one to `mostDead` frames score nothing, and every path dies there.
void randomScores(Random& random, Case& c, int mostDead) {
  int dead = random.below(4) == 0 ? 1 + random.below(mostDead) : 0;
  std::normal_distribution<float> normal(-2.0f, 1.5f);
  for (int t = 0; t < c.frames; t++) {
    int favoured = random.below(4);
    for (int m = 0; m < 4; m++)
      c.scores.push_back(t >= c.frames - dead ? LZERO : m == favoured ? 0.0f : normal(random.engine));
  }
}

Case randomCase(Random& random, int expandMode) {
  Case c;
  c.frames = 12 + random.below(20);
  randomScores(random, c, 3);
  c.expandMode = expandMode;
  c.alignMode = 1 + random.below(3);
  c.timeDelta = random.below(4) == 0 ? 2 : 0;
  c.forced = random.below(3) == 0 ? 0 : 1 + random.below(3);
  c.genBeam = random.uniform(4.0f, 25.0f);
  c.phoneEndBeam = random.uniform(3.0f, 25.0f);
  for (int n = 1 + random.below(3); n > 0; n--) c.calls.push_back(random.below(c.frames));
  return c;
}

// The search settings a run of the result-call test draws, each a whole number from lo to hi.
const struct Setting {
  const char* key;
  int lo, hi;
} kSettings[] = {
    {"SPARAM_GENBEAM", 4, 25},       {"SPARAM_PHONEENDBEAM", 3, 25}, {"SPARAM_LATENDBEAM", 0, 15},
    {"SPARAM_LATENDHYPONUM", 1, 20}, {"SPARAM_LATTIMEDELTA", 0, 3},  {"SPARAM_ALIGN_MODE", 1, 3},
    {"SPARAM_FORCED_OUTPUT", 0, 3},  {"SPARAM_EXPAND_MODE", 1, 2},  {"SPARAM_WORD_GRAPHS", 0, 1},
};

struct SimdDifferential : SimdFixture {
  // How records are handled: made at once and kept (no symbols), word ends' made when taken
  // and never reclaimed, and that with a reclaim before every frame.
  enum Records { kKept, kLazy, kReclaimed };
  static constexpr const char* kRecordNames[] = {"kept", "lazy", "reclaimed"};

  void buildImages() {
    std::string list = tempPath("words.txt"), model = tempPath("model.txt");
    sam = tempPath("random.sam.bin");
    sym = tempPath("random.sym.bin");
    sfsm = tempPath("random.sfsm.bin");
    std::ofstream(list) << "AA\nBB\nCC\n";
    std::ofstream(model) << kRandomModel;
    ASSERT_EQ(run(std::string(DEC_SYMTOOL) + " build " + list + " " + sym + " > /dev/null"), 0);
    ASSERT_EQ(run(std::string(DEC_SIMDIMAGE) + " sam " + model + " " + sam), 0);
  }

  void buildNetwork(const std::string& text) {
    std::string net = tempPath("net.txt");
    std::ofstream(net) << text;
    ASSERT_EQ(run(std::string(DEC_SIMDIMAGE) + " sfsm " + net + " " + sfsm + " " + sym), 0) << text;
  }

  // What a result call writes to a stream, as text.
  template <typename Write>
  static std::string written(Write write) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) return "(no stream)";
    write(out);
    fclose(out);
    std::string all = text ? text : "";
    free(text);
    return all;
  }

  // Every result form after t frames, with n hypotheses where a form takes a count, one string
  // each; the word graphs last, and only when the recogniser keeps them.
  std::vector<std::string> results(SARec* rec, int t, int n) {
    std::vector<std::string> all;
    auto add = [&all](const char* text) { all.push_back(text ? text : "(null)"); };
    add(getWBAdjustedResultSVorel(rec, t, 1, 2));  // the server's 1-best
    add(getWBAdjustedResultSVorel(rec, t, 1, 1));  // timed, or forced output
    add(getWBAdjustedResultSVorel(rec, t, n, 1));  // forced N-best
    add(getSARecWBAdjustedResultString(rec, t, n, 1));
    add(getResultSVorel(rec, t, 1, 1));
    add(getResultSVorel(rec, t, 0x10000 | n, 0));
    add(getResultSVorelBT(rec, t, n, 1));  // N-best from the records
    add(getPartialResultSVorel(rec, t));
    for (const std::string& text : all) EXPECT_LT(text.size() + 1, (size_t)rec->bufferSize) << "a text was cut";
    all.push_back(written([&](FILE* out) { getSARecResult(rec, out, t, n); }));
    all.push_back(written([&](FILE* out) {
      AlignData* units = getSVorelMultAltHypos(rec, t);
      showAlignData(out, units);
      freeAlignData(units);
    }));
    all.push_back(written([&](FILE* out) {
      Lattice* path = getResultLatticeSVorel(rec, t, 1);
      if (path) showLattice(out, path);
      freeLattice(path);
    }));
    // The search's own result calls, as tools and tests make them, without the recogniser: the
    // final tokens (whose walk's records the search is left with), the lists those tokens and
    // the records give, and the instances that can end the network.
    STokenSearch* s = rec->search;
    const SymbolHashSet* symbols = rec->symbols;
    int phiId = getSymbolHashSetId(symbols, "#phi"), wbId = getSymbolHashSetId(symbols, "#");
    std::string finals;
    TokenAutoSet* tokens = getFinalSTokenList(s, t);
    for (int i = 0; tokens && i < tokens->count; i++) {
      const Token* token = (const Token*)tokens->items[i];
      std::vector<char> text((size_t)rec->bufferSize, 0);
      getSTokenResultGLatticeLP32AdjustWBStringMT(rec->lattice, token, t, s->aligns, phiId, wbId, symbols, text.data(),
                                                 rec->bufferSize, 1);
      finals += std::to_string(token->id) + " " + std::to_string(token->score) + "\n" + text.data();
    }
    freeTokenAutoSet(tokens);
    all.push_back(finals);
    for (AResultSet* set : {getSTokenSearchNBestExt(s, symbols, t, 1),
                            getSTokenSearch1BestAdjustWB(s, symbols, t, 1, phiId, wbId),
                            getSTokenSearchNBestAdjustWB(s, symbols, t, 1, phiId, wbId)}) {
      std::string texts;
      for (int i = 0; set && i < set->count; i++)
        texts += std::to_string(((AResult*)set->items[i])->score) + " " + ((AResult*)set->items[i])->text + "\n";
      freeAResultSet(set);
      all.push_back(texts);
    }
    std::string ends;
    const STheoryList* endings = getFinalSTheoryList(s);
    for (int i = 0; endings && i < endings->count; i++) ends += std::to_string(endings->items[i]->arc) + " ";
    all.push_back(ends);
    if (!rec->config->wordGraphs) return all;
    all.push_back(written([&](FILE* out) {
      GLattice* graph = makeSGLatticeExtOrg(s, t, symbols);
      if (graph) writeSGLatticeSLF(out, graph, rec->lattice, symbols, rec->config->alignMode);
      freeGLattice(graph);
    }));
    for (const char* word : {(const char*)nullptr, "#"})
      all.push_back(written([&](FILE* out) {
        GLattice* graph = getSARecResultSLFExtPtr(rec, t, word);
        if (graph) writeSGLatticeSLFExt(out, graph, rec->lattice, rec->symbols, rec->config->alignMode, word ? 1 : 0);
        else fputs("(none)", out);
        freeGLattice(graph);
      }));
    return all;
  }

  // Names the first result that differs: the partial result after each frame, then the forms.
  static void expectSame(const std::vector<std::string>& got, const std::vector<std::string>& expected, int frames,
                         const std::string& how) {
    ASSERT_EQ(got.size(), expected.size()) << how;
    for (size_t i = 0; i < got.size(); i++)
      if (got[i] != expected[i]) {
        std::string which = (int)i < frames ? "the partial result after frame " + std::to_string(i + 1)
                                            : "result form " + std::to_string((int)i - frames);
        ADD_FAILURE() << how << ": " << which << "\n" << got[i] << "\nexpected\n" << expected[i];
        return;
      }
  }

  // The partial result after every frame, then every result form at the end; with calls, every
  // form is also asked for after the numbers of frames of the case's calls.
  std::vector<std::string> decode(SARec* rec, const Case& c, Records mode, bool calls) {
    resetSVorel(rec);
    STokenSearch* s = rec->search;
    if (mode == kKept) setSTokenSearchWords(s, nullptr);
    if (mode == kLazy) s->keep.alignLimit = INT64_MAX;
    std::vector<std::string> seen;
    for (int t = 0;; t++) {
      for (int at : c.calls)
        if (calls && at == t) results(rec, t, c.hypotheses);
      if (t == c.frames) break;
      for (int m = 0; m < 4; m++) s->cache->scores[m] = c.scores[(size_t)t * 4 + (size_t)m];
      if (mode == kReclaimed) s->keep.alignLimit = 0;
      advanceSFrame(s, t);
      const char* partial = getPartialResultSVorel(rec, t + 1);
      seen.push_back(partial ? partial : "(null)");
    }
    std::vector<std::string> last = results(rec, c.frames, c.hypotheses);
    seen.insert(seen.end(), last.begin(), last.end());
    return seen;
  }
};

TEST_F(SimdDifferential, EveryResultFormIsTheSameHoweverRecordsAreKept) {
  buildImages();
  const int networks = kSanitizedBuild ? 4 : 30;
  const int casesPerNetwork = 5;
  int compared = 0;
  for (int n = 0; n < networks; n++) {
    Random random(1000 + (unsigned)n);
    std::string network = randomNetwork(random);
    buildNetwork(network);
    SARec* rec = recogniser();
    ASSERT_NE(rec, nullptr) << network;
    // These texts run to a few hundred bytes. The default 800 KB of room, zeroed for every text
    // asked for, took most of the test's time under a sanitizer.
    rec->bufferSize = 1 << 16;
    for (int k = 0; k < casesPerNetwork; k++)
      for (int expandMode : {1, 2}) {
        Case c = randomCase(random, expandMode);
        AConfig* config = rec->config;
        config->expandMode = c.expandMode;
        config->alignMode = c.alignMode;
        config->latTimeDelta = c.timeDelta;
        config->forcedOutput = c.forced;
        config->genBeam = c.genBeam;
        config->phoneEndBeam = c.phoneEndBeam;
        config->wordGraphs = 1;
        SCOPED_TRACE("network " + std::to_string(n) + " case " + std::to_string(k) + " expand mode " +
                     std::to_string(expandMode) + " align mode " + std::to_string(c.alignMode) + " delta " +
                     std::to_string(c.timeDelta) + " forced " + std::to_string(c.forced) + "\n" + network);
        std::vector<std::string> expected = decode(rec, c, kKept, false);
        for (Records mode : {kKept, kLazy, kReclaimed})
          for (bool calls : {false, true}) {
            if (mode == kKept && !calls) continue;
            expectSame(decode(rec, c, mode, calls), expected, c.frames, "records " + std::to_string(mode) + " calls " + std::to_string(calls));
            compared++;
          }
        // Without word graphs nothing else changes.
        config->wordGraphs = 0;
        expected.resize(expected.size() - 3);
        expectSame(decode(rec, c, kReclaimed, true), expected, c.frames, "without word graphs");
      }
    freeSVorel(rec);
  }
  EXPECT_EQ(compared, networks * casesPerNetwork * 2 * 5);
}

// Runs of seeded random settings and utterances of up to 60 frames (ten runs a network, the
// network drawn from the seed / 10): every result form asked for after a random frame, and
// the partial results asked for after every frame, leave every later result as it is without
// that call, however records are kept.
TEST_F(SimdDifferential, AResultAskedDuringTheUtteranceChangesNoLaterResult) {
  buildImages();
  const unsigned runs = kSanitizedBuild ? 100 : 1000, runsPerNetwork = 10;
  SARec* rec = nullptr;
  std::string network;
  for (unsigned seed = 0; seed < runs; seed++) {
    if (seed % runsPerNetwork == 0) {
      freeSVorel(rec);
      Random drawn(seed / runsPerNetwork);
      network = randomNetwork(drawn);
      buildNetwork(network);
      rec = recogniser();
      ASSERT_NE(rec, nullptr) << network;
      rec->bufferSize = 1 << 16;  // as above
    }
    Random random(seed);
    std::string settings;
    for (const Setting& setting : kSettings) {
      std::string value = std::to_string(setting.lo + random.below(setting.hi - setting.lo + 1));
      ASSERT_EQ(setSVorelConfig(rec, setting.key, value.c_str()), 0) << setting.key;
      settings += std::string(" ") + setting.key + "=" + value;
    }
    Case c{};
    c.frames = 2 + random.below(59);
    randomScores(random, c, 10);
    c.hypotheses = 1 + random.below(5);
    c.calls = {random.below(c.frames + 1)};
    for (Records mode : {kKept, kLazy, kReclaimed})
      expectSame(decode(rec, c, mode, true), decode(rec, c, mode, false), c.frames,
                 "seed " + std::to_string(seed) + ", records " + kRecordNames[mode] + ", every form asked after " +
                     std::to_string(c.calls[0]) + " of " + std::to_string(c.frames) + " frames, " +
                     std::to_string(c.hypotheses) + " hypotheses," + settings + "\n" + network);
  }
  freeSVorel(rec);
}

}  // namespace

// The SIMD model and network images: exact layouts, byte-exact round trips through the
// readers and writers, and hostile images that must be refused without harm.
#include <array>
#include <cstring>
#include <functional>
#include <random>

#include "SanitizedBuild.h"
#include "Bytes.h"
#include "ErrorLog.h"
#include "base/LoadBalance.h"
#include "base/LogAdd.h"
#include "simd/SimdAModel.h"
#include "base/SimdImage.h"
#include "network/SimdLattice.h"
#include "simd/SimdResult.h"
#include "simd/SimdTokenSearch.h"

using SimdImage = ErrorLog;

namespace {

Bytes& header(Bytes& b) { return b.words({33, 0, 0, 0, 1}); }

// A model image of `gmms` mixtures of one block each (values derived from the index) and one
// phone model per entry of `mixes`.
Bytes samBytes(int gmms, const std::vector<std::array<int32_t, 3>>& mixes) {
  Bytes b;
  header(b).i32(2).i32(gmms);
  for (int i = 0; i < gmms; i++) b.i32(16 + 1728);
  for (int i = 0; i < gmms; i++) {
    b.words({1, 0, 0, 0});
    for (int k = 0; k < 432; k++) b.f32((float)(i * 1000 + k) / 7.0f);
  }
  header(b).i32(2).i32((int32_t)mixes.size());
  for (size_t i = 0; i < mixes.size(); i++) b.i32(64);
  for (const auto& m : mixes) {
    b.words({4, 2, -1, -1}).f32(-0.5f).f32(-0.6f).f32(-0.7f).f32(LZERO);
    b.f32(-1.0f).f32(-1.1f).f32(-1.2f).f32(-1.3f).words({m[0], m[1], m[2], -1});
  }
  return b;
}

struct Arc {
  float weight;
  int32_t in, out, to;
};
struct State {
  float exit;
  std::vector<int32_t> arcs;
  bool folded;
};

Bytes netBytes(const std::vector<Arc>& arcs, const std::vector<State>& states, int32_t entry) {
  Bytes b;
  header(b).i32(2).i32((int32_t)arcs.size());
  for (size_t i = 0; i < arcs.size(); i++) b.i32(16);
  for (const Arc& a : arcs) b.f32(a.weight).i32(a.in).i32(a.out).i32(a.to);
  b.i32(2).i32((int32_t)states.size());
  for (const State& s : states) b.i32(s.folded ? 0 : 8 + 4 * (int32_t)s.arcs.size());
  for (const State& s : states) {
    if (s.folded) continue;
    b.f32(s.exit).i32((int32_t)s.arcs.size());
    for (int32_t a : s.arcs) b.i32(a);
  }
  b.i32(entry);
  return b;
}

// Entry 0 -> model arc 0 -> state 1 -> epsilon arc 1 (direct form to arc 2) -> model arc 2
// -> state 3 (final); state 2 is folded.
const std::vector<Arc> kArcs = {{-0.25f, 1, 2, 1}, {0.0f, 0, 4, -2}, {-0.5f, 2, 3, 3}};
const std::vector<State> kStates = {{LZERO, {0}, false}, {LZERO, {1}, false}, {0, {}, true}, {0.0f, {}, false}};

FILE* openBytes(const Bytes& b) {
  FILE* f = tmpfile();
  if (!b.data.empty()) fwrite(b.data.data(), 1, b.data.size(), f);
  rewind(f);
  return f;
}

std::vector<uint8_t> fileBytes(FILE* f) {
  std::vector<uint8_t> out((size_t)ftell(f));
  rewind(f);
  if (!out.empty()) EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
  return out;
}

int readSam(const Bytes& b, SAModel** model) {
  *model = createSAModel();
  FILE* f = openBytes(b);
  int rc = readSAModel(f, *model, 1);
  fclose(f);
  return rc;
}

int readNet(const Bytes& b, NLattice** lattice) {
  *lattice = createNLattice();
  FILE* f = openBytes(b);
  int rc = readNLattice(f, *lattice, 1);
  fclose(f);
  return rc;
}

}  // namespace

TEST_F(SimdImage, ModelIsUsedAsItLiesAndWrittenBackByteForByte) {
  Bytes b = samBytes(2, {{0, 1, 1}, {1, 1, 0}});
  SAModel* model;
  ASSERT_EQ(readSam(b, &model), 0);
  EXPECT_EQ(getFileVersion(), 33);
  ASSERT_EQ(getSGMMNum(model->gmms), 2);
  ASSERT_EQ(getSHMMNum(model->hmms), 2);
  const SGMM* second = getSGMM(model->gmms, 1);
  EXPECT_EQ((uintptr_t)second % 16, 0u);
  EXPECT_EQ(second->n, 1);
  EXPECT_EQ(getSPDF(second, 0)->gconst.v[1], 1001.0f / 7.0f);
  EXPECT_EQ(getSPDF(second, 0)->weight.v[3], (1000.0f + 431.0f) / 7.0f);
  EXPECT_EQ(getSHMM(model->hmms, 0)->mix.v[1], 1);  // first id 0 until a recogniser sets it
  model->hmms->firstId = 1;
  EXPECT_EQ(getSHMM(model->hmms, 0), nullptr);
  EXPECT_EQ(getSHMM(model->hmms, 2)->move.v[3], -1.3f);
  EXPECT_EQ(getSHMM(model->hmms, 3), nullptr);

  FILE* out = tmpfile();
  ASSERT_EQ(saveSAModel(out, model), 0);
  EXPECT_EQ(fileBytes(out), b.data);
  fclose(out);
  freeSAModel(model);
}

TEST_F(SimdImage, NetworkIsReadAndWrittenBackByteForByte) {
  Bytes b = netBytes(kArcs, kStates, 0);
  NLattice* lattice;
  ASSERT_EQ(readNet(b, &lattice), 0);
  EXPECT_EQ(getNArcNum(lattice), 3);
  EXPECT_EQ(getNStateNum(lattice), 4);
  EXPECT_EQ(lattice->entry, 0);
  EXPECT_EQ(getNArc(lattice, 2)->weight, -0.5f);
  EXPECT_EQ(getNState(lattice, 3)->exitWeight, 0.0f);
  const int32_t* next;
  int32_t single;
  ASSERT_EQ(getNArcSuccessors(lattice, 1, &next, &single), 1);
  EXPECT_EQ(next[0], 2);

  FILE* out = tmpfile();
  ASSERT_EQ(saveNLattice(out, lattice), 0);
  EXPECT_EQ(fileBytes(out), b.data);
  fclose(out);
  freeNLattice(lattice);
}

TEST_F(SimdImage, WeightsAndPenaltiesChangeTheArcsInPlace) {
  NLattice* lattice;
  ASSERT_EQ(readNet(netBytes(kArcs, kStates, 0), &lattice), 0);
  applyNLMWeight(lattice, 1.0f);
  EXPECT_EQ(getNArc(lattice, 0)->weight, -0.25f);
  applyNLMWeight(lattice, 2.0f);
  EXPECT_EQ(getNArc(lattice, 2)->weight, -1.0f);
  applyNInsPenalty(lattice, 4, -3.0f);  // only the arc that outputs symbol 4
  EXPECT_EQ(getNArc(lattice, 0)->weight, -0.5f);
  EXPECT_EQ(getNArc(lattice, 1)->weight, -3.0f);
  applyNInsPenalty(lattice, -1, 1.0f);  // every arc with an output
  EXPECT_EQ(getNArc(lattice, 0)->weight, 0.5f);
  EXPECT_EQ(getNArc(lattice, 1)->weight, -2.0f);
  EXPECT_EQ(getNArc(lattice, 2)->weight, 0.0f);
  freeNLattice(lattice);
}

TEST_F(SimdImage, EveryTruncationIsRefused) {
  Bytes sam = samBytes(2, {{0, 1, 1}}), net = netBytes(kArcs, kStates, 0);
  for (size_t cut = 0; cut < sam.data.size(); cut++) {
    Bytes part;
    part.data.assign(sam.data.begin(), sam.data.begin() + (long)cut);
    SAModel* model;
    EXPECT_EQ(readSam(part, &model), -1) << cut;
    freeSAModel(model);
  }
  for (size_t cut = 0; cut < net.data.size(); cut++) {
    Bytes part;
    part.data.assign(net.data.begin(), net.data.begin() + (long)cut);
    NLattice* lattice;
    EXPECT_EQ(readNet(part, &lattice), -1) << cut;
    freeNLattice(lattice);
  }
}

TEST_F(SimdImage, HostileModelsAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
  };
  const Case cases[] = {
      {"version 32 header", [](Bytes& b) { b.data[0] = 32; }},
      {"mixture naming more blocks than its size", [](Bytes& b) { b.data[32] = 2; }},
      {"mixture naming a negative count", [](Bytes& b) { memset(&b.data[32], 0xff, 4); }},
      {"mixture record size not a whole head", [](Bytes& b) { b.data[28] = 8; }},
      {"record count far beyond the file", [](Bytes& b) { b.data[25] = 0x7f; }},
      {"phone model of 60 bytes", [](Bytes& b) {
         size_t at = 20 + 12 + 1744 + 20 + 8;
         b.data[at] = 60;
       }},
  };
  for (const Case& c : cases) {
    Bytes b = samBytes(1, {{0, 0, 0}});
    c.spoil(b);
    SAModel* model;
    reports().clear();
    EXPECT_EQ(readSam(b, &model), -1) << c.what;
    EXPECT_FALSE(reports().empty()) << c.what;
    freeSAModel(model);
  }
  setFileVersion(32);
  Bytes old = samBytes(1, {{0, 0, 0}});
  old.data[0] = 32;
  SAModel* model;
  EXPECT_EQ(readSam(old, &model), -1);
  EXPECT_TRUE(reported(-11, "readSGMMSet: Fail to read header"));
  EXPECT_EQ(getFileVersion(), 32);
  freeSAModel(model);
}

TEST_F(SimdImage, HostileNetworksAreRefused) {
  struct Case {
    const char* what;
    std::vector<Arc> arcs;
    std::vector<State> states;
    int32_t entry;
  };
  std::vector<Arc> badTo = kArcs, folded = kArcs, minTo = kArcs, farArc = kArcs;
  badTo[2].to = 4;
  folded[0].to = 2;
  minTo[1].to = INT32_MIN;
  farArc[1].to = -3;
  std::vector<State> badList = kStates, cycle = kStates;
  badList[1].arcs = {3};
  cycle[3].arcs = {1};  // arc 1 leads (direct) to arc 2, a model arc: no cycle yet
  std::vector<Arc> epsLoop = {{0, 1, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 1}};
  std::vector<State> epsStates = {{LZERO, {0}, false}, {LZERO, {1}, false}, {0, {2}, false}};
  const Case cases[] = {
      {"destination state out of range", badTo, kStates, 0},
      {"destination state folded", folded, kStates, 0},
      {"direct form of INT32_MIN", minTo, kStates, 0},
      {"direct form naming no arc", farArc, kStates, 0},
      {"state listing no arc", kArcs, badList, 0},
      {"entry state out of range", kArcs, kStates, 4},
      {"entry state folded", kArcs, kStates, 2},
      {"negative entry state", kArcs, kStates, -1},
      {"cycle of epsilon arcs", epsLoop, epsStates, 0},
  };
  for (const Case& c : cases) {
    NLattice* lattice;
    reports().clear();
    EXPECT_EQ(readNet(netBytes(c.arcs, c.states, c.entry), &lattice), -1) << c.what;
    EXPECT_FALSE(reports().empty()) << c.what;
    freeNLattice(lattice);
  }
  EXPECT_TRUE(reported(-20, "readNLattice: Epsilon arcs: cycle"));
  NLattice* lattice;
  EXPECT_EQ(readNet(netBytes(kArcs, cycle, 0), &lattice), 0);  // a loop through a model arc is fine
  freeNLattice(lattice);

  Bytes noEntry = netBytes(kArcs, kStates, 0);
  noEntry.data.resize(noEntry.data.size() - 4);
  EXPECT_EQ(readNet(noEntry, &lattice), -1);
  EXPECT_TRUE(reported(-11, "readNLattice: Fail to read entry state"));
  freeNLattice(lattice);

  Bytes oddArcs = netBytes(kArcs, kStates, 0);
  oddArcs.data[28] = 15;  // arc sizes of 15, 16 and 16 bytes do not make 16-byte arcs
  EXPECT_EQ(readNet(oddArcs, &lattice), -1);
  EXPECT_TRUE(reported(-11, "readNLattice: Fail to read arc set"));
  freeNLattice(lattice);
}

// Entry -> model arc -> a ladder of `levels` states each joined to the next by two epsilon
// arcs (2^levels epsilon paths) -> final state.
static Bytes ladder(int levels) {
  std::vector<Arc> arcs = {{0, 1, 0, 1}};
  std::vector<State> states = {{LZERO, {0}, false}};
  for (int k = 0; k < levels; k++) {
    int32_t first = (int32_t)arcs.size();
    states.push_back({LZERO, {first, first + 1}, false});
    arcs.push_back({0, 0, 0, k + 2});
    arcs.push_back({-1, 0, 0, k + 2});
  }
  states.push_back({0.0f, {}, false});
  return netBytes(arcs, states, 0);
}

TEST_F(SimdImage, LaddersOfEpsilonPathsAreBounded) {
  NLattice* lattice;
  EXPECT_EQ(readNet(ladder(12), &lattice), 0);
  freeNLattice(lattice);
  EXPECT_EQ(readNet(ladder(30), &lattice), -1);  // a billion paths through one frame
  EXPECT_TRUE(reported(-20, "readNLattice: Epsilon arcs: paths"));
  freeNLattice(lattice);
}

TEST_F(SimdImage, ArcsShowTheirModelAndTheirWordEachAsWhatItIs) {
  NLattice* lattice;
  ASSERT_EQ(readNet(netBytes(kArcs, kStates, 0), &lattice), 0);
  SymbolHashSet* words = createSymbolHashSet(8);
  for (const char* name : {"zero", "one", "two", "three", "four"}) getSymbol(words, name);
  setGlobalSymbolSet(words);
  auto shown = [&](int a) {
    FILE* f = tmpfile();
    showNArc(f, getNArc(lattice, a));
    std::vector<uint8_t> bytes = fileBytes(f);
    fclose(f);
    return std::string(bytes.begin(), bytes.end());
  };
  // Model ids are no words: without input names they show as numbers.
  EXPECT_EQ(shown(0), "         1        two -0.250000          1\n");
  SymbolHashSet* models = createSymbolHashSet(8);
  for (const char* name : {"eps", "mA", "mB"}) getSymbol(models, name);
  words->next = models;
  EXPECT_EQ(shown(0), "        mA        two -0.250000          1\n");
  EXPECT_EQ(shown(1), "       eps       four 0.000000         -2\n");
  words->next = nullptr;
  setGlobalSymbolSet(nullptr);
  freeSymbolHashSet(models);
  freeSymbolHashSet(words);
  freeNLattice(lattice);
}

TEST_F(SimdImage, TinyImagesCannotDeclareHugeIndexes) {
  // 0x7fffffff records of no bytes each: nothing to read, but an index of 16 GiB.
  const int32_t big = 0x7fffffff;
  Bytes sam = Bytes().words({33, 0, 0, 0, 1}).words({1, big, 0});
  EXPECT_EQ(sam.data.size(), 32u);
  SAModel* model;
  EXPECT_EQ(readSam(sam, &model), -1);
  EXPECT_TRUE(reported(-11, "readMemImageV21: Fail to read size"));
  freeSAModel(model);
  reports().clear();
  Bytes sfsm = Bytes().words({33, 0, 0, 0, 1}).words({2, 1, 16}).f32(0.0f).words({1, 0, 0}).words({1, big, 0, 0});
  EXPECT_EQ(sfsm.data.size(), 64u);
  NLattice* lattice;
  EXPECT_EQ(readNet(sfsm, &lattice), -1);
  EXPECT_TRUE(reported(-11, "readNLattice: Fail to read state set"));
  freeNLattice(lattice);
}

TEST_F(SimdImage, SearchRefusesANetworkTheModelCannotServe) {
  NLattice* lattice;
  ASSERT_EQ(readNet(netBytes(kArcs, kStates, 0), &lattice), 0);
  AConfig* config = createAConfig();
  struct Case {
    const char* what;
    Bytes model;
    bool ok;
  };
  const Case cases[] = {
      {"both models, mixtures in range", samBytes(2, {{0, 1, 1}, {1, 1, 0}}), true},
      {"arc names model 2 of 1", samBytes(2, {{0, 1, 1}}), false},
      {"mixture beyond the set", samBytes(2, {{0, 1, 1}, {1, 2, 0}}), false},
      {"mixture -1 in an emitting state", samBytes(2, {{0, 1, 1}, {1, -1, 0}}), false},
  };
  for (const Case& c : cases) {
    SAModel* model;
    ASSERT_EQ(readSam(c.model, &model), 0);
    model->hmms->firstId = 1;
    STokenSearch* search = createSTokenSearch(model, lattice, config);
    EXPECT_EQ(search != nullptr, c.ok) << c.what;
    freeSTokenSearch(search);
    freeSAModel(model);
  }
  EXPECT_EQ(createSTokenSearch(nullptr, lattice, config), nullptr);
  freeAConfig(config);
  freeNLattice(lattice);
}

TEST_F(SimdImage, MutatedImagesAreRefusedOrDecodedSafely) {
  // A richer network than kArcs: a loop with an epsilon detour, so that mutations reach every
  // kind of reference.
  const std::vector<Arc> arcs = {{-0.25f, 1, 2, 1}, {0.0f, 0, 4, 2}, {-0.5f, 2, 3, 3}, {-1.0f, 0, 5, 0}};
  const std::vector<State> states = {
      {LZERO, {0, 1}, false}, {LZERO, {2, 3}, false}, {LZERO, {2}, false}, {0.0f, {3}, false}};
  const Bytes net = netBytes(arcs, states, 0), sam = samBytes(2, {{0, 1, 1}, {1, 1, 0}});
  AConfig* config = createAConfig();
  setNumPerCores(1);  // as the server; several threads per frame are checked apart
  std::mt19937 random(2024);
  int decoded = 0;
  // Under a sanitizer a round takes about a hundred times as long, most of it filling the
  // buffers that the mutated counts ask for.
  const int rounds = kSanitizedBuild ? 300 : 1200;
  for (int round = 0; round < rounds; round++) {
    Bytes mutatedNet = net, mutatedSam = sam;
    Bytes& target = round % 2 ? mutatedNet : mutatedSam;
    // Mostly inside the headers, counts, sizes and references, where bytes matter most.
    size_t span = round % 2 ? target.data.size() : 120;
    for (int k = 0; k < 1 + (int)(random() % 3); k++) target.data[random() % span] = (uint8_t)random();
    SAModel* model;
    NLattice* lattice;
    int samRead = readSam(mutatedSam, &model), netRead = readNet(mutatedNet, &lattice);
    bool read = samRead == 0 && netRead == 0;
    if (read) {
      model->hmms->firstId = 1;
      STokenSearch* search = createSTokenSearch(model, lattice, config);
      if (search) {
        decoded++;
        initSTokenSearch(search);
        for (int t = 0; t < 8; t++) {
          for (int i = 0; i < search->cache->n; i++) search->cache->scores[i] = -(float)((t + i) % 3);
          advanceSFrame(search, t);
        }
        TokenAutoSet* finals = getFinalSTokenList(search, 8);
        char text[256];
        for (int i = 0; finals && i < finals->count; i++) {
          text[0] = 0;
          getSTokenResultGLatticeLP32AdjustWBStringMT(lattice, (const Token*)finals->items[i], 8, search->aligns, 1,
                                                     4, nullptr, text, sizeof text, 1);
        }
        freeTokenAutoSet(finals);
        freeSTokenSearch(search);
      }
    } else {
      EXPECT_FALSE(reports().empty()) << round;
    }
    reports().clear();
    freeNLattice(lattice);
    freeSAModel(model);
  }
  EXPECT_GT(decoded, 50);   // the table reached the search, not only the readers
  freeAConfig(config);
}

// Single records read from a stream come back as written; short or oversized records are
// refused without touching memory past the caller's room.
TEST_F(SimdImage, SingleRecordsRoundTripAndShortOnesAreRefused) {
  Bytes gmm = Bytes().words({2, 0, 0, 0});
  for (int i = 0; i < 2 * 1728 / 4; i++) gmm.f32(0.5f * (float)i);
  Bytes hmm;
  for (int i = 0; i < 16; i++) hmm.i32(i - 3);
  std::vector<SFType> room(1 + 2 * 108);
  SGMM* sgmm = (SGMM*)room.data();
  FILE* f = openBytes(gmm);
  ASSERT_EQ(readSGMM(f, sgmm, 2, 1), 0);
  fclose(f);
  EXPECT_EQ(memcmp(room.data(), gmm.data.data(), gmm.data.size()), 0);
  SHMM shmm;
  f = openBytes(hmm);
  ASSERT_EQ(readSHMM(f, &shmm, 0), 0);  // flag 0 reads nothing
  ASSERT_EQ(readSHMM(f, &shmm, 1), 0);
  fclose(f);
  EXPECT_EQ(memcmp(&shmm, hmm.data.data(), sizeof shmm), 0);

  struct Case {
    const char* what;
    Bytes bytes;
    int maxBlocks;
    int code;
    const char* report;
  };
  Bytes shortBlock = gmm;
  shortBlock.data.resize(16 + 1728 + 100);
  Bytes negative = gmm, tooMany = gmm;
  memset(negative.data.data(), 0xff, 4);
  const Case cases[] = {
      {"short head", Bytes().words({2, 0}), 2, -11, "readSGMM: Fail to read SGMMHdr"},
      {"short block", shortBlock, 2, -11, "readSPDF: Fail to read SPDF"},
      {"negative count", negative, 2, -20, "readSGMM: Fail to read SGMMHdr"},
      {"more blocks than room", tooMany, 1, -20, "readSGMM: Fail to read SGMMHdr"},
  };
  for (const Case& c : cases) {
    std::vector<SFType> small(1 + (size_t)c.maxBlocks * 108);
    f = openBytes(c.bytes);
    EXPECT_EQ(readSGMM(f, (SGMM*)small.data(), c.maxBlocks, 1), -1) << c.what;
    fclose(f);
    EXPECT_TRUE(reported(c.code, c.report))
        << c.what;
  }
  hmm.data.resize(63);
  f = openBytes(hmm);
  EXPECT_EQ(readSHMM(f, &shmm, 1), -1);
  fclose(f);
  EXPECT_TRUE(reported(-11, "readSHMM: Fail to read SHMMHdr"));
}

TEST_F(SimdImage, ArcsIntoSingleArcStatesTakeTheDirectForm) {
  // State 3 is final with one arc (arc 3, back to state 0, whose only arc is arc 0).
  std::vector<Arc> arcs = kArcs;
  arcs.push_back({0.0f, 1, 0, 0});
  std::vector<State> states = kStates;
  states[3].arcs = {3};
  NLattice* lattice;
  ASSERT_EQ(readNet(netBytes(arcs, states, 0), &lattice), 0);
  ASSERT_EQ(enableNextArcDirectAccess(lattice), 0);
  std::vector<int32_t> to;
  for (int a = 0; a < getNArcNum(lattice); a++) to.push_back(getNArc(lattice, a)->to);
  // Arc 0 into state 1 (only arc 1); arc 1 was direct already; arc 2 into the final state 3;
  // arc 3 into state 0, whose only arc 0 cannot be named by its negation.
  EXPECT_EQ(to, (std::vector<int32_t>{-1, -2, -3, 0}));
  freeNLattice(lattice);
}

namespace {

// The older image of a chain: arc 0 (followed by arcs 1, 2), arcs 1 and 2 (followed by 3), arc
// 3 into the final state; the entry record leads to arc 0.
Bytes olderNetBytes(int32_t lastSuccessor, int32_t announced) {
  Bytes b;
  header(b).words({2, 4, 24, 20, 20, 16});
  b.f32(0.0f).words({3, 1, 2, 1, 2});
  b.f32(-0.5f).words({1, 3, 1, lastSuccessor});
  b.f32(-0.5f).words({2, 4, 1, 3});
  b.f32(0.0f).words({3, 2, announced});
  b.words({1, 1, 20}).f32(0.0f).words({0, 0, 1, 0});
  return b;
}

int readOlder(const Bytes& b, SLattice** lattice) {
  *lattice = createSLattice();
  FILE* f = openBytes(b);
  int rc = readSLattice(f, *lattice, 1);
  fclose(f);
  return rc;
}

}  // namespace

TEST_F(SimdImage, OlderNetworkIsReadAndShown) {
  SLattice* lattice;
  ASSERT_EQ(readOlder(olderNetBytes(3, 0), &lattice), 0);
  ASSERT_EQ(lattice->arcs->count, 4);
  const MArc* first = (const MArc*)lattice->arcs->index[0];
  EXPECT_EQ(first->n, 2);
  EXPECT_EQ(first->arcs[1], 2);
  EXPECT_EQ(((const MArc*)lattice->entry->index[0])->arcs[0], 0);
  FILE* f = tmpfile();
  showSLattice(f, lattice);
  std::vector<uint8_t> shown = fileBytes(f);
  fclose(f);
  EXPECT_EQ(std::string(shown.begin(), shown.end()),
            "===== Arc Set =====\n"
            "[    0]          3          1   0.000000 ->       1      2\n"
            "[    1]          1          3  -0.500000 ->       3\n"
            "[    2]          2          4  -0.500000 ->       3\n"
            "[    3]          3          2   0.000000 -> \n"
            "===== Init linkArc Set =====\n"
            "[    0]          0          0   0.000000 ->       0\n");
  freeSLattice(lattice);
}

TEST_F(SimdImage, HostileOlderNetworksAreRefused) {
  Bytes good = olderNetBytes(3, 0);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases = {{"successor out of range", olderNetBytes(4, 0)},
                             {"negative successor", olderNetBytes(-1, 0)},
                             {"more successors than the record holds", olderNetBytes(3, 1)},
                             {"negative successor count", olderNetBytes(3, -1)}};
  for (size_t cut = 0; cut < good.data.size(); cut += 4) {
    Bytes shortened = good;
    shortened.data.resize(cut);
    cases.push_back({"truncated", shortened});
  }
  for (const Case& c : cases) {
    SLattice* lattice;
    EXPECT_EQ(readOlder(c.bytes, &lattice), -1) << c.what << " " << c.bytes.data.size();
    freeSLattice(lattice);
  }
  EXPECT_TRUE(reported(-11, "readSLattice: Fail to read header"));
  EXPECT_TRUE(reported(-11, "readSimdFSMLattice: Fail to read header"));
}

TEST_F(SimdImage, RecordSizesAreWhatTheReaderTakes) {
  // Each state as the reader took it from the image's size table; state 2 is folded.
  NLattice* lattice;
  ASSERT_EQ(readNet(netBytes(kArcs, kStates, 0), &lattice), 0);
  for (int s = 0; s < getNStateNum(lattice); s++) {
    int64_t held = getSimdRecordSize(lattice->states, lattice->stateBytes, s);
    EXPECT_EQ(sizeMEXState(getNState(lattice, s), kStates[(size_t)s].folded ? STATE_FOLDED : 0), held) << s;
    if (!kStates[(size_t)s].folded) EXPECT_EQ(sizeMEState(getNState(lattice, s)), held) << s;
  }
  freeNLattice(lattice);

  SLattice* older;
  ASSERT_EQ(readOlder(olderNetBytes(3, 0), &older), 0);
  for (int i = 0; i + 1 < older->arcs->count; i++) {
    const MArc* arc = (const MArc*)older->arcs->index[i];
    EXPECT_EQ(sizeMArc(arc), older->arcs->index[i + 1] - older->arcs->index[i]) << i;
  }
  freeSLattice(older);
}

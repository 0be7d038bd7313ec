// The classic token search: a tiny network decoded from a tiny model on synthetic frames,
// beams and pruning, MAX_THEORY, score reuse across frames, sub-network seeding and the
// final-token and final-instance lists.
#include <gtest/gtest.h>

#include <cmath>

#include "SanitizedBuild.h"
#include "search/AConfig.h"
#include "ErrorLog.h"
#include "base/LogAdd.h"
#include "base/SysIo.h"
#include "TinyRecogniser.h"
#include "classic/TokenSearch.h"
#include "model/calcBjOtExt.h"

namespace {

// The phone instance hanging on an arc, read by value (arcs are only 4-byte aligned).
const PInst* instanceOf(const Lattice* net, int arc) { return (const PInst*)(void*)getLArc(net, arc)->tag.p; }

struct Search : ErrorLog {
  AModel* model = nullptr;
  Lattice* net = nullptr;
  SymbolHashSet* symbols = nullptr;
  AConfig* config = nullptr;
  TokenSearch* search = nullptr;

  void SetUp() override {
    ErrorLog::SetUp();
    std::string path = tempPath("tiny.bin");
    ModelWriter().write(tiny::model()).write(path);
    model = createAModel();
    FILE* f = ufopen(path.c_str(), "rb");
    ASSERT_EQ(readAModel(f, model, 1), 0);
    ufclose(f);
    model->hmms->baseId = 1;
    net = tiny::network();
    symbols = tiny::symbols();
    config = createAConfig();
    search = createTokenSearchExt(model, net, config, nullptr);
    ASSERT_NE(search, nullptr);
    search->symbols = symbols;
  }
  void TearDown() override {
    freeTokenSearch(search);
    freeAConfig(config);
    freeSymbolHashSet(symbols);
    freeLattice(net);
    freeAModel(model);
    setCalcGMMProc(floatCalcGMM);
    ErrorLog::TearDown();
  }

  int decode(const std::vector<float>& x) {
    initTokenSearch(search);
    int T = (int)x.size() / 2;
    for (int t = 0; t < T; t++) processFrame(search, t, &x[(size_t)t * 2]);
    return T;
  }
  // The words of the best final token's align chain, in time order.
  std::string bestWords(int T) {
    TokenAutoSet* finals = getFinalTokenList(search, T);
    std::string words;
    if (finals && finals->count > 0) {
      std::vector<std::string> reversed;
      for (const Align* a = ((const Token*)finals->items[0])->align.ref; a; a = a->prev.ref) {
        const Symbol* s = (const Symbol*)getHashData(symbols, (uint32_t)getLArc(net, a->label)->outSym);
        reversed.push_back(getSymbolName(s));
      }
      for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) words += *it + " ";
    }
    freeTokenAutoSet(finals);
    return words;
  }
};

TEST_F(Search, DecodesTheSpokenWord) {
  int T = decode(tiny::frames("sAs", 10));
  EXPECT_EQ(bestWords(T), "<s> A </s> ");
  T = decode(tiny::frames("sBs", 12));
  EXPECT_EQ(bestWords(T), "<s> B </s> ");
}

TEST_F(Search, EpsilonCyclesOfANetworkMadeInMemoryEnd) {
  // Two zero-weight epsilon loops on a state double the paths at every step around them; the
  // reader refuses such networks, but one made in memory reaches the search unchecked.
  for (int state : {0, 2}) {
    joinLState(net, state, state, 0, 0, 0.0f);
    joinLState(net, state, state, 0, 0, 0.0f);
  }
  int T = decode(tiny::frames("sAs", kSanitizedBuild ? 2 : 10));
  EXPECT_EQ(bestWords(T), "<s> A </s> ");
}

TEST_F(Search, BestPathScoreMatchesAHandViterbi) {
  std::vector<float> x = tiny::frames("sAs", 6);
  int T = decode(x);
  TokenAutoSet* finals = getFinalTokenList(search, T);
  ASSERT_GT(finals->count, 0);
  const Token* best = (const Token*)finals->items[0];
  // Every segmentation of 18 frames into the chain sil(2 states) A(2) sil(2): the best sum of
  // log transitions, log 0.5 for the A arc and exact Gaussian log-likelihoods.
  auto ll = [&](int unit, int t) {
    double cx = unit == 1 ? 3 : 0, dx = x[2 * t] - cx, dy = x[2 * t + 1];
    return -std::log(2 * M_PI) - 0.5 * (dx * dx + dy * dy);
  };
  const int units[6] = {0, 0, 1, 1, 0, 0};
  // Viterbi over the six states; entering a state costs 0, staying log 0.5, leaving state 2
  // of an HMM log 0.5 (exit), and the A arc log 0.5.
  std::vector<double> score(6, -1e30);
  const double half = std::log(0.5);
  score[0] = ll(units[0], 0);
  for (int t = 1; t < T; t++) {
    std::vector<double> next(6, -1e30);
    for (int s = 0; s < 6; s++) {
      double stay = score[s] + half;
      double enter = -1e30;
      if (s > 0) {
        enter = score[s - 1] + (s % 2 == 0 ? half : 0.0);  // across an HMM boundary: exit
        if (s == 2) enter += half;                           // the A arc
      }
      next[s] = std::max(stay, enter) + ll(units[s], t);
    }
    score = next;
  }
  double expected = score[5] + half;  // exit of the last HMM
  EXPECT_NEAR(best->score, expected, 1e-2 * std::abs(expected));
  EXPECT_NEAR(best->score, expected, 0.05);
  freeTokenAutoSet(finals);
}

TEST_F(Search, PrecomputedScoringDecodesAlike) {
  setAConfigValue(config, ACONFIG_ENABLE_PRECALC, 1);
  int T = decode(tiny::frames("sBs", 8));
  EXPECT_EQ(bestWords(T), "<s> B </s> ");
}

TEST_F(Search, NarrowBeamsPruneInstancesThatRestartFromNullTokens) {
  config->genBeam = 5.0f;
  int T = decode(tiny::frames("sAs", 10));
  EXPECT_EQ(bestWords(T), "<s> A </s> ");
  // Only the path through A survives; B's instance was deactivated and left the list.
  const PInst* b = instanceOf(net, 2);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->active, 0);
  for (int32_t i = 0; i < search->theories->count; i++) EXPECT_NE(search->theories->list[i], b);
}

TEST_F(Search, MaxTheoryKeepsTheBestInstances) {
  config->maxTheory = 1;
  std::vector<float> x = tiny::frames("sAs", 10);
  initTokenSearch(search);
  for (int t = 0; t < 15; t++) {
    processFrame(search, t, &x[(size_t)t * 2]);
    int active = 0;
    for (int32_t i = 0; i < search->theories->count; i++) active += search->theories->list[i]->active;
    EXPECT_EQ(active, search->theories->count);
  }
  EXPECT_EQ(getBestPInst(search), search->theories->list[0]);
}

TEST_F(Search, TraceBitsPrintTheFrame) {
  config->trace = 1 | 2 | 4 | 8;
  config->maxTheory = 1;
  std::vector<float> x = tiny::frames("sA", 8);
  testing::internal::CaptureStdout();
  initTokenSearch(search);
  for (int t = 0; t < 16; t++) processFrame(search, t, &x[(size_t)t * 2]);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[  0]-----------------------\n** arc 0\n"), std::string::npos);
  EXPECT_NE(out.find("    0          1"), std::string::npos);
  EXPECT_NE(out.find("max theory:[time="), std::string::npos);
  EXPECT_NE(out.find("===================="), std::string::npos);
}

TEST_F(Search, SkippedDecimationReusesEvenFrameScores) {
  config->enableSDS = 1;
  std::vector<float> x = tiny::frames("ss", 5);
  initTokenSearch(search);
  GMM* sil = model->gmms->handles[0].gmm;
  processFrame(search, 0, &x[0]);
  processFrame(search, 1, &x[2]);
  processFrame(search, 2, &x[4]);
  processFrame(search, 3, &x[6]);
  processFrame(search, 4, &x[8]);
  float atFour = sil->score;
  ASSERT_EQ(sil->cached, 1u);  // kept after the even frame
  processFrame(search, 5, &x[10]);
  EXPECT_EQ(sil->score, atFour);  // frame 5 read frame 4's score
  EXPECT_EQ(sil->cached, 0u);
  processFrame(search, 6, &x[12]);
  EXPECT_NE(sil->score, atFour);
}

TEST_F(Search, EmptyListsLeaveTheBestAtLogZero) {
  Lattice* empty = createLattice();
  search->net = empty;
  initTokenSearch(search);
  float x[2] = {0, 0};
  processFrame(search, 0, x);
  EXPECT_EQ(search->best, LZERO);
  EXPECT_EQ(getBestPInst(search), nullptr);
  TokenAutoSet* finals = getFinalTokenList(search, 1);
  EXPECT_EQ(finals->count, 0);
  freeTokenAutoSet(finals);
  search->net = net;
  freeLattice(empty);
}

TEST_F(Search, SubNetworksSeedOnlyTheActiveOnes) {
  Lattice* grammar = createLattice();
  for (int s = 0; s < 3; s++) createLState(grammar, s);
  int r3 = getSymbol(symbols, "rule{3}"), r5 = getSymbol(symbols, "rule{5}");
  joinLState(grammar, 0, 1, tiny::HMM_A, r3, 0.0f);
  joinLState(grammar, 0, 2, tiny::HMM_B, r5, 0.0f);
  checkEntryState(grammar);
  int five = 5;
  activateSubNets(grammar, 1, &five);
  search->net = grammar;
  initTokenSearch(search);
  EXPECT_EQ(instanceOf(grammar, 0), nullptr);
  ASSERT_NE(instanceOf(grammar, 1), nullptr);
  EXPECT_EQ(search->theories->count, 1);
  search->net = net;
  initTokenSearch(search);
  freeLattice(grammar);
}

TEST_F(Search, TokenPassingTiesAndThresholds) {
  // 0 -A-> 1 -eps(-1)-> 2 -B-> 3, and 1 -sil-> 4.
  Lattice* chain = createLattice();
  for (int s = 0; s < 5; s++) createLState(chain, s);
  joinLState(chain, 0, 1, tiny::HMM_A, 0, 0.0f);
  joinLState(chain, 1, 2, 0, 0, -1.0f);
  joinLState(chain, 2, 3, tiny::HMM_B, 0, 0.0f);
  joinLState(chain, 1, 4, tiny::SIL, 0, -0.5f);
  checkEntryState(chain);
  search->net = chain;
  initTokenSearch(search);
  Token first{0, -4.0f, {nullptr}, {1, 0, 0}}, second{0, -4.0f, {nullptr}, {2, 0, 0}};
  // The epsilon arc's copy scores -5, equal to the threshold: not followed.
  propagateToken(search, 0, &first, 0, -5.0f);
  EXPECT_EQ(instanceOf(chain, 2), nullptr);
  ASSERT_NE(instanceOf(chain, 3), nullptr);
  EXPECT_FLOAT_EQ(instanceOf(chain, 3)->tokens[0].score, -4.5f);
  EXPECT_EQ(instanceOf(chain, 3)->tokens[0].id, 3);
  // An equal score does not replace the entry token: the first one stays.
  propagateToken(search, 0, &second, 0, -5.0f);
  EXPECT_FLOAT_EQ(instanceOf(chain, 3)->tokens[0].partial[0], 0.5f);
  propagateToken(search, 0, &second, 0, -5.5f);
  ASSERT_NE(instanceOf(chain, 2), nullptr);
  EXPECT_FLOAT_EQ(instanceOf(chain, 2)->tokens[0].score, -5.0f);
  search->net = net;
  initTokenSearch(search);
  freeLattice(chain);
}

TEST_F(Search, FinalInstancesAreThoseEndingAPath) {
  decode(tiny::frames("sAs", 10));
  TheoryList* finals = getFinalTheoryList(search);
  ASSERT_GT(finals->count, 0);
  for (int32_t i = 0; i < finals->count; i++) EXPECT_EQ(finals->list[i]->arc, 3);
}

TEST_F(Search, BackOffAndMultiConditionSwitches) {
  ASSERT_EQ(enableGMMBackOff(search, 2, 1.0f), 0);
  EXPECT_EQ(config->gmmBackOff, 1);
  int T = decode(tiny::frames("sAs", 10));
  EXPECT_EQ(bestWords(T), "<s> A </s> ");
  // The back-off holds the mixture hooks, so multi-condition decoding cannot take them.
  EXPECT_EQ(activateMultiCondDecoding(search, 1, 1, 5), -1);
  EXPECT_EQ(config->multiCond, 1);
  disableGMMBackOff(search);
  ASSERT_EQ(activateMultiCondDecoding(search, 1, 1, 5), 0);
  EXPECT_EQ(getCalcGMMProc(), multiCondCalcGMM);
  T = decode(tiny::frames("sBs", 10));
  EXPECT_EQ(bestWords(T), "<s> B </s> ");
  deactivateMultiCondDecoding(search);
  EXPECT_EQ(getCalcGMMProc(), floatCalcGMM);
}

}  // namespace

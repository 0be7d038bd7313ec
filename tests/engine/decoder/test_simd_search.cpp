// The SIMD token search and its results on a tiny two-word loop: decoding hand-made scores
// and real frames to the expected word string, beams, final tokens and forced output.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Bytes.h"
#include "base/LogAdd.h"
#include "simd/SimdARec.h"
#include "SimdFixture.h"
#include "simd/SimdResult.h"

using SimdSearch = SimdFixture;


TEST_F(SimdSearch, HandMadeScoresDecodeToTheWordString) {
  build();
  SARec* rec = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
  ASSERT_NE(rec, nullptr);
  struct Case {
    const char* words;
    const char* text;
  };
  for (const Case& c : {Case{"AB", " # AA # BB\n"}, Case{"BAB", " # BB # AA # BB\n"}, Case{"A", " # AA\n"}}) {
    resetSVorel(rec);
    feedWords(rec, c.words, 10);
    int frames = 10 * (int)strlen(c.words);
    char* text = getWBAdjustedResultSVorel(rec, frames, 1, 2);
    ASSERT_NE(text, nullptr) << c.words;
    EXPECT_STREQ(text, c.text);
    EXPECT_STREQ(getWBAdjustedResultSVorel(rec, frames, 1, 0), (std::string(c.text) + ".\n").c_str());
  }
  freeSVorel(rec);
}

TEST_F(SimdSearch, TimedTextGivesEachWordItsSpan) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  char* text = getWBAdjustedResultSVorel(rec, 20, 1, 1);
  ASSERT_NE(text, nullptr);
  // Words carry their own span, the boundary before each word is empty.
  EXPECT_NE(strstr(text, "    0     0          #"), nullptr) << text;
  EXPECT_NE(strstr(text, "    0    10         AA"), nullptr) << text;
  EXPECT_NE(strstr(text, "   10    21         BB"), nullptr) << text;
  freeSVorel(rec);
}

// Two instances a step (AVX2) and one a step give the same scores and results.
TEST_F(SimdSearch, BothEvaluationRoadsDecodeAlike) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  std::string texts[2];
  float scores[2];
  for (bool one : {false, true}) {
    gOneStep = one;
    resetSVorel(rec);
    feedWords(rec, "ABBABAAB", 7);
    TokenAutoSet* finals = getFinalSTokenList(rec->search, 56);
    ASSERT_TRUE(finals && finals->count > 0);
    scores[one] = ((const Token*)finals->items[0])->score;
    freeTokenAutoSet(finals);
    texts[one] = getWBAdjustedResultSVorel(rec, 56, 1, 1);
  }
  gOneStep = false;
  EXPECT_NEAR(scores[0], scores[1], 1e-4f);
  EXPECT_EQ(texts[0], texts[1]);
  freeSVorel(rec);
}

TEST_F(SimdSearch, FramesThroughTheMixturesDecodeToo) {
  build();
  SARec* rec = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
  ASSERT_NE(rec, nullptr);
  std::vector<float> plus(53, 1.0f), minus(53, -1.0f);
  resetSVorel(rec);
  for (int t = 0; t < 24; t++) stepSARecFrameExt(rec, t, 53, t < 12 ? minus.data() : plus.data());
  ASSERT_NE(getWBAdjustedResultSVorel(rec, 24, 1, 2), nullptr);
  EXPECT_STREQ(getWBAdjustedResultSVorel(rec, 24, 1, 2), " # BB # AA\n");
  freeSVorel(rec);
}

TEST_F(SimdSearch, NoFinalTokenGivesNullUnlessOutputIsForced) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  // Two frames cannot carry a token through a three-state model.
  feedWords(rec, "A", 2);
  EXPECT_EQ(getWBAdjustedResultSVorel(rec, 2, 1, 2), nullptr);

  // Two words, then two frames that nothing can score: no token is left at the end.
  resetSVorel(rec);
  feedWords(rec, "AB", 10);
  for (int t = 20; t < 22; t++) {
    rec->search->cache->scores[0] = rec->search->cache->scores[1] = LZERO;
    advanceSFrame(rec->search, t);
  }
  TokenAutoSet* finals = getFinalSTokenList(rec->search, 22);
  EXPECT_EQ(finals->count, 0);
  freeTokenAutoSet(finals);
  EXPECT_EQ(getWBAdjustedResultSVorel(rec, 22, 1, 2), nullptr);
  // Forced output goes back to frame 20, where the last boundary was crossed; a boundary takes
  // the span of the word it ends, the word shrinks to the boundary's end.
  ASSERT_EQ(setSVorelConfig(rec, "SPARAM_FORCED_OUTPUT", "3"), 0);
  char* text = getWBAdjustedResultSVorel(rec, 22, 1, 2);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(strncmp(text, "    0    10          #       0.00\n   10    10         AA", 56), 0) << text;
  EXPECT_NE(strstr(text, "         BB"), nullptr) << text;
  freeSVorel(rec);
}

TEST_F(SimdSearch, MissingBoundarySymbolIsReported) {
  build("AA\nBB\n");
  // Symbols that name every word the network puts out, the boundary (id 4) by another name
  // than "#".
  std::string words = tempPath("nohash.txt"), image = tempPath("nohash.sym.bin");
  std::ofstream(words) << "#phi\n";
  Bytes().i32(3).i32(1).i32(3).name("BB").i32(2).i32(1).name("#phi").i32(4).name("|").i32(1).i32(2).name("AA").write(image);
  SARec* rec = createSVorel(sam.c_str(), sfsm.c_str(), image.c_str());
  ASSERT_NE(rec, nullptr);
  resetSVorel(rec);
  feedWords(rec, "A", 10);
  EXPECT_EQ(getWBAdjustedResultSVorel(rec, 10, 1, 2), nullptr);
  EXPECT_TRUE(reported(-21, "getSARecWBAdjustedResultString: the symbols have no word boundary \"#\""));
  freeSVorel(rec);
}

TEST_F(SimdSearch, EntryWeightsAreNotAddedAndAnEmptyFrameChangesNothing) {
  // Entry -> epsilon arc of weight -5 -> model arc of weight -2.
  build("AA\nBB\n",
        "arc -5 0 0 1\n"
        "arc -2 1 AA 2\n"
        "state - 0\n"
        "state - 1\n"
        "state 0\n"
        "entry 0\n");
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  STokenSearch* s = rec->search;
  ASSERT_EQ(s->theories->count, 1);
  EXPECT_EQ(s->theories->items[0]->token.scores[0], -2.0f);
  EXPECT_EQ(s->theories->items[0]->token.arcs[0], 1);
  // Prune everything away, then a frame over the empty list.
  s->cache->scores[0] = LZERO;
  s->cache->scores[1] = LZERO;
  setSVorelConfig(rec, "SPARAM_GENBEAM", "0");
  for (int t = 0; t < 3; t++) advanceSFrame(s, t);
  EXPECT_EQ(s->theories->count, 1);  // equal to the best: kept
  freeSVorel(rec);
}

TEST_F(SimdSearch, ExpandModeTwoPassesOnlyTheBestExitBeyondAnEpsilonArc) {
  build();
  SARec* rec = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
  ASSERT_NE(rec, nullptr);
  for (int mode : {1, 2}) {
    rec->config->expandMode = mode;
    resetSVorel(rec);
    feedWords(rec, "AB", 10);
    EXPECT_STREQ(getWBAdjustedResultSVorel(rec, 20, 1, 2), " # AA # BB\n") << mode;
  }
  // Both word ends reach the boundary arc in the same frame: one align record at it.
  rec->config->expandMode = 2;
  resetSVorel(rec);
  int before = rec->search->aligns->used;
  for (int t = 0; t < 6; t++) {
    rec->search->cache->scores[0] = 0;
    rec->search->cache->scores[1] = 0;
    advanceSFrame(rec->search, t);
  }
  int records = rec->search->aligns->used - before;
  rec->config->expandMode = 1;
  resetSVorel(rec);
  for (int t = 0; t < 6; t++) {
    rec->search->cache->scores[0] = 0;
    rec->search->cache->scores[1] = 0;
    advanceSFrame(rec->search, t);
  }
  EXPECT_LT(records, rec->search->aligns->used);
  // However long the utterance, each arc has one instance record, the boundary arc's slot too.
  for (int mode : {1, 2}) {
    rec->config->expandMode = mode;
    resetSVorel(rec);
    feedWords(rec, "ABBABAABBBABAB", 20);
    const MemBlock* pool = rec->search->instances;
    EXPECT_LE((pool->blocksInUse - 1) * pool->perBlock + pool->used, getNArcNum(rec->lattice)) << mode;
  }
  freeSVorel(rec);
}

// LM_WEIGHT and INS_PENALTY change the arc weights in place after searches were made over the
// network: the master, made before, and a child, made after, both decode with the new weights.
TEST_F(SimdSearch, WeightsSetAfterTheSearchWasMadeCountInBothExpandModes) {
  // AA, then BB (which outputs "#") as the only arc after it, weighing -3.
  build("AA\nBB\n",
        "arc 0 1 AA 1\n"
        "arc -3 2 # 2\n"
        "state - 0\n"
        "state - 1\n"
        "state 0\n"
        "entry 0\n");
  SARec* master = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
  ASSERT_NE(master, nullptr);
  auto best = [](SARec* rec, int mode) {
    rec->config->expandMode = mode;
    resetSVorel(rec);
    feedWords(rec, "AB", 6);
    TokenAutoSet* finals = getFinalSTokenList(rec->search, 12);
    float score = finals && finals->count ? ((const Token*)finals->items[0])->score : 0.0f;
    freeTokenAutoSet(finals);
    return score;
  };
  float before[3] = {0, best(master, 1), best(master, 2)};
  EXPECT_EQ(before[1], before[2]);
  ASSERT_EQ(setSVorelConfig(master, "SPARAM_LM_WEIGHT", "2"), 0);        // BB's arc: -6
  ASSERT_EQ(setSVorelConfig(master, "SPARAM_INS_PENALTY", "-1.5"), 0);  // and -7.5
  SARec* child = createChildSVorel(master);
  ASSERT_NE(child, nullptr);
  for (SARec* rec : {child, master})
    for (int mode : {1, 2}) EXPECT_NEAR(best(rec, mode) - before[mode], -4.5f, 1e-4) << mode;
  freeChildSVorel(child);
  freeSVorel(master);
}

TEST_F(SimdSearch, TokensFanningOutIntoOneStateEnterItsArcsInTheOrderTheyCome) {
  // P, Q and R start at the entry; their exits reach state 3 (model arcs A and B only) by
  // three epsilon routes: P's through state 5, which also holds model arc X after its epsilon
  // arc, then Q's and R's directly, R's with the best weight. Arcs: 0 P, 1 Q, 8 R, 2 and 6 P's
  // route, 3 Q's, 9 R's, 4 A, 5 B, 7 X.
  build("AA\nBB\n",
        "arc 0 1 0 1\n"
        "arc 0 2 0 2\n"
        "arc -2 0 0 5\n"
        "arc -0.5 0 0 3\n"
        "arc -0.5 1 AA 4\n"
        "arc -0.25 2 BB 4\n"
        "arc 0 0 0 3\n"
        "arc -1 2 0 4\n"
        "arc 0 1 0 6\n"
        "arc -0.25 0 0 3\n"
        "state - 0 1 8\n"
        "state - 2\n"
        "state - 3\n"
        "state - 4 5\n"
        "state 0\n"
        "state - 6 7\n"
        "state - 9\n"
        "entry 0\n");
  SARec* rec = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
  ASSERT_NE(rec, nullptr);
  for (int mode : {1, 2}) {
    rec->config->expandMode = mode;
    resetSVorel(rec);
    STokenSearch* s = rec->search;
    int t = 0;
    for (; t < 10 && !s->hooks->slots[4]; t++) {
      s->cache->scores[0] = s->cache->scores[1] = -1.0f;
      advanceSFrame(s, t);
    }
    ASSERT_LT(t, 10) << mode;
    // A and B are made when P's token reaches them, before X on P's route; of all tokens that
    // reach them, R's is the best.
    std::vector<int> arcs;
    for (int i = 0; i < s->theories->count; i++) arcs.push_back(s->theories->items[i]->arc);
    EXPECT_EQ(arcs, (std::vector<int>{0, 1, 8, 4, 5, 7})) << mode;
    float p = s->hooks->slots[0]->token.exit.score, q = s->hooks->slots[1]->token.exit.score,
          r = s->hooks->slots[8]->token.exit.score;
    struct {
      int arc;
      float score;
    } lanes[] = {{4, std::max({p - 2.5f, q - 1.0f, r - 0.75f})},
                 {5, std::max({p - 2.25f, q - 0.75f, r - 0.5f})},
                 {7, p - 3.0f}};
    for (auto& lane : lanes) {
      const SToken& token = s->hooks->slots[lane.arc]->token;
      EXPECT_FLOAT_EQ(token.scores[0], lane.score) << mode << " arc " << lane.arc;
      EXPECT_EQ(token.arcs[0], lane.arc) << mode;
    }
    EXPECT_GT(r - 0.75f, q - 1.0f) << mode;  // the later of the two tokens that meet wins
  }
  freeSVorel(rec);
}

TEST_F(SimdSearch, AlignRecordNBestFallsBackToTheFinalTokens) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  // No record at the last frame is a sentence end, so the final tokens' chains are listed:
  // the records of both words and boundaries, the last ones made when the tokens were
  // carried to the end.
  EXPECT_STREQ(getResultSVorelBT(rec, 20, 1, 2), "AA\n#\nBB\n#\n.\n");
  EXPECT_STREQ(getResultSVorelBT(rec, 20, 1, 0), "AA # BB # \n");
  AResultSet* set = getSARecAResultSet(rec, 20, 0, 1);
  ASSERT_NE(set, nullptr);
  ASSERT_GE(set->count, 1);
  EXPECT_EQ(strncmp(((AResult*)set->items[0])->text, "    0    10         AA", 22), 0);
  freeAResultSet(set);
  freeSVorel(rec);
}

TEST_F(SimdSearch, PartialResultNamesTheBestInstanceThatCanEndTheNetwork) {
  build("AA\nBB\n",
        "arc 0 1 AA 1\n"
        "arc 0 2 BB 2\n"
        "state - 0\n"
        "state - 1\n"
        "state 0\n"
        "entry 0\n");
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "A", 2);
  EXPECT_EQ(getPartialResultSVorel(rec, 2), nullptr);  // no token has left AA yet
  feedWords(rec, "A", 4, 2);
  feedWords(rec, "B", 4, 6);
  EXPECT_STREQ(getPartialResultSVorel(rec, 10), "AA BB");
  // The same text in a buffer of its own, with the best instance's score and the list's count.
  float score = 0.0f;
  int count = 0;
  const char* text = getSTokenSearchPartialResult(rec->search, rec->symbols, 0, 0, &score, &count);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "AA BB");
  EXPECT_NE(text, rec->buffer);
  EXPECT_EQ(count, rec->search->theories->count);
  EXPECT_LT(score, 0.0f);
  freeSVorel(rec);
}

TEST_F(SimdSearch, NetworksAndSymbolsAreReplacedBetweenUtterances) {
  build();
  SARec* rec = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(unloadFsmSVorel(rec), 0);
  EXPECT_EQ(unloadFsmSVorel(nullptr), -1);
  std::vector<float> plus(53, 1.0f);
  resetSVorel(rec);
  EXPECT_EQ(stepSARecFrameExt(rec, 0, 53, plus.data()), nullptr);
  EXPECT_EQ(getWBAdjustedResultSVorel(rec, 1, 1, 2), nullptr);

  std::string missing = tempPath("missing.sfsm.bin");
  EXPECT_EQ(loadFsmSVorel(rec, missing.c_str(), sym.c_str()), -1);
  EXPECT_TRUE(reported(-1, "loadFsm: Fail to open \"" + missing + "\""));
  EXPECT_EQ(loadFsmSVorel(rec, sfsm.c_str(), missing.c_str()), -1);
  EXPECT_TRUE(reported(-1, "loadFsm: Fail to create SymbolSet: cannot read the symbol image \"" + missing + "\""));
  EXPECT_EQ(rec->lattice, nullptr);

  ASSERT_EQ(loadFsmSVorel(rec, sfsm.c_str(), sym.c_str()), 0);
  resetSVorel(rec);
  feedWords(rec, "BA", 10);
  EXPECT_STREQ(getWBAdjustedResultSVorel(rec, 20, 1, 2), " # BB # AA\n");

  EXPECT_EQ(addSARecSymbolSet(rec, "NULL"), 0);
  EXPECT_EQ(addSARecSymbolSet(rec, missing.c_str()), -1);
  EXPECT_TRUE(reported(-1, "addSARecSymbolSet: Fail to open file"));
  EXPECT_EQ(loadFsmSVorelExt(rec, sfsm.c_str(), sym.c_str(), sym.c_str()), 0);

  ASSERT_NE(loadAMSVorel(rec, sam.c_str()), nullptr);
  resetSVorel(rec);
  feedWords(rec, "AB", 10);
  EXPECT_STREQ(getWBAdjustedResultSVorel(rec, 20, 1, 2), " # AA # BB\n");

  Vorel* child = createChildSVorel(rec);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(unloadFsmSVorel(child), -1);  // the network is its master's
  freeChildSVorel(child);
  freeSVorel(rec);
}

TEST_F(SimdSearch, ToolImagesComeBackByteForByteAndBadDescriptionsAreRefused) {
  build();
  for (const std::string& path : {sam, sfsm}) {
    FILE* in = fopen(path.c_str(), "rb");
    FILE* out = tmpfile();
    if (path == sam) {
      SAModel* model = createSAModel();
      ASSERT_EQ(readSAModel(in, model, 1), 0);
      ASSERT_EQ(saveSAModel(out, model), 0);
      freeSAModel(model);
    } else {
      NLattice* lattice = createNLattice();
      ASSERT_EQ(readNLattice(in, lattice, 1), 0);
      ASSERT_EQ(saveNLattice(out, lattice), 0);
      freeNLattice(lattice);
    }
    fclose(in);
    std::vector<uint8_t> saved((size_t)ftell(out));
    rewind(out);
    ASSERT_EQ(fread(saved.data(), 1, saved.size(), out), saved.size());
    fclose(out);
    EXPECT_EQ(saved, readWholeFile(path)) << path;
  }
  std::string text = tempPath("bad.txt"), image = tempPath("bad.bin");
  for (const char* bad : {"pdf 1 2 3\n", "gmm\npdf 1 2\n", "hmm 1 2 3\n", "wobble\n"}) {
    std::ofstream(text) << bad;
    EXPECT_EQ(run(std::string(DEC_SIMDIMAGE) + " sam " + text + " " + image + " 2> /dev/null"), 1) << bad;
  }
  for (const char* bad : {"arc 0 1 NOSUCH 1\n", "arc 0 1\n", "state\n", "entry\n"}) {
    std::ofstream(text) << bad;
    EXPECT_EQ(run(std::string(DEC_SIMDIMAGE) + " sfsm " + text + " " + image + " " + sym + " 2> /dev/null"), 1)
        << bad;
  }
  EXPECT_EQ(run(std::string(DEC_SIMDIMAGE) + " 2> /dev/null"), 2);
}

TEST_F(SimdSearch, ChildrenTakeTheConfiguredBufferSizeAndTextsStayInside) {
  build();
  SARec* rec = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
  ASSERT_NE(rec, nullptr);
  std::string cfg = tempPath("small.cfg");
  std::ofstream(cfg) << "RBUFFER_SIZE = 8\n";
  ASSERT_EQ(readSVorelConfig(rec, cfg.c_str()), 0);
  SARec* child = createChildSVorel(rec);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->bufferSize, 8);
  EXPECT_EQ(rec->bufferSize, 819200);
  resetSVorel(child);
  feedWords(child, "AB", 10);
  // " # AA # BB\n" cut to the 7 bytes that fit with the terminating NUL.
  EXPECT_STREQ(getWBAdjustedResultSVorel(child, 20, 1, 2), " # AA #");
  freeChildSVorel(child);
  // The master decodes on after its child is gone.
  resetSVorel(rec);
  feedWords(rec, "AB", 10);
  EXPECT_STREQ(getWBAdjustedResultSVorel(rec, 20, 1, 2), " # AA # BB\n");
  freeSVorel(rec);
}

TEST_F(SimdSearch, TraceBitsOfTheLastSearchAreProcessWide) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  rec->config->trace = 2;
  testing::internal::CaptureStdout();
  feedWords(rec, "A", 3);
  fflush(stdout);
  std::string lines = testing::internal::GetCapturedStdout();
  EXPECT_EQ(gTrace.load(), 2);
  // One line per frame: the frame and the instance count.
  EXPECT_EQ(lines.compare(0, 5, "    0"), 0) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
  rec->config->trace = 0;
  testing::internal::CaptureStdout();
  feedWords(rec, "A", 1);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(gTrace.load(), 0);
  freeSVorel(rec);
}

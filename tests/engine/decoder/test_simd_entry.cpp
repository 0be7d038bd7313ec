// The recogniser-level and older names of the SIMD recogniser's entry points: each reaches the
// behaviour of the interface function it stands for, over the tiny two-word loop.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "results/AResult.h"
#include "base/FileIO.h"
#include "simd/SimdARec.h"
#include "SimdFixture.h"
#include "simd/SimdResult.h"
#include "base/SysIo.h"
#include "classic/TokenResult.h"
#include "simd/SimdTokenResult.h"

using SimdEntry = SimdFixture;

namespace {

// Frames of +1 in every dimension (AA's mixture) or -1 (BB's), 12 per word.
std::vector<float> wordFrames(const std::string& words) {
  std::vector<float> x;
  for (char w : words) x.insert(x.end(), (size_t)12 * SIMD_DIM, w == 'A' ? 1.0f : -1.0f);
  return x;
}

std::string textOf(const char* text) { return text ? text : "(null)"; }

std::vector<std::string> textsOf(AResultSet* set) {
  std::vector<std::string> texts;
  for (int i = 0; set && i < set->count; i++) texts.push_back(((const AResult*)set->items[i])->text);
  freeAResultSet(set);
  return texts;
}

std::string fileText(FILE* file) {
  std::string text((size_t)ftell(file), '\0');
  rewind(file);
  if (!text.empty()) EXPECT_EQ(fread(&text[0], 1, text.size(), file), text.size());
  return text;
}

// Every arc weight of a recogniser's network, in index order.
std::vector<float> arcWeights(const SARec* rec) {
  std::vector<float> weights;
  for (int a = 0; a < getNArcNum(rec->lattice); a++) weights.push_back(getNArc(rec->lattice, a)->weight);
  return weights;
}

}  // namespace

TEST_F(SimdEntry, RecogniserLevelNamesDecodeAsTheInterfaceNamesDo) {
  build();
  std::vector<float> x = wordFrames("BA");
  const int frames = (int)x.size() / SIMD_DIM;
  // The utterance's texts through the interface names: the word-boundary text, the best text
  // and the N-best list.
  auto interfaceTexts = [&](SARec* rec) {
    resetSVorel(rec);
    for (int t = 0; t < frames; t++) stepFrameSVorelExt(rec, t, SIMD_DIM, &x[(size_t)t * SIMD_DIM]);
    return std::vector<std::string>{textOf(getWBAdjustedResultSVorel(rec, frames, 1, 2)),
                                    textOf(getResultSVorel(rec, frames, 1, 2)),
                                    textOf(getResultSVorelBT(rec, frames, 3, 0))};
  };
  auto levelTexts = [&](SARec* rec) {
    EXPECT_EQ(reallocSARecMemory(rec), 0);
    resetSARec(rec);
    for (int t = 0; t < frames; t++) stepSARecFrameExt(rec, t, SIMD_DIM, &x[(size_t)t * SIMD_DIM]);
    return std::vector<std::string>{textOf(getSARecWBAdjustedResult(rec, frames, 1, 2)),
                                    textOf(getSARecResultString(rec, frames, 1, 2)),
                                    textOf(getSARecResultStringN(rec, frames, 3, 0))};
  };
  SARec* reference = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
  ASSERT_NE(reference, nullptr);
  std::vector<std::string> expected = interfaceTexts(reference);
  ASSERT_EQ(expected[0], " # BB # AA\n");
  EXPECT_EQ(textOf(getSARecResultStringBT(reference, frames, 3, 0)), expected[2]);
  EXPECT_EQ(textOf(getResultVOREL(reference, frames, 1, 2)), expected[1]);

  // Each road: how the recogniser is made from the images and released.
  struct Road {
    const char* name;
    std::function<SARec*(SARec** master)> make;
    std::function<void(SARec* rec, SARec* master)> release;
  };
  const Road roads[] = {
      {"createSARec", [&](SARec**) { return createSARec(sam.c_str(), sfsm.c_str(), sym.c_str()); },
       [](SARec* rec, SARec*) { freeSARec(rec); }},
      {"createSARecExt", [&](SARec**) { return createSARecExt(sam.c_str(), sfsm.c_str(), sym.c_str(), sym.c_str()); },
       [](SARec* rec, SARec*) { freeMasterSARec(rec); }},
      {"createChildSARec",
       [&](SARec** master) {
         *master = createMasterSARec(sam.c_str(), sfsm.c_str(), sym.c_str());
         return createChildSARec(*master);
       },
       [](SARec* rec, SARec* master) {
         freeChildSARec(rec);
         freeMasterSARec(master);
       }},
      {"createChildSARecExt",
       [&](SARec** master) {
         *master = createMasterSARec(sam.c_str(), sfsm.c_str(), sym.c_str());
         return createChildSARecExt(*master, sam.c_str());
       },
       [](SARec* rec, SARec* master) {
         freeChildSARecExt(rec);
         freeMasterSARec(master);
       }},
  };
  for (const Road& road : roads) {
    SARec* master = nullptr;
    SARec* rec = road.make(&master);
    ASSERT_NE(rec, nullptr) << road.name;
    EXPECT_EQ(levelTexts(rec), expected) << road.name;
    road.release(rec, master);
  }

  // The 39-value step of both names, and the file run of both names.
  std::vector<std::string> stepped;
  for (auto step : {stepFrameSVorel, stepSARecFrame}) {
    resetSVorel(reference);
    for (int t = 0; t < frames; t++) step(reference, t, &x[(size_t)t * SIMD_DIM]);
    stepped.push_back(textOf(getResultSVorel(reference, frames, 1, 1)));
  }
  EXPECT_EQ(stepped[0], stepped[1]);
  std::string path = tempPath("utt.htk");
  FILE* f = ufopen(path.c_str(), "wb");
  writeHTKHeader(f, frames, 100000, SIMD_DIM * 4, 9, 0);
  for (int t = 0; t < frames; t++) writeHTKFeature(f, SIMD_DIM, &x[(size_t)t * SIMD_DIM], 0);
  ufclose(f);
  resetSVorel(reference);
  EXPECT_EQ(runVOREL(reference, path.c_str(), SIMD_DIM, 0), frames);
  EXPECT_EQ(textOf(getWBAdjustedResultSVorel(reference, frames, 1, 2)), expected[0]);

  // Unloading and loading the network by the recogniser's own names.
  EXPECT_EQ(unloadSARecFsm(reference), 0);
  EXPECT_EQ(reference->lattice, nullptr);
  EXPECT_EQ(loadSARecFsm(reference, sfsm.c_str(), sym.c_str()), 0);
  EXPECT_EQ(interfaceTexts(reference), expected);
  freeSVorel(reference);
}

TEST_F(SimdEntry, ConfigurationByCodeIsConfigurationByKey) {
  // Weights that the LM weight visibly scales; arc 2 outputs "#", which takes the penalty.
  build("AA\nBB\n",
        "arc -1 1 AA 1\n"
        "arc -2 2 BB 1\n"
        "arc -0.5 0 # 2\n"
        "state - 0 1\n"
        "state - 2\n"
        "state 0 0 1\n"
        "entry 0\n");
  SARec* byKey = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
  SARec* byCode = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
  ASSERT_NE(byKey, nullptr);
  ASSERT_NE(byCode, nullptr);
  struct Case {
    long code;
    const char* key;
    const char* value;
    long readBack;  // getAConfigValue: floats truncated, LM_WEIGHT and INS_PENALTY in whole units
  };
  const Case cases[] = {
      {ACONFIG_GENBEAM, "SPARAM_GENBEAM", "180.7", 180},
      {ACONFIG_PHONEENDBEAM, "SPARAM_PHONEENDBEAM", "150.9", 150},
      {ACONFIG_ENABLE_SDS, "SPARAM_ENABLE_SDS", "1", 1},
      {ACONFIG_ENABLE_LONGUTTR, "SPARAM_ENABLE_LONGUTTR", "1", 1},
      {ACONFIG_ENABLE_LOGMAX, "SPARAM_ENABLE_LOGMAX", "1", 1},
      {ACONFIG_ENABLE_ACTIVE_BEAM, "SPARAM_ENABLE_ACTIVE_BEAM", "3", 3},
      {ACONFIG_ENABLE_PRECALC, "SPARAM_ENABLE_PRECALC", "1", 1},
      {ACONFIG_LM_WEIGHT, "SPARAM_LM_WEIGHT", "1.25", 1},
      {ACONFIG_INS_PENALTY, "SPARAM_INS_PENALTY", "-2.5", -2},
      {ACONFIG_TRACE, "SPARAM_TRACE", "4", 4},
      {ACONFIG_CALC_WHOLE_SGMM, "SPARAM_CALC_WHOLE_SGMM", "12.9", 12},
      {ACONFIG_LATENDBEAM, "SPARAM_LATENDBEAM", "9.5", 9},
      {ACONFIG_LATENDHYPONUM, "SPARAM_LATENDHYPONUM", "30", 30},
      {ACONFIG_LATTIMEDELTA, "SPARAM_LATTIMEDELTA", "2", 2},
      {ACONFIG_EXPAND_MODE, "SPARAM_EXPAND_MODE", "2", 2},
      {ACONFIG_FORCED_OUTPUT, "SPARAM_FORCED_OUTPUT", "3", 3},
      // Back to the process-wide procedures the other tests expect.
      {ACONFIG_ENABLE_LOGMAX, "SPARAM_ENABLE_LOGMAX", "0", 0},
      {ACONFIG_ENABLE_PRECALC, "SPARAM_ENABLE_PRECALC", "0", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(setSARecConfigString(byKey, c.key, c.value), 0) << c.key;
    EXPECT_EQ(setSARecConfig(byCode, c.code, c.value), 0) << c.key;
    EXPECT_EQ(getAConfigValue(byCode->config, c.code), c.readBack) << c.key;
    EXPECT_EQ(memcmp(byKey->config, byCode->config, sizeof(AConfig)), 0) << c.key;
  }
  EXPECT_EQ(byCode->config->lmWeight, 1.2f);
  EXPECT_EQ(byCode->config->insPenalty, -2.5f);
  // The weight as parsed scales every arc, then the penalty goes to the arc that outputs "#".
  EXPECT_EQ(arcWeights(byCode), (std::vector<float>{-1.25f, -2.5f, -3.125f}));
  EXPECT_EQ(arcWeights(byKey), arcWeights(byCode));
  char out[64];
  ASSERT_EQ(getSARecConfigString(byCode, "SPARAM_EXPAND_MODE", out), 0);
  EXPECT_STREQ(out, "2");

  // Codes of values this level does not set, and a child, are refused without a change.
  for (long code : {(long)ACONFIG_MAX_THEORY, (long)ACONFIG_RBUFFER_SIZE, 0x3L}) {
    EXPECT_EQ(setSARecConfig(byCode, code, "7"), -1) << code;
    char text[64];
    snprintf(text, sizeof text, "setSARecConfig: Invalid key 0x%lx", code);
    EXPECT_TRUE(reported(-21, text)) << text;
  }
  SARec* child = createChildSARec(byCode);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(setSARecConfig(child, ACONFIG_GENBEAM, "100"), -1);
  EXPECT_TRUE(reported(-21, "setSARecConfig: A child cannot change the shared configuration"));
  EXPECT_EQ(memcmp(byKey->config, byCode->config, sizeof(AConfig)), 0);
  freeChildSARec(child);
  freeSVorel(byKey);
  freeSVorel(byCode);
}

TEST_F(SimdEntry, NBestExtListsTheFinalTokensThenTheWeakerSentenceEnds) {
  // On the two-word loop no align record ends the utterance, so both lists are the final
  // tokens' chains.
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  feedWords(rec, "AB", 10);
  for (int mode : {0, 1, 2}) {
    std::vector<std::string> plain = textsOf(getSTokenSearchNBest(rec->search, rec->symbols, 20, mode));
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(textsOf(getSTokenSearchNBestExt(rec->search, rec->symbols, 20, mode)), plain) << mode;
    EXPECT_EQ(textsOf(getSTokenSearchNBest2(rec->search, rec->symbols, 20, mode)), plain) << mode;
  }
  freeSVorel(rec);

  // A sentence end after each boundary: the records that reach it in the last frame end the
  // utterance. The final tokens come first; of those records only the one scoring below the
  // best final token (the AA path, which ended earlier) is added. Expand mode 1 takes every
  // word end across the boundary, so both paths reach the sentence end.
  build("AA\nBB\n</s>\n",
        "arc -1 1 AA 1\n"
        "arc -1 2 BB 1\n"
        "arc 0 0 # 2\n"
        "arc 0 0 </s> 3\n"
        "state - 0 1\n"
        "state - 2\n"
        "state - 0 1 3\n"
        "state 0\n"
        "entry 0\n");
  rec = recogniser();
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(setSARecConfig(rec, ACONFIG_EXPAND_MODE, "1"), 0);
  feedWords(rec, "AB", 10);
  AResultSet* ends = getSTokenSearchNBest(rec->search, rec->symbols, 20, 2);
  AResultSet* ext = getSTokenSearchNBestExt(rec->search, rec->symbols, 20, 2);
  ASSERT_NE(ends, nullptr);
  ASSERT_NE(ext, nullptr);
  ASSERT_EQ(ends->count, 2);
  ASSERT_EQ(ext->count, 3);
  const AResult* best = (const AResult*)ends->items[0];
  const AResult* weaker = (const AResult*)ends->items[1];
  EXPECT_STREQ(best->text, "AA\n#\nBB\n#\n</s>\n");
  EXPECT_STREQ(weaker->text, "AA\n#\nBB\n#\nAA\n#\n</s>\n");
  EXPECT_STREQ(((const AResult*)ext->items[0])->text, best->text);
  EXPECT_EQ(((const AResult*)ext->items[0])->score, best->score);
  for (int i : {1, 2}) {
    EXPECT_STREQ(((const AResult*)ext->items[i])->text, weaker->text) << i;
    EXPECT_EQ(((const AResult*)ext->items[i])->score, weaker->score) << i;
  }
  freeAResultSet(ends);
  freeAResultSet(ext);
  freeSVorel(rec);
}

TEST_F(SimdEntry, DebugPrintsFollowTheAlignHandles) {
  build();
  SARec* rec = recogniser();
  ASSERT_NE(rec, nullptr);
  // A chain made by hand: AA over frames 0-9, then the boundary "#" (arc 2) at frame 10; an
  // instance on BB's arc (1) holds the exit token that follows it.
  AlignList* pool = rec->search->aligns;
  initAlignList(pool);
  uint32_t first, second;
  Align* aa = createAlignLP32(pool, &first);
  Align* boundary = createAlignLP32(pool, &second);
  ASSERT_NE(aa, nullptr);
  ASSERT_NE(boundary, nullptr);
  *aa = Align{9, 0, -7.5f, {}, {0, 0, 0}};
  aa->prev.handle = 0;
  *boundary = Align{9, 2, -7.5f, {}, {0, 0, 0}};
  boundary->prev.handle = first;
  SPInst inst{};
  inst.token.exit.score = -15.0f;
  inst.token.exit.align.handle = second;
  inst.arc = 1;

  // The same chain linked by address, held by a classic instance of one emitting state.
  Align aaByAddress = *aa, boundaryByAddress = *boundary;
  aaByAddress.prev.ref = nullptr;
  boundaryByAddress.prev.ref = &aaByAddress;
  HMM hmm{};
  hmm.S = 1;
  Token tokens[3] = {};
  tokens[2].score = -15.0f;
  tokens[2].align.ref = &boundaryByAddress;
  PInst classic{1, 1, &hmm, tokens, 0.0f};

  const std::function<void(FILE*)> prints[] = {
      [&](FILE* f) { backtrackingSPInst(&inst, 20, pool, f); },
      [&](FILE* f) { backtrackingPInst(&classic, 20, f); },
  };
  for (const auto& print : prints) {
    FILE* file = tmpfile();
    print(file);
    EXPECT_EQ(fileText(file),
              "         0\t        10\t         0\t -7.500000\n"
              "        10\t        10\t         2\t  0.000000\n"
              "        10\t        20\t         1\t -7.500000\n"
              "\n");
    fclose(file);
  }

  // Every record's chain, names from the global symbol set, which the recogniser set.
  FILE* file = tmpfile();
  showSTokenSearchAlignList(rec->search, file);
  EXPECT_EQ(fileText(file),
            "    0    10         AA      -7.50\n"
            "\n"
            "    0    10         AA      -7.50\n"
            "   10    10          #       0.00\n"
            "\n");
  fclose(file);
  freeSVorel(rec);
}

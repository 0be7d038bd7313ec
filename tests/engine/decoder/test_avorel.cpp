// The classic recogniser through its interface: files written from the tiny world, feature
// files recognised to their words, configuration by key and file, network replacement and
// grammar slots, SLF output, partial results, alternative models and pronunciations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "classic/ARec.h"
#include "AVorel.h"
#include "Bytes.h"
#include "ErrorLog.h"
#include "base/FileIO.h"
#include "base/LogAdd.h"
#include "model/calcBjOtExt.h"
#include "base/MemImage.h"
#include "netbuild/NetworkBuilder.h"
#include "base/SysIo.h"
#include "TinyRecogniser.h"

namespace {

struct Classic : ErrorLog {
  std::string am, fsm, sym;
  ARec* rec = nullptr;

  void SetUp() override {
    ErrorLog::SetUp();
    am = tempPath("tiny.am");
    fsm = tempPath("tiny.fsm");
    sym = tempPath("tiny.sym");
    ModelWriter().write(tiny::model()).write(am);
    writeNetwork(tiny::network(), tiny::symbols());
  }
  void writeNetwork(Lattice* net, SymbolHashSet* symbols) { tiny::writeNetworkFiles(net, symbols, fsm, sym); }
  void TearDown() override {
    freeAVorel(rec);
    setGlobalSymbolSet(nullptr);
    ErrorLog::TearDown();
  }
  std::string features(const std::string& units, int length) {
    std::vector<float> x = tiny::frames(units, length);
    std::string path = tempPath("utt.htk");
    FILE* f = ufopen(path.c_str(), "wb");
    writeHTKHeader(f, (int64_t)x.size() / 2, 100000, 8, 9, 0);
    for (size_t t = 0; t < x.size(); t += 2) writeHTKFeature(f, 2, &x[t], 0);
    ufclose(f);
    return path;
  }
  std::string decodeWords(const std::string& units) {
    const char* text = runARecExt(rec, features(units, 10).c_str(), 0, 65537, 2);
    return text ? text : "(null)";
  }
};

TEST_F(Classic, RecognisesFeatureFiles) {
  rec = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(decodeWords("sAs"), "A");
  EXPECT_EQ(decodeWords("sBs"), "B");
  // The N-best list in timed lines, one entry, closed by ".\n".
  const char* nBest = runARec(rec, features("sAs", 10).c_str(), 0, 1);
  ASSERT_NE(nBest, nullptr);
  std::string text = nBest;
  EXPECT_NE(text.find("   10    20          A "), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 2), ".\n");
  EXPECT_EQ(text.find("///"), std::string::npos);
  // Fed frame by frame through the interface.
  resetAVorel(rec);
  EXPECT_EQ(runAVorel(rec, features("sBs", 10).c_str(), 2, 0), 30);
  EXPECT_STREQ(getResultAVorel(rec, 30, 65537, 2), "B");
  EXPECT_EQ(runAVorel(rec, "/nonexistent.htk", 2, 0), -1);
  EXPECT_EQ(runARec(rec, "/nonexistent.htk", 0, 1), nullptr);
  EXPECT_EQ(runAVorel(rec, features("s", 3).c_str(), 60, 0), 0);  // wider than the run buffer
  EXPECT_EQ(runAVorel(rec, features("s", 3).c_str(), 0, 0), 0);   // frames of no values
  EXPECT_TRUE(reported(-20, "runAVorel: Out of range 0"));
}

TEST_F(Classic, FixedPointRecognisersScaleTheirFeatures) {
  // Features scaled by 16 (four integer bits of eight); the model holds scaled values that
  // already carry the -0.5 of the log-likelihood, and scores are maximised.
  ModelDesc m = tiny::model();
  for (auto& s : m.svecs) {
    for (float& mean : s.means) mean *= 16.0f;
    for (float& var : s.vars) var = -0.5f / 256.0f;
  }
  for (auto& p : m.pdfs) p.gconst = -std::log(2.0f * (float)M_PI);
  Bytes file = ModelWriter().write(m);
  file.words({0, 0, 8}).words({2, 4, 4}).words({0});
  file.write(am);
  rec = createARecExt(am.c_str(), fsm.c_str(), sym.c_str(), 1);
  ASSERT_NE(rec, nullptr);
  ASSERT_NE(rec->numbers, nullptr);
  EXPECT_EQ(getCalcGMMProc(), fixedCalcGMM);
  EXPECT_EQ(decodeWords("sBs"), "B");
  EXPECT_EQ(decodeWords("sAs"), "A");
  freeAVorel(rec);
  rec = nullptr;
  setLogAddProc(logLookUpAdd);
  setCalcGMMProc(floatCalcGMM);
  // A model file without the number set after it.
  ModelWriter().write(tiny::model()).write(am);
  EXPECT_EQ(createARecExt(am.c_str(), fsm.c_str(), sym.c_str(), 1), nullptr);
  EXPECT_TRUE(reported(-1, ("createARec: Fail to read \"" + am + "\"").c_str()));
}

// Networks with bytes changed at random either fail to load or decode without harm.
TEST_F(Classic, MutatedNetworksFailOrDecode) {
  std::vector<uint8_t> good = readWholeFile(fsm);
  std::string utterance = features("sAs", 5);
  uint32_t seed = 777;
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
  int decoded = 0;
  for (int trial = 0; trial < 200; trial++) {
    Bytes bad;
    bad.data = good;
    for (int k = 0; k < 1 + trial % 3; k++) bad.data[(next() >> 8) % bad.data.size()] = (uint8_t)(next() >> 16);
    bad.write(fsm);
    ARec* mutated = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
    if (!mutated) continue;
    runARecExt(mutated, utterance.c_str(), 0, 65537, 2);
    runARecExt(mutated, utterance.c_str(), 0, 3, 1);
    getAVorelLatticeDepth(mutated);
    decoded++;
    freeAVorel(mutated);
  }
  EXPECT_GT(decoded, 0);
}

TEST_F(Classic, CreationFailuresAreReported) {
  EXPECT_EQ(createAVorel("/nonexistent.am", fsm.c_str(), sym.c_str(), nullptr), nullptr);
  EXPECT_TRUE(reported(-1, "createARec: Fail to open\"/nonexistent.am\""));
  EXPECT_EQ(createAVorel(am.c_str(), "/nonexistent.fsm", sym.c_str(), nullptr), nullptr);
  EXPECT_TRUE(reported(-1, "createARec: Fail to open \"/nonexistent.fsm\""));
  EXPECT_EQ(createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), "/nonexistent.sym"), nullptr);
  EXPECT_TRUE(reported(-1, "createARec: Fail to create ARec"));
  EXPECT_EQ(createAVorel(fsm.c_str(), fsm.c_str(), sym.c_str(), nullptr), nullptr);
  EXPECT_TRUE(reported(-1, ("createARec: Fail to read \"" + fsm + "\"").c_str()));
}

TEST_F(Classic, NetworksCanComeLater) {
  rec = createAVorel(am.c_str(), "NULL", "NULL", nullptr);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(getAVorelLatticeDepth(rec), 0);
  EXPECT_EQ(decodeWords("sAs"), "(null)");
  ASSERT_EQ(loadFsmAVorel(rec, fsm.c_str(), sym.c_str()), 0);
  EXPECT_EQ(getAVorelLatticeDepth(rec), 3);
  EXPECT_EQ(decodeWords("sAs"), "A");
  EXPECT_EQ(unloadFsmAVorel(rec), 0);
  EXPECT_EQ(unloadFsmAVorel(nullptr), -1);
  EXPECT_EQ(loadFsmAVorel(rec, "/nonexistent.fsm", sym.c_str()), -1);
  EXPECT_TRUE(reported(-1, "loadFsm: Fail to open \"/nonexistent.fsm\""));
  EXPECT_EQ(loadFsmAVorel(rec, fsm.c_str(), "/nonexistent.sym"), -1);
  EXPECT_TRUE(reported(-1, "loadFsm: Fail to create SymbolSet"));
  ASSERT_EQ(setAVorelLattice(rec, tiny::network(), 1), 0);
  EXPECT_EQ(getAVorelLatticeDepth(rec), 3);
}

TEST_F(Classic, FramesWithoutANetworkAreRefused) {
  rec = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
  ASSERT_NE(rec, nullptr);
  std::vector<float> x = tiny::frames("sA", 10);
  // Instances are listed mid-utterance each time the network goes away.
  const std::function<int()> dropNetwork[] = {
      [&] { return unloadFsmAVorel(rec); },
      [&] { return loadFsmAVorel(rec, "/nonexistent.fsm", sym.c_str()); },
      [&] { return loadFsmAVorel(rec, fsm.c_str(), "/nonexistent.sym"); },
  };
  for (const auto& drop : dropNetwork) {
    ASSERT_EQ(loadFsmAVorel(rec, fsm.c_str(), sym.c_str()), 0);
    resetAVorel(rec);
    for (int t = 0; t < 5; t++) ASSERT_EQ(stepFrameAVorel(rec, t, &x[2 * t]), 0);
    drop();
    reports().clear();
    EXPECT_EQ(stepFrameAVorel(rec, 5, &x[10]), -1);
    EXPECT_TRUE(reported(-20, "stepARecFrame: No network"));
  }
  // A network given in place of another mid-utterance starts without the old instances.
  ASSERT_EQ(loadFsmAVorel(rec, fsm.c_str(), sym.c_str()), 0);
  resetAVorel(rec);
  for (int t = 0; t < 5; t++) ASSERT_EQ(stepFrameAVorel(rec, t, &x[2 * t]), 0);
  ASSERT_EQ(setAVorelLattice(rec, tiny::network(), 1), 0);
  EXPECT_EQ(stepFrameAVorel(rec, 5, &x[10]), 0);
  EXPECT_EQ(decodeWords("sBs"), "B");
}

TEST_F(Classic, SLFFilesOfSeveralRecognisersAtOnce) {
  // Word graphs are built over process-wide state: the writers take turns.
  const int threads = 3, rounds = 20;
  std::vector<ARec*> recs;
  std::vector<std::string> expected;
  for (int k = 0; k < threads; k++) {
    recs.push_back(createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr));
    ASSERT_NE(recs.back(), nullptr);
    std::swap(rec, recs.back());
    decodeWords(k % 2 ? "sAs" : "sBs");
    std::swap(rec, recs.back());
    std::string path = tempPath("alone.slf");
    EXPECT_EQ(getARecResultSLF(recs.back(), 30, path.c_str()), 0);
    std::vector<uint8_t> bytes = readWholeFile(path);
    expected.emplace_back(bytes.begin(), bytes.end());
  }
  std::vector<std::string> paths;
  for (int k = 0; k < threads; k++) paths.push_back(tempPath("together.slf"));
  std::vector<int> same(threads, 0);
  std::vector<std::thread> pool;
  for (int k = 0; k < threads; k++)
    pool.emplace_back([&, k] {
      for (int r = 0; r < rounds; r++) {
        if (getARecResultSLF(recs[(size_t)k], 30, paths[(size_t)k].c_str()) != 0) continue;
        std::vector<uint8_t> bytes = readWholeFile(paths[(size_t)k]);
        same[(size_t)k] += std::string(bytes.begin(), bytes.end()) == expected[(size_t)k];
      }
    });
  for (auto& t : pool) t.join();
  for (int k = 0; k < threads; k++) EXPECT_EQ(same[(size_t)k], rounds) << k;
  for (ARec* r : recs) freeAVorel(r);
}

TEST_F(Classic, ConfigurationByKeyAndFile) {
  rec = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
  EXPECT_EQ(setAVorelConfig(rec, "SPARAM_FORCED_OUTPUT", "1"), -1);
  EXPECT_TRUE(reports().empty());
  std::string path = tempPath("classic.cfg");
  Bytes().raw("FORCED_OUTPUT = 1\nGENBEAM = 150.7\n").write(path);
  EXPECT_EQ(readAVorelConfig(rec, path.c_str()), 0);
  EXPECT_EQ(getARecConfig(rec)->forcedOutput, 1);
  EXPECT_EQ(setAVorelConfig(rec, "SPARAM_GENBEAM", "120.9"), 0);
  EXPECT_EQ(getARecConfig(rec)->genBeam, 120.0f);
  char out[64];
  EXPECT_EQ(getAVorelConfig(rec, "SPARAM_GENBEAM", out), 0);
  EXPECT_STREQ(out, "120.000000");
  // The LM weight scales the network's arcs; the penalty goes to arcs with words.
  ASSERT_EQ(setAVorelConfig(rec, "SPARAM_LM_WEIGHT", "2"), 0);
  EXPECT_FLOAT_EQ(getARecConfig(rec)->lmWeight, 2.0f);
  EXPECT_FLOAT_EQ(getLArc(rec->net, 1)->weight, 2.0f * std::log(0.5f));
  ASSERT_EQ(setAVorelConfig(rec, "SPARAM_INS_PENALTY", "-1.5"), 0);
  EXPECT_FLOAT_EQ(getLArc(rec->net, 1)->weight, 2.0f * std::log(0.5f) - 1.5f);
  EXPECT_EQ(decodeWords("sBs"), "B");
}

TEST_F(Classic, GrammarSlotsTakeWordsAtRunTime) {
  // 0 -sil:<s>-> 1 -(0:SLOT)-> 2 -sil:</s>-> 3.
  Lattice* net = createLattice();
  for (int s = 0; s < 4; s++) createLState(net, s);
  SymbolHashSet* symbols = tiny::symbols();
  int slot = getSymbol(symbols, "SLOT");
  joinLState(net, 0, 1, tiny::SIL, 1, 0.0f);
  joinLState(net, 1, 2, 0, slot, 0.0f);
  joinLState(net, 2, 3, tiny::SIL, 2, 0.0f);
  checkEntryState(net);
  writeNetwork(net, symbols);
  rec = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
  ASSERT_NE(rec, nullptr);
  unsigned ids[] = {tiny::HMM_B};
  ASSERT_EQ(attachAVorelWordExt(rec, nullptr, "SLOT", 1, "BEE", 1, ids), 0);
  EXPECT_EQ(decodeWords("sBs"), "BEE");
  ASSERT_EQ(detachAVorelWord(rec, "SLOT", "BEE"), 0);
  unsigned a[] = {tiny::HMM_A};
  ASSERT_EQ(attachAVorelWordExt(rec, nullptr, "SLOT", 1, "AY", 1, a), 0);
  EXPECT_EQ(decodeWords("sAs"), "AY");
  EXPECT_EQ(resetAVorelSlot(rec, "SLOT"), 0);
  EXPECT_EQ(resetAVorelSlot(rec, "NOSLOT"), -1);
}

TEST_F(Classic, LatticesPartialsAndAlignments) {
  rec = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
  std::vector<float> x = tiny::frames("sAs", 10);
  resetAVorel(rec);
  for (int t = 0; t < 30; t++) {
    stepFrameAVorel(rec, t, &x[(size_t)t * 2]);
    if (t == 5) EXPECT_EQ(getAVorelPartialMultAltHypos(rec, t), nullptr);
    if (t == 15) {
      AlignData* partial = getAVorelPartialMultAltHypos(rec, t);
      ASSERT_NE(partial, nullptr);
      EXPECT_STREQ(partial->name, "<s>");
      freeAlignData(partial);
      const char* best = getBestPartialResult(rec);
      ASSERT_NE(best, nullptr);
      EXPECT_STREQ(best, "A");
    }
  }
  std::string slf = tempPath("utt.slf");
  ASSERT_EQ(getARecResultSLF(rec, 30, slf.c_str()), 0);
  std::vector<uint8_t> bytes = readWholeFile(slf);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("VERSION=1.0\nN=", 0), 0u);
  EXPECT_NE(text.find("I=0\tt=0\tW=!NULL\n"), std::string::npos);
  EXPECT_NE(text.find("\tW=A\n"), std::string::npos);
  EXPECT_EQ(getARecResultSLF(rec, 30, "/nonexistent/dir/utt.slf"), -1);
  AlignData* data = getAVorelMultAltHypos(rec, 30);
  ASSERT_NE(data, nullptr);
  std::string names;
  for (const AlignData* d = data; d; d = d->next) names += std::string(d->name) + " ";
  EXPECT_EQ(names, "<s> A </s> ");
  EXPECT_EQ(data->count, 1);
  freeAlignData(data);
  std::string listing = tempPath("result.txt");
  FILE* f = ufopen(listing.c_str(), "w");
  EXPECT_GE(getARecResult(rec, f, 30, 1), 1);
  ufclose(f);
  bytes = readWholeFile(listing);
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("          A "), std::string::npos);
}

TEST_F(Classic, AlternativeModelsComeAndGo) {
  rec = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
  std::string agmm = tempPath("alt.agmm");
  Bytes alt;
  alt.words({3, 28});
  for (int k = 0; k < 3; k++) alt.words({0, 0, 1, k, 0, 0, 0});
  alt.write(agmm);
  const char* ams[] = {am.c_str(), am.c_str()};
  const char* agmms[] = {agmm.c_str(), agmm.c_str()};
  AModel** models = enableAVorelMultiAltHypos(rec, 2, ams, agmms, 1);
  ASSERT_NE(models, nullptr);
  EXPECT_EQ(getARecConfig(rec)->calcAGMMN, 2);
  EXPECT_EQ(getNthAModel(rec->model, 2), models[1]);
  // With the same model as alternative, alternative 1 scores as the main path does.
  EXPECT_EQ(decodeWords("sAs"), "A");
  AlignData* data = getAVorelMultAltHypos(rec, 30);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->count, 3);
  EXPECT_NEAR(data->next->scores[1], data->next->scores[0], 1e-2);
  freeAlignData(data);
  EXPECT_EQ(disableAVorelMultiAltHypos(rec, 2, models), 0);
  EXPECT_EQ(getARecConfig(rec)->calcAGMMN, 0);
  EXPECT_EQ(rec->model->next, nullptr);
  const char* missing[] = {agmm.c_str(), "/nonexistent.agmm"};
  EXPECT_EQ(enableAVorelMultiAltHypos(rec, 2, ams, (const char**)missing, 1), nullptr);
  EXPECT_TRUE(reported(-10, "addARecAGMM: Fail to open file /nonexistent.agmm"));
  EXPECT_EQ(rec->model->next, nullptr);
}

TEST_F(Classic, SymbolsAndPronunciations) {
  rec = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
  for (int i = 5; i < 12; i++) getSymbol(rec->symbols, ("w" + std::to_string(i)).c_str());
  delHashData(rec->symbols, 8);
  delHashData(rec->symbols, 9);
  delHashData(rec->symbols, 10);
  delHashData(rec->symbols, 11);
  EXPECT_EQ(rec->symbols->idCounter, 12);
  EXPECT_EQ(removeWordFromSymbolSet(rec, "w7"), 0);
  EXPECT_EQ(rec->symbols->idCounter, 7);
  EXPECT_EQ(removeWordFromSymbolSet(rec, "w7"), -1);
  // With a symbol above it left, the id is handed out again and then the used ones skipped.
  EXPECT_EQ(removeWordFromSymbolSet(rec, "w5"), 0);
  EXPECT_EQ(rec->symbols->idCounter, 5);
  EXPECT_EQ(getSymbol(rec->symbols, "n5"), 5);
  EXPECT_EQ(getSymbol(rec->symbols, "n7"), 7);
  EXPECT_EQ(getSymbolHashSetId(rec->symbols, "w6"), 6);

  std::string phones = tempPath("phones.bin"), db = tempPath("pron.db");
  Bytes p;
  p.i32(4);
  const char* names[] = {"sil", "a", "b", "c"};
  for (int i = 0; i < 4; i++) p.i32((int32_t)strlen(names[i])).raw(names[i]).i32(i);
  p.write(phones);
  Bytes d;
  d.words({1, 8});
  d.data.insert(d.data.end(), {1, 3, 1, 2, 3});
  d.write(db);
  EXPECT_STREQ(getARecWordPronString(phones.c_str(), db.c_str(), 0), "a b c");
  EXPECT_EQ(getARecWordPronString(phones.c_str(), db.c_str(), 9), nullptr);
  EXPECT_EQ(getARecWordPronString(phones.c_str(), "/nonexistent.db", 0), nullptr);
  EXPECT_TRUE(reported(-1, "createLRec: Unable to open pronunciation DB"));
}

}  // namespace

TEST_F(Classic, NBestListTexts) {
  // A and B each end in a silence arc of their own, so both end the utterance.
  Lattice* net = createLattice();
  for (int s = 0; s < 5; s++) createLState(net, s);
  joinLState(net, 0, 1, tiny::SIL, 1, 0.0f);
  joinLState(net, 1, 2, tiny::HMM_A, 3, std::log(0.5f));
  joinLState(net, 1, 3, tiny::HMM_B, 4, std::log(0.5f));
  joinLState(net, 2, 4, tiny::SIL, 2, 0.0f);
  joinLState(net, 3, 4, tiny::SIL, 2, 0.0f);
  checkEntryState(net);
  writeNetwork(net, tiny::symbols());
  rec = createAVorel(am.c_str(), fsm.c_str(), sym.c_str(), nullptr);
  ASSERT_NE(rec, nullptr);
  std::string path = features("sAAs", 10);
  std::string texts;
  for (int confusion = 0; confusion < 2; confusion++) {
    rec->config->outputConfusion = confusion;
    for (int mode = 0; mode < 3; mode++) {
      const char* text = runARecExt(rec, path.c_str(), 0, 5, mode);
      texts += std::string(text ? text : "(null)") + "|";
    }
  }
  // Entries best first and distinct, "///" between them and ".\n" at the end except in mode 0;
  // the confusion lists carry no competitor here.
  EXPECT_EQ(texts,
      "A \n"
      "B \n"
      "|    0    10        <s>     -24.81\n"
      "   10    30          A     -51.04\n"
      "   30    40       </s>     -24.82\n"
      "///\n"
      "    0    14        <s>     -54.71\n"
      "   14    16          B     -21.40\n"
      "   16    40       </s>    -123.61\n"
      ".\n"
      "|<s>\n"
      "A\n"
      "</s>\n"
      "///\n"
      "<s>\n"
      "B\n"
      "</s>\n"
      ".\n"
      "|<s>\n"
      "A\n"
      "</s>\n"
      "\n"
      "<s>\n"
      "B\n"
      "</s>\n"
      "\n"
      "|<s>\n"
      "A\n"
      "</s>\n"
      "///\n"
      "<s>\n"
      "B\n"
      "</s>\n"
      ".\n"
      "|<s>\n"
      "A\n"
      "</s>\n"
      "///\n"
      "<s>\n"
      "B\n"
      "</s>\n"
      ".\n"
      "|");
}

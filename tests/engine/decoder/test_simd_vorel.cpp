// The decoder interface on the DNN road: a master with a small seeded DNN, children decoding
// on several threads at once, mini-batch scoring, and creation failures.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "libvoreldnn2.h"
#include "base/LoadBalance.h"
#include "simd/SimdARec.h"
#include "Bytes.h"
#include "SimdFixture.h"
#include "Vorel.h"

namespace {

const int kDim = 4, kBatch = 4;

struct SimdVorel : SimdFixture {
  std::string dnn, prior, norm;

  void makeDNN(int outputs) {
    dnn = tempPath("net");
    prior = tempPath("net.prior");
    norm = tempPath("net.norm");
    paths.push_back(dnn + ".bin");
    ASSERT_EQ(run(std::string(DNN_MAKE_FIXTURE) + " --model " + dnn + " --featdim 4 --win 1 --layers 8," +
                  std::to_string(outputs) + " --prior " + prior + " --norm " + norm + " --norm-kind mv"),
              0);
  }

  Vorel* master() {
    return createMasterVorelDNN(sam.c_str(), dnn.c_str(), prior.c_str(), norm.c_str(), kBatch, 0, 0.8f, 0,
                                sfsm.c_str(), sym.c_str());
  }
};

// Frames of one utterance, padded to whole mini-batches as the scorer reads them.
std::vector<float> utterance(int frames, unsigned seed) {
  std::vector<float> x((size_t)((frames + kBatch - 1) / kBatch * kBatch * kDim));
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(0.0f, 2.0f);
  for (float& v : x) v = normal(random);
  return x;
}

std::string decode(Vorel* rec, std::vector<float>& x, int frames) {
  resetSVorel(rec);
  for (int t = 0; t < frames; t++) stepSARecFrameExt(rec, t, kDim, x.data() + (size_t)t * kDim);
  char* text = getWBAdjustedResultSVorel(rec, frames, 1, 2);
  std::string result = text ? text : "(none)";
  reallocSVorel(rec);
  return result;
}

}  // namespace

TEST_F(SimdVorel, MiniBatchScoresMatchFrameByFrameScoring) {
  build();
  makeDNN(2);
  DNN2* single = createDNN2(0, 0, dnn.c_str(), norm.c_str(), prior.c_str(), 0.8f);
  ASSERT_NE(single, nullptr);
  std::vector<float> x = utterance(6, 1);
  for (int batch : {kBatch, 1}) {
    Vorel* rec = createMasterVorelDNN(sam.c_str(), dnn.c_str(), prior.c_str(), norm.c_str(), batch, 0, 0.8f, 0,
                                      sfsm.c_str(), sym.c_str());
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(checkGMMDNNNum(rec), 0);
    EXPECT_EQ(getSVorelDNNInputDim(rec), kDim);
    resetSVorel(rec);
    for (int t = 0; t < 6; t++) {
      stepSARecFrameExt(rec, t, kDim, x.data() + (size_t)t * kDim);
      float expected[2];
      calcDNN2SetLog(single, kDim, x.data() + (size_t)t * kDim, 2, expected);
      EXPECT_NEAR(rec->search->cache->scores[0], expected[0], 1e-4) << batch << " " << t;
      EXPECT_NEAR(rec->search->cache->scores[1], expected[1], 1e-4) << batch << " " << t;
    }
    freeMasterVorelDNN(rec);
  }
  freeDNN2(single);
  free(single);
}

TEST_F(SimdVorel, SingleFrameScorerDecodesAsAMiniBatchOfOne) {
  build();
  makeDNN(2);
  Vorel* batched = createMasterVorelDNN(sam.c_str(), dnn.c_str(), prior.c_str(), norm.c_str(), 1, 0, 0.8f, 0,
                                        sfsm.c_str(), sym.c_str());
  SARec* single = createSARecDNN2(sam.c_str(), dnn.c_str(), prior.c_str(), norm.c_str(), 0, 0, 0.8f, sfsm.c_str(),
                                  sym.c_str());
  ASSERT_NE(batched, nullptr);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->config->miniBatch, 1);
  for (unsigned seed : {3u, 4u}) {
    std::vector<float> x = utterance(30, seed);
    EXPECT_EQ(decode(single, x, 30), decode(batched, x, 30)) << seed;
  }
  freeMasterVorelDNN(single);
  freeMasterVorelDNN(batched);
  // A network whose outputs do not match the mixtures is refused.
  makeDNN(3);
  EXPECT_EQ(createSARecDNN2(sam.c_str(), dnn.c_str(), prior.c_str(), norm.c_str(), 0, 0, 0.8f, sfsm.c_str(),
                            sym.c_str()),
            nullptr);
}

TEST_F(SimdVorel, ChildrenOnSeveralThreadsDecodeAsTheMasterDoes) {
  build();
  makeDNN(2);
  setSVorelLBCores(1);
  Vorel* rec = master();
  ASSERT_NE(rec, nullptr);
  const int frames = 60, threads = 4, utterances = 3;
  std::vector<std::vector<float>> inputs;
  std::vector<std::string> expected;
  for (int u = 0; u < utterances; u++) {
    inputs.push_back(utterance(frames, 100 + (unsigned)u));
    expected.push_back(decode(rec, inputs.back(), frames));
    EXPECT_NE(expected.back(), "(none)");
  }
  std::vector<std::vector<std::string>> got(threads);
  std::vector<std::thread> pool;
  for (int k = 0; k < threads; k++)
    pool.emplace_back([&, k] {
      Vorel* child = createChildVorelDNN(rec, "NULL", "NULL", prior.c_str(), norm.c_str(), kBatch, 0.8f, 0, 0);
      if (!child) return;
      EXPECT_EQ(getSVorelDNNInputDim(child), kDim);
      std::vector<std::vector<float>> mine = inputs;  // the scorer reads the frames in place
      for (int u = 0; u < utterances; u++) got[k].push_back(decode(child, mine[u], frames));
      freeChildVorelDNN(child);
    });
  for (auto& t : pool) t.join();
  for (int k = 0; k < threads; k++) EXPECT_EQ(got[k], expected) << k;
  // Releasing children leaves the master whole.
  EXPECT_EQ(decode(rec, inputs[0], frames), expected[0]);
  freeMasterVorelDNN(rec);
}

TEST_F(SimdVorel, AMasterOutlivesItsChildren) {
  build();
  makeDNN(2);
  setSVorelLBCores(1);
  Vorel* rec = master();
  ASSERT_NE(rec, nullptr);
  const int frames = 40, threads = 4;
  std::vector<float> x = utterance(frames, 7);
  std::string expected = decode(rec, x, frames);
  std::vector<Vorel*> children;
  for (int k = 0; k < threads; k++)
    children.push_back(createChildVorelDNN(rec, "NULL", "NULL", prior.c_str(), norm.c_str(), kBatch, 0.8f, 0, 0));
  for (Vorel* child : children) ASSERT_NE(child, nullptr);
  // Whatever would release or replace what the children read is refused while they live.
  reports().clear();
  freeMasterVorelDNN(rec);
  freeSVorel(rec);
  EXPECT_TRUE(reported(-20, "freeSARec: 4 children still use it"));
  EXPECT_EQ(unloadFsmSVorel(rec), -1);
  EXPECT_TRUE(reported(-20, "unloadSARecFsm: 4 children still use it"));
  EXPECT_EQ(loadFsmSVorel(rec, sfsm.c_str(), sym.c_str()), -1);
  EXPECT_EQ(loadAMSVorel(rec, sam.c_str()), nullptr);
  EXPECT_TRUE(reported(-20, "loadAMSVorel: 4 children still use it"));
  // So is reweighting the network they decode over, and every other setting, which they read
  // on every frame.
  std::string cfg = tempPath("stt_vorel.cfg");
  std::ofstream(cfg) << "LM_WEIGHT = 1.2\n";
  float weight = getNArc(rec->lattice, 1)->weight;
  EXPECT_EQ(readSVorelConfig(rec, cfg.c_str()), -1);
  EXPECT_TRUE(reported(-20, "readSARecConfig: 4 children still use it"));
  EXPECT_EQ(setSVorelConfig(rec, "SPARAM_LM_WEIGHT", "2"), -1);
  EXPECT_EQ(setSVorelConfig(rec, "SPARAM_INS_PENALTY", "-1"), -1);
  EXPECT_TRUE(reported(-20, "setSARecConfig: 4 children still use it"));
  EXPECT_EQ(getNArc(rec->lattice, 1)->weight, weight);
  EXPECT_EQ(rec->config->lmWeight, 1.0f);
  reports().clear();
  AConfig before = *rec->config;
  EXPECT_EQ(setSVorelConfig(rec, "SPARAM_GENBEAM", "20"), -1);
  EXPECT_EQ(setSVorelConfig(rec, "SPARAM_PHONEENDBEAM", "20"), -1);
  EXPECT_EQ(setSARecConfig(rec, ACONFIG_EXPAND_MODE, "1"), -1);
  EXPECT_TRUE(reported(-20, "setSARecConfig: 4 children still use it"));
  EXPECT_EQ(setSVorelConfig(rec, "SPARAM_ALIGN_MODE", "3"), -1);
  EXPECT_EQ(setSVorelConfig(rec, "SPARAM_WORD_GRAPHS", "0"), -1);
  EXPECT_TRUE(reported(-20, "setSARecConfigString: 4 children still use it"));
  EXPECT_EQ(reports().size(), 5u);
  EXPECT_EQ(memcmp(rec->config, &before, sizeof before), 0);
  freeMasterVorelDNN(children[0]);  // a child is not released as a master
  EXPECT_TRUE(reported(-21, "freeSARec: A child is released as a child"));
  // Children decode and are released on their own threads at once.
  std::vector<std::string> got(threads);
  std::vector<std::thread> pool;
  for (int k = 0; k < threads; k++)
    pool.emplace_back([&, k] {
      std::vector<float> mine = x;
      got[k] = decode(children[(size_t)k], mine, frames);
      freeChildVorelDNN(children[(size_t)k]);
    });
  for (auto& t : pool) t.join();
  for (int k = 0; k < threads; k++) EXPECT_EQ(got[k], expected) << k;
  EXPECT_EQ(rec->children.load(), 0);
  EXPECT_EQ(unloadFsmSVorel(rec), 0);
  freeMasterVorelDNN(rec);
}

TEST_F(SimdVorel, ChildrenThatCouldNotScoreAndMissingPoolsAreRefused) {
  build();
  makeDNN(2);
  Vorel* rec = master();
  ASSERT_NE(rec, nullptr);
  // Without a scorer of its own a child under a DNN master would find no scores at all.
  EXPECT_EQ(createChildSVorel(rec), nullptr);
  EXPECT_TRUE(reported(-1, "createChildSARec: Fail to create child"));
  reports().clear();
  EXPECT_EQ(createChildSVorelExt(rec, sam.c_str()), nullptr);
  EXPECT_TRUE(reported(-1, "createChildSARec: Fail to create child"));
  EXPECT_EQ(rec->children.load(), 0);
  // A search that lost a pool (a failed re-allocation) cannot start an utterance.
  freeSPInstList(rec->search->instances);
  rec->search->instances = nullptr;
  EXPECT_EQ(resetSVorel(rec), -1);
  EXPECT_TRUE(reported(-1, "resetSARec: No pools to decode with"));
  EXPECT_EQ(reallocSVorel(rec), 0);
  EXPECT_EQ(resetSVorel(rec), 0);
  freeMasterVorelDNN(rec);
  // The output count needs a model to compare with, the input width a scorer.
  EXPECT_EQ(getSVorelDNNInputDim(nullptr), -1);
  EXPECT_EQ(checkGMMDNNNum(nullptr), -1);
  EXPECT_TRUE(reported(-21, "checkGMMDNNNum: No acoustic model"));
}

TEST_F(SimdVorel, CreationFailuresAreReportedAndFreeEverything) {
  build();
  makeDNN(3);  // one output more than the model has mixtures
  EXPECT_EQ(master(), nullptr);
  EXPECT_TRUE(reported(-20, "createSARec: the DNN network \"" + dnn + ".bin\" has 3 outputs, the acoustic model "
                            "image \"" + sam + "\" 2 mixtures (phone states): they must be equal"));
  EXPECT_EQ(std::string(getVorelLastErrorText()), reports().back().text);
  makeDNN(2);
  struct Case {
    const char* sam;
    const char* sfsm;
    const char* text;
  };
  std::string missing = tempPath("missing.bin");
  const Case cases[] = {
      {missing.c_str(), sfsm.c_str(), "createSARec: Fail to open\""},
      {sfsm.c_str(), sfsm.c_str(), "createSARec: Fail to read \""},
      {sam.c_str(), missing.c_str(), "createSARec: Fail to open \""},
      {sam.c_str(), sam.c_str(), "createSARec: Fail to read \""},
      {sam.c_str(), "NULL", "createSARec: Fail to create STokenSearch"},
  };
  for (const Case& c : cases) {
    reports().clear();
    EXPECT_EQ(createMasterVorelDNN(c.sam, dnn.c_str(), prior.c_str(), norm.c_str(), kBatch, 0, 0.8f, 0, c.sfsm,
                                   sym.c_str()),
              nullptr)
        << c.text;
    bool found = false;
    for (auto& r : reports()) found |= r.text.rfind(c.text, 0) == 0;
    EXPECT_TRUE(found) << c.text;
  }
  // Symbol images that do not name every word the network puts out (none, or one of them): the
  // missing words would be dropped from every text.
  std::string none = tempPath("none.sym.bin"), one = tempPath("one.sym.bin");
  Bytes().i32(1).i32(0).write(none);
  Bytes().i32(1).i32(1).i32(1).name("AA").write(one);
  for (const std::string& image : {none, one}) {
    EXPECT_EQ(createMasterVorelDNN(sam.c_str(), dnn.c_str(), prior.c_str(), norm.c_str(), kBatch, 0, 0.8f, 0,
                                   sfsm.c_str(), image.c_str()),
              nullptr);
    std::string text = getVorelLastErrorText();
    EXPECT_EQ(text.rfind("createSARec: the network \"" + sfsm + "\" puts out word ", 0), 0u) << text;
    EXPECT_NE(text.find(", which the symbol image \"" + image + "\" (" + (image == none ? "0" : "1") +
                        " symbols) does not name"), std::string::npos) << text;
  }
  Vorel* rec = master();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(createChildVorelDNN(rec, "NULL", "NULL", prior.c_str(), norm.c_str(), kBatch * 2, 0.8f, 0, 0), nullptr);
  // The server's form: the master creator's argument order and the two unread image paths.
  Vorel* child = createChildVorelDNN(rec, "NULL", "NULL", prior.c_str(), norm.c_str(), kBatch, 0, 0.8f, 0,
                                     "NULL", "NULL");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(setSVorelConfig(child, "SPARAM_GENBEAM", "100"), -1);  // shared: only through the master
  freeChildVorelDNN(child);
  EXPECT_EQ(setSVorelConfig(rec, "SPARAM_GENBEAM", "100"), 0);  // once no child lives
  child = createChildVorelDNN(rec, "NULL", "NULL", prior.c_str(), norm.c_str(), kBatch, 0.8f, 0, 0);
  ASSERT_NE(child, nullptr);
  char value[64];
  EXPECT_EQ(getSVorelConfig(child, "SPARAM_GENBEAM", value), 0);
  EXPECT_STREQ(value, "100.000000");
  freeChildVorelDNN(child);
  freeMasterVorelDNN(rec);

  Vorel* plain = createMasterSVorel(sam.c_str(), "NULL", sym.c_str());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(createChildSVorel(plain), nullptr);
  EXPECT_TRUE(reported(-1, "createChildSARec: Fail to create child"));
  freeMasterSVorel(plain);
}

// A child allocates its result room when it is made: where the room configured cannot be had
// (an address-space limit), the child is refused with a report naming the room, instead of
// every call's text coming back empty. Run in a child process under the limit; sanitizers
// reserve address space of their own that no such limit leaves them.
TEST_F(SimdVorel, AChildWhoseResultRoomCannotBeHadIsRefusedNamingIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space limit leaves a sanitizer no room";
#endif
  build();
  makeDNN(2);
  Vorel* rec = master();
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(setSVorelConfig(rec, "SPARAM_RBUFFER_SIZE", "2147483647"), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (1UL << 30);
    setrlimit(RLIMIT_AS, &limit);
    Vorel* child = createChildVorelDNN(rec, "NULL", "NULL", prior.c_str(), norm.c_str(), kBatch, 0.8f, 0, 0);
    bool named = strcmp(getVorelLastErrorText(), "createSARec: Fail to create buffer: cannot allocate 2 x "
                                                 "2147483647 bytes for results (RBUFFER_SIZE)") == 0;
    _exit(child == nullptr && named ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Where the room can be had, the child is made and gives its text as before.
  ASSERT_EQ(setSVorelConfig(rec, "SPARAM_RBUFFER_SIZE", "4096"), 0);
  Vorel* child = createChildVorelDNN(rec, "NULL", "NULL", prior.c_str(), norm.c_str(), kBatch, 0.8f, 0, 0);
  ASSERT_NE(child, nullptr);
  std::vector<float> x = utterance(12, 5);
  std::string heard = decode(child, x, 12);
  freeChildVorelDNN(child);
  EXPECT_EQ(heard, decode(rec, x, 12));
  freeMasterVorelDNN(rec);
}

TEST_F(SimdVorel, ConfigurationWeightsTheSharedNetwork) {
  build();
  makeDNN(2);
  Vorel* rec = master();
  ASSERT_NE(rec, nullptr);
  std::string cfg = tempPath("stt_vorel.cfg");
  std::ofstream(cfg) << "# search\nLM_WEIGHT = 1.2\n";
  getNArc(rec->lattice, 0)->weight = 1.0f;
  ASSERT_EQ(readSVorelConfig(rec, cfg.c_str()), 0);
  ASSERT_EQ(readSVorelConfig(rec, cfg.c_str()), 0);
  EXPECT_NEAR(getNArc(rec->lattice, 0)->weight, 1.44f, 1e-6);
  // The penalty goes to the arcs that output "#" only.
  ASSERT_EQ(setSVorelConfig(rec, "SPARAM_INS_PENALTY", "-2.5"), 0);
  EXPECT_NEAR(getNArc(rec->lattice, 0)->weight, 1.44f, 1e-6);
  EXPECT_EQ(getNArc(rec->lattice, 2)->weight, -2.5f);
  freeMasterVorelDNN(rec);
}

TEST_F(SimdVorel, DemoModelDirectoryLoadsAndDecodesAsTheServerDoes) {
  std::string dir = std::string(DECODER_DEMO_DIR) + "/";
  setSVorelLBCores(1);
  Vorel* rec = createMasterVorelDNN((dir + "stt_release.sam.bin").c_str(), (dir + "final.dnn.adapt").c_str(),
                                    (dir + "final.dnn.prior.bin").c_str(), (dir + "final.dnn.lda.bin").c_str(),
                                    128, 0, 0.8f, 0, (dir + "stt_release.sfsm.bin").c_str(),
                                    (dir + "stt_release.sym.bin").c_str());
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(readSVorelConfig(rec, DECODER_DEMO_CONFIG), 0);
  Vorel* child = createChildVorelDNN(rec, "NULL", "NULL", (dir + "final.dnn.prior.bin").c_str(),
                                     (dir + "final.dnn.lda.bin").c_str(), 128, 0, 0.8f, 0, "NULL", "NULL");
  ASSERT_NE(child, nullptr);
  // 1.5 s of frames of 11 x 40 floats, the scorer reading whole batches of 128.
  const int frames = 150, dim = 440;
  std::vector<float> x((size_t)256 * dim);
  std::mt19937 random(3);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (float& v : x) v = normal(random);
  resetSVorel(child);
  for (int t = 0; t < frames; t++) stepSARecFrameExt(child, t, dim, x.data() + (size_t)t * dim);
  char* text = getWBAdjustedResultSVorel(child, frames, 1, 2);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0], ' ');
  EXPECT_EQ(text[strlen(text) - 1], '\n');
  // The server's settings keep no records for word graphs: a graph is refused, never given
  // incomplete, and no file is written.
  reports().clear();
  std::string slf = tempPath("refused.slf");
  EXPECT_EQ(getResultSLFSVorelExt(child, frames, slf.c_str(), "#"), -1);
  EXPECT_TRUE(reported(-20, "getSARecResultSLFExt: No word graph: WORD_GRAPHS is 0"));
  EXPECT_FALSE(std::ifstream(slf).good());
  EXPECT_EQ(getSARecResultSLFPtr(child, frames), nullptr);
  EXPECT_TRUE(reported(-20, "getSARecResultSLF: No word graph: WORD_GRAPHS is 0"));
  EXPECT_EQ(reallocSVorel(child), 0);
  freeChildVorelDNN(child);
  freeMasterVorelDNN(rec);
}

TEST_F(SimdVorel, RecogniserLevelNamesServeTheDNNRoad) {
  build();
  makeDNN(2);
  std::vector<float> x = utterance(30, 7);
  Vorel* reference = master();
  ASSERT_NE(reference, nullptr);
  std::string expected = decode(reference, x, 30);
  EXPECT_NE(expected, "(none)");
  SARec* masters[] = {
      createMasterSARecDNN(sam.c_str(), dnn.c_str(), prior.c_str(), norm.c_str(), kBatch, 0, 0.8f, 0, sfsm.c_str(),
                           sym.c_str()),
      createSARecDNN2Ext(sam.c_str(), dnn.c_str(), prior.c_str(), norm.c_str(), kBatch, 0, 0.8f, 0, sfsm.c_str(),
                         sym.c_str()),
  };
  for (SARec* rec : masters) {
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(decode(rec, x, 30), expected);
    SARec* child = createChildSARecDNN(rec, "NULL", "NULL", prior.c_str(), norm.c_str(), kBatch, 0.8f, 0, 0);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(decode(child, x, 30), expected);
    freeChildSARecDNN(child);
    freeMasterSARecDNN(rec);
  }
  freeMasterVorelDNN(reference);
}

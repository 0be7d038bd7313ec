// dnn_make_fixture: its model, prior and normalisation files load the way a scorer loads them,
// the same seed gives the same bytes, and a forward pass gives posteriors; dnn_forward prints what
// the scorer gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/PomkDNNFeat.h"
#include "ops/PomkDNNFunc.h"
#include "dnn_test_net.h"
#include "libvoreldnn2.h"

namespace {

int makeFixture(const std::string& args) {
  return std::system((std::string(DNN_MAKE_FIXTURE) + " " + args + " 2>/dev/null").c_str());
}

}  // namespace

TEST(DnnFixtureTool, FilesLoadAndScoreLikeAScorerWould) {
  for (const char* kind : {"mv", "lda"}) {
    std::string prefix = scratchPath(std::string("fixture_") + kind);
    ASSERT_EQ(0, makeFixture("--model " + prefix + " --featdim 5 --win 3 --layers 24,MAXOUT:12,DROPOUT:12,7" +
                             " --act TANH --seed 4 --prior " + prefix + ".prior --norm " + prefix +
                             ".norm --norm-kind " + kind));
    _DNNSTRUCTCFG* s = loadNetForScoring(prefix);
    ASSERT_NE(nullptr, s) << kind;
    EXPECT_EQ(15, s->inCfg.numInputNode);
    EXPECT_EQ(7, s->outCfg.numOutputNode);
    _DNNFEATCFG* f = initOptDNNFeatConfig(0, 0, (prefix + ".norm").c_str(), 5, 3, 4, 0);
    ASSERT_NE(nullptr, f) << kind;
    float* hook = readPriorProb(0, 0, (prefix + ".prior").c_str(), 7, 0.8f, 4);
    ASSERT_NE(nullptr, hook) << kind;

    const int B = 4;
    std::vector<float> x(15 * B), scratch(15 * B);
    for (size_t i = 0; i < x.size(); i++) x[i] = (float)std::sin(0.3 * i);
    ASSERT_EQ(0, applyRunTimeDNNFeatNormConfig(&f->samp, &f->norm, x.data(), scratch.data(), B));
    std::vector<float> in = forwardAllLayers(s, x, B);
    for (int t = 0; t < B; t++) {
      double sum = 0;
      for (int j = 0; j < 7; j++) sum += in[t * 7 + j];
      EXPECT_NEAR(1.0, sum, 1e-5);
    }
    ASSERT_EQ(0, getLogLikelihoodDNNOutNode(0, in.data(), hook, 7, B));
    for (float v : in) EXPECT_TRUE(std::isfinite(v));

    memFreeFloat(0, 0, hook);
    closeDNNFeatConfig(f);
    deleteOptDeepNNetModel(s);
    freeDNNCFG(s);
  }
}

TEST(DnnFixtureTool, SeedDecidesTheBytesAndBadArgumentsAreRefused) {
  std::string a = scratchPath("seed_a"), b = scratchPath("seed_b"), c = scratchPath("seed_c");
  ASSERT_EQ(0, makeFixture("--model " + a + " --featdim 3 --win 2 --layers 8,4 --seed 9"));
  ASSERT_EQ(0, makeFixture("--model " + b + " --featdim 3 --win 2 --layers 8,4 --seed 9"));
  ASSERT_EQ(0, makeFixture("--model " + c + " --featdim 3 --win 2 --layers 8,4 --seed 10"));
  EXPECT_EQ(readBytes(a + ".bin"), readBytes(b + ".bin"));
  EXPECT_NE(readBytes(a + ".bin"), readBytes(c + ".bin"));
  EXPECT_NE(0, makeFixture("--model " + a + " --featdim 3 --win 2 --layers 8,CNN:4"));
  EXPECT_NE(0, makeFixture("--model " + a + " --featdim 0 --win 2 --layers 8,4"));
  EXPECT_NE(0, makeFixture("--model /nonexistent-dir/x --featdim 3 --win 2 --layers 8,4"));
}

TEST(DnnForwardTool, PrintsTheScorersBestOutputPerFrameAndRefusesPartFrames) {
  std::string prefix = scratchPath("forward_tool");
  ASSERT_EQ(0, makeFixture("--model " + prefix + " --featdim 4 --win 3 --layers 16,5 --prior " + prefix +
                           ".prior --norm " + prefix + ".norm"));
  const int n = 7, B = 4, dim = 12, nOut = 5;
  std::vector<float> frames = randomFrames(dim, 8, 3);
  std::vector<unsigned char> bytes((const unsigned char*)frames.data(),
                                   (const unsigned char*)(frames.data() + n * dim));
  writeBytes(prefix + ".feat", bytes);
  std::string cmd = std::string(DNN_FORWARD) + " --model " + prefix + " --norm " + prefix + ".norm --prior " +
                    prefix + ".prior --batch 4 --features " + prefix + ".feat";
  FILE* out = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, out);
  std::string text = fileText(out);
  EXPECT_EQ(0, pclose(out));

  DNN2* h = createDNN2Ext(0, 0, prefix.c_str(), (prefix + ".norm").c_str(), (prefix + ".prior").c_str(), B, 0.8f);
  ASSERT_NE(nullptr, h);
  for (int t = n; t < 8; t++)
    for (int i = 0; i < dim; i++) frames[(size_t)t * dim + i] = 0.0f;
  std::string want;
  std::vector<float> scores(nOut);
  for (int t = 0; t < n; t++) {
    calcDNN2SetLogExt(t, h, dim, &frames[(size_t)t * dim], nOut, scores.data());
    int best = (int)(std::max_element(scores.begin(), scores.end()) - scores.begin());
    char line[64];
    snprintf(line, sizeof line, "%d %d %f\n", t, best, scores[best]);
    want += line;
  }
  EXPECT_EQ(want, text);
  freeDNN2(h);
  free(h);

  writeBytes(prefix + ".part", std::vector<unsigned char>(bytes.begin(), bytes.end() - 4));
  EXPECT_NE(0, std::system((std::string(DNN_FORWARD) + " --model " + prefix + " --features " + prefix +
                            ".part 2>/dev/null >/dev/null").c_str()));
  EXPECT_NE(0, std::system((std::string(DNN_FORWARD) + " --model " + prefix + " 2>/dev/null").c_str()));
}

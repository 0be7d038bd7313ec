// Decoding run buffers and the es run-time calls: buffers with and without a feature
// configuration, partial batches, the prior hook attached once, and the frame fetch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/PomkDNNApis.h"
#include "ops/PomkDNNFunc.h"
#include "dnn_test_net.h"

TEST(DnnRunBuffers, PassesOfAPartialBatchReadOnlyTheGivenFrames) {
  _DNNSTRUCTCFG* s = buildAllKindsNet(2);
  ASSERT_NE(nullptr, s);
  _DNNRUNCFG* run = initOptRunTimeDNNConfig(s, nullptr, 8);
  ASSERT_NE(nullptr, run);
  EXPECT_EQ(nullptr, run->input);
  EXPECT_EQ(nullptr, run->featBuf);
  for (const int B : {3, 8}) {
    std::vector<float> frames = randomFrames(12, B, 40 + B);
    EXPECT_EQ(0.0f, evaluateDeepNNetModel(run, frames.data(), nullptr, B, 0));
    std::vector<double> out;
    std::vector<float> layerIn = frames;
    for (int k = 0; k < s->numLayer; k++) {
      out = referenceLayer(*s->nets[k], layerIn, B);
      layerIn.assign(out.begin(), out.end());
    }
    for (size_t i = 0; i < out.size(); i++) EXPECT_NEAR(out[i], run->act[s->numLayer][i], 1e-5) << B << " at " << i;
  }
  std::vector<float> frames = randomFrames(12, 9, 1);
  EXPECT_TRUE(std::isnan(evaluateDeepNNetModel(run, frames.data(), nullptr, 9, 0)));
  std::string err =
      stderrOf([&] { EXPECT_TRUE(std::isnan(evaluateDeepNNetModel(run, frames.data(), frames.data(), 2, 0))); });
  EXPECT_EQ("evaluateDeepNNetModel: labels given to run buffers without error buffers\n", err);

  EXPECT_EQ("getLogLikelihoodDeepNNetModel: run buffers have no prior hook\n",
            stderrOf([&] { EXPECT_EQ(-1, getLogLikelihoodDeepNNetModel(run, 2)); }));
  EXPECT_EQ("showExtraRunTimeDNNConfig: hook is null\n", stderrOf([&] { showExtraRunTimeDNNConfig(run, 4, 8); }));
  float* hook = readPriorProb(0, 0, nullptr, 4, 1.0f, 8);
  float* second = readPriorProb(0, 0, nullptr, 4, 1.0f, 8);
  ASSERT_EQ(0, setExtraRunTimeDNNConfig(run, hook));
  EXPECT_EQ("setExtraRunTimeDNNConfig: hook is already used\n",
            stderrOf([&] { EXPECT_EQ(-1, setExtraRunTimeDNNConfig(run, second)); }));
  memFreeFloat(0, 0, second);
  // ln(posterior) + ln(4): with a uniform prior of weight 1 the scores' exponentials sum to 4.
  ASSERT_EQ(0, calLogLikelihoodDNNModel(run, frames.data(), 2));
  for (int t = 0; t < 2; t++) {
    double sum = 0;
    for (int j = 0; j < 4; j++) sum += std::exp(run->act[s->numLayer][t * 4 + j]);
    EXPECT_NEAR(4.0, sum, 1e-4);
  }
  closeOptRunTimeDNNConfig(s, nullptr, run);
  freeTestNet(s);
}

// Run buffers are bounded before the first allocation, for decoding and training alike.
TEST(DnnRunBuffers, BatchesBeyondTheRunBufferBoundAreRefused) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 1, {{NNET_LAYER, ACT_SOFTMAX, 4, {}}}, 1);
  ASSERT_NE(nullptr, s);
  const std::string message = "initOptDNNRUNConfig: 268435456 frames of this network need more than";
  EXPECT_EQ(0u, stderrOf([&] { EXPECT_EQ(nullptr, initOptDNNRUNConfig(s, 1 << 28)); }).find(message));
  EXPECT_EQ(0u, stderrOf([&] { EXPECT_EQ(nullptr, initDNNRUNConfig(s, 1 << 28)); }).find(message));
  freeTestNet(s);
}

TEST(DnnRunBuffers, FetchTakesBatchesUntilNoFrameIsLeftAndRestartsAtZero) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 3, {{NNET_LAYER, ACT_SOFTMAX, 3, {}}}, 5);
  ASSERT_NE(nullptr, s);
  _DNNFEATCFG* feat = esInitDNNFEATConfig(0, 0, nullptr, 2, 3, 4, 0);
  ASSERT_NE(nullptr, feat);
  _DNNRUNCFG* run = esInitRunTimeDNNConfig(s, feat, 4, nullptr, 0.8f, 3);
  ASSERT_NE(nullptr, run);
  std::vector<float> frames = randomFrames(6, 10, 8);
  for (int want : {4, 4, 2}) {
    int first = feat->samp.readIdx;
    ASSERT_EQ(want, esGetFeature(run, feat, 4, frames.data(), 10));
    for (int i = 0; i < want * 6; i++) EXPECT_EQ(frames[(size_t)first * 6 + i], run->input[i]);
  }
  EXPECT_EQ(-1, esGetFeature(run, feat, 4, frames.data(), 10));
  esResetFrameIndex(feat);
  EXPECT_EQ(4, esGetFeature(run, feat, 9, frames.data(), 10));
  EXPECT_EQ(0, esGetTransFeature(run, feat, 4));
  EXPECT_EQ(0, esGetOutFeatureInDNNExt(run, run->input, 4));
  EXPECT_EQ(run->act[1], esGetLogLikelihoodFromDNN(run, nullptr, 12));
  esCloseRunTimeDNNConfig(run, s, feat);
  esCloseDNNFeatConfig(feat);
  freeTestNet(s);
}

TEST(DnnNetworkMembers, OutputErrorTotalsAndAutoencoderTie) {
  const float Y[2] = {0.25f, 0.75f}, label[1] = {2.0f}, ones[2] = {1.0f, 1.0f};
  float D[2], E[2];
  double S[2];
  struct Case {
    int errKind;
    double total;
  } cases[] = {{ERR_CE, -std::log(0.75)}, {ERR_MSE, 0.0625}};
  for (const Case& c : cases) {
    EXPECT_NEAR(c.total, getEBPTrainErrorAndDerivInfoSimple(0, 0, Y, label, nullptr, -1.0f, D, E, S, 2, 1, c.errKind,
                                                            ACT_SOFTMAX, ones, 0),
                1e-5)
        << c.errKind;
    EXPECT_NEAR(c.total, getEBPTrainErrorAndDerivInfo(0, 0, Y, label, nullptr, -1.0f, D, E, S, 2, 1, c.errKind,
                                                      ACT_SOFTMAX, ones, 0),
                1e-5)
        << c.errKind;
  }

  _DNNSTRUCTCFG* s = buildTestNet(3, 1, {{NNET_LAYER, ACT_SIGMOID, 2, {}}, {NNET_LAYER, ACT_SIGMOID, 3, {}}}, 4);
  ASSERT_NE(nullptr, s);
  esNNet *a = s->nets[0], *b = s->nets[1];
  std::vector<float> wa(a->W, a->W + 6), wb(b->W, b->W + 6);
  updateNNet4AE(a, b);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 2; j++) {
      float mean = 0.5f * (wa[j * 3 + i] + wb[i * 2 + j]);
      EXPECT_FLOAT_EQ(mean, a->W[j * 3 + i]);
      EXPECT_FLOAT_EQ(mean, b->W[i * 2 + j]);
    }
  EXPECT_EXIT(updateNNet4AE(a, a), testing::ExitedWithCode(255),
              "updateNNet4AE: not same between W1 and W2' size\\(W1:V\\[3\\]xH\\[2\\] vs W2:V\\[3\\]xH\\[2\\]");

  resetLRateDeepNNetModel(s, 0.125f);
  EXPECT_EQ(0.125f, b->lRate);
  ASSERT_EQ(0, resetDeepNNetModel(s, 0));
  EXPECT_EQ(0.0f, a->W[0]);
  std::string shown = stderrOf([&] { showDeepNNetModel(s); });
  EXPECT_EQ(0u, shown.find("[Lay:1][NNET]\n"));
  EXPECT_NE(std::string::npos, shown.find("[Lay:2][NNET]\n"));
  freeTestNet(s);
}

TEST(DnnNetworkMembers, EvaluationOutputsNameEachUtteranceAndItsLabels) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 1, {{NNET_LAYER, ACT_SOFTMAX, 3, {}}}, 9);
  ASSERT_NE(nullptr, s);
  _DNNRUNCFG* run = initOptRunTimeDNNConfig(s, nullptr, 2);
  ASSERT_NE(nullptr, run);
  const float frames[4] = {1, 0, 0, 1};
  ASSERT_EQ(0, getDNNOutFeatures(run, (float*)frames, 2));
  const float* Y = run->act[1];
  int best0 = (int)(std::max_element(Y, Y + 3) - Y), best1 = (int)(std::max_element(Y + 3, Y + 6) - (Y + 3));

  std::string mlf = scratchPath("eval.mlf"), prob = scratchPath("eval.prob");
  char name[] = "utt1";
  char* names[] = {name};
  int counts[] = {2};
  _DNNUTTCFG utt{};
  utt.uttMode = 1;
  utt.numUtt = 1;
  utt.uttNames = names;
  utt.uttFrames = counts;
  utt.decMLFName = &mlf[0];
  utt.decProbName = &prob[0];
  ASSERT_EQ(0, initDecodeResultDeepNNetModel(&utt));
  printFnameDecodeResultDeepNNetModel(&utt);
  const float labels[2] = {(float)(best0 + 1), 1.0f + (float)((best1 + 1) % 3)};
  EXPECT_EQ(1, getEvaluationResultDeepNNetModel(run, 2, labels, 10));
  closeDecodeResultDeepNNetModel(&utt);
  std::vector<unsigned char> text = readBytes(mlf);
  EXPECT_EQ(0u, std::string(text.begin(), text.end()).find("#!MLF!#\n\"utt1\"\n"));
  text = readBytes(prob);
  EXPECT_EQ(0u, std::string(text.begin(), text.end()).find("#!DNNPROB!#\n\"utt1\"\n3 2\n"));

  std::string unwritable = "/nonexistent/out.mlf";
  utt.decMLFName = &unwritable[0];
  EXPECT_EQ("initDecodeResultDeepNNetModel: cannot create /nonexistent/out.mlf\n",
            stderrOf([&] { EXPECT_EQ(-1, initDecodeResultDeepNNetModel(&utt)); }));
  closeOptRunTimeDNNConfig(s, nullptr, run);
  freeTestNet(s);
}

// Decoding run buffers and the es run-time calls: buffers with and without a feature
// configuration, partial batches, the prior hook attached once, and the frame fetch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PomkDNNApis.h"
#include "PomkDNNFunc.h"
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

// Network layer: forward pass of every kind and activation against a double-precision
// reference, CNN geometry, dropout in scoring and training, and the layer's file block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ops/PomkDNNFunc.h"
#include "gpu/PomkDNNFuncDev.h"
#include "dnn_test_net.h"

namespace {


void expectLayerMatchesReference(const esNNet& L, int B, unsigned seed, const char* what) {
  std::vector<float> in = randomFrames(L.nVis, B, seed), out((size_t)L.nHid * B, 123.0f);
  _DNNRUNFBCFG* fb = createOptDNNRUNFBConfig(&L, B);
  ASSERT_NE(nullptr, fb) << what;
  if (L.layKind == RNN_LAYER) L.setZeroRecurrentActInfo(fb);
  ASSERT_EQ(0, L.getActivation(in.data(), out.data(), B, fb)) << what;
  std::vector<double> ref = referenceLayer(L, in, B);
  for (size_t i = 0; i < out.size(); i++)
    ASSERT_NEAR(ref[i], out[i], 2e-5 * std::max(1.0, std::fabs(ref[i]))) << what << " at " << i;
  deleteOptDNNRUNFBConfig(&L, fb);
}

}  // namespace

TEST(DnnLayerForward, FullyConnectedLayerForEveryActivation) {
  for (int act : {ACT_SIGMOID, ACT_SOFTMAX, ACT_TANH, ACT_TANH2, ACT_RELU, ACT_LINEAR}) {
    _DNNSTRUCTCFG* s = buildTestNet(3, 2, {{NNET_LAYER, act, 7, {}}}, 5 + act);
    ASSERT_NE(nullptr, s);
    expectLayerMatchesReference(*s->nets[0], 5, 17, getSymName(NN_symMap, act));
    freeTestNet(s);
  }
}

TEST(DnnLayerForward, EveryLayerKindOfAMixedNetwork) {
  _DNNSTRUCTCFG* s = buildAllKindsNet(3);
  ASSERT_NE(nullptr, s);
  for (int k = 0; k < s->numLayer; k++)
    expectLayerMatchesReference(*s->nets[k], 4, 40 + k, getSymName(NN_symLayMap, s->layers[k].layKind));
  freeTestNet(s);
}

TEST(DnnLayerForward, CnnWithoutSharedWeightsSeesOnlyItsOwnMap) {
  // Two 3 x 3 maps, 2 x 2 filters, one filter per map group, no pooling: 2 x 4 outputs.
  _CNNTRCFG cnn{0, 2, 3, 3, 1, 2, 2, 1, 1, 1, 1};
  _DNNSTRUCTCFG* s = buildTestNet(9, 2, {{CNN_LAYER, ACT_SIGMOID, 8, cnn}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 8);
  ASSERT_NE(nullptr, s);
  const esNNet& L = *s->nets[0];
  EXPECT_EQ(8, L.nVisExt);
  EXPECT_EQ(2, L.nHidExt);
  for (int r = 0; r < 8; r++) {
    EXPECT_EQ(r < 4 ? 1.0f : 0.0f, L.R[0][r] == 0 ? 0.0f : 1.0f) << r;   // filter of map 0 sees rows 0..3
    EXPECT_EQ(r < 4 ? 0.0f : 1.0f, L.W[r] == 0 ? 1.0f : 0.0f) << r;      // masked weights are zero
  }
  expectLayerMatchesReference(L, 3, 9, "CNN without shared weights");
  freeTestNet(s);
}

TEST(DnnLayerGeometry, PoolingWindowsRoundUpAndLeaveEmptyPlaces) {
  esNNet L;
  L.layKind = CNN_LAYER;
  L.setCNNParm(1, 1, 6, 1, 1, 2, 1, 1, 1, 2, 1);  // hOut 5, hMaxPool 2
  EXPECT_EQ(5, L.hOut);
  EXPECT_EQ(3, L.hPooled);
  EXPECT_EQ(6, L.poolUnits);
  L.nVis = 6;
  L.nHid = 6;
  L.actKind = ACT_LINEAR;
  L.updatable = 1;
  ASSERT_EQ(0, L.checkNNetGeometry(1));
  ASSERT_EQ(0, L.createOptNNet());
  ASSERT_EQ(0, L.resetNNet(0));
  std::vector<float> in(6, 1.0f), out(6);
  _DNNRUNFBCFG* fb = createOptDNNRUNFBConfig(&L, 1);
  ASSERT_EQ(0, L.getActivation(in.data(), out.data(), 1, fb));
  EXPECT_EQ((std::vector<float>{0, 0, 0, 0, 0, -1e20f}), out);
  deleteOptDNNRUNFBConfig(&L, fb);
  L.deleteOptNNet();

  testing::internal::CaptureStderr();
  L.nHid = 7;
  EXPECT_EQ(-1, L.checkNNetGeometry(2));
  L.nHid = 6;
  L.actKind = 9;
  EXPECT_EQ(-1, L.checkNNetGeometry(3));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("2 Layer: outputs differ from filters times pooling places"));
  EXPECT_NE(std::string::npos, err.find("3 Layer: invalid activation"));
}

TEST(DnnLayerForward, DropoutPassesThroughWhenScoringAndMasksWhenTraining) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 2, {{DROPOUT_LAYER, ACT_LINEAR, 4, {}}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 1);
  ASSERT_NE(nullptr, s);
  esNNet& L = *s->nets[0];
  L.dropoutProp = 0.5f;
  L.dropoutScale = 0.2f;
  std::vector<float> in(4 * 50, 1.0f), out(4 * 50);
  _DNNRUNFBCFG* fb = createOptDNNRUNFBConfig(&L, 50);
  ASSERT_EQ(0, L.getActivation(in.data(), out.data(), 50, fb));
  EXPECT_EQ(in, out);

  float** mask = createExtParm(0, 0, 1, in.size());
  fb->training = 1;
  fb->layerMask = mask;
  ASSERT_EQ(0, L.getActivation(in.data(), out.data(), 50, fb));
  int kept = 0;
  for (float v : out) {
    EXPECT_TRUE(std::fabs(v - 1.8f) < 1e-6 || std::fabs(v - 0.2f) < 1e-6) << v;
    kept += std::fabs(v - 1.8f) < 1e-6;
  }
  EXPECT_NEAR(100, kept, 40);
  deleteExtParm(mask, 0, 0, 1);
  fb->layerMask = nullptr;
  deleteOptDNNRUNFBConfig(&L, fb);
  freeTestNet(s);
}

TEST(DnnLayerForward, MaxoutRecordsTiesUnlessFast) {
  _DNNSTRUCTCFG* s = buildTestNet(10, 1, {{MAXOUT_LAYER, ACT_LINEAR, 3, {}}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 1);
  ASSERT_NE(nullptr, s);
  esNNet& L = *s->nets[0];
  std::vector<float> in = {1, 3, 2, 5, 5, 0, -1, -4, -2, 7}, out(3);
  float** mask = createExtParm(0, 0, 1, 10);
  _DNNRUNFBCFG fb{};
  fb.layerMask = mask;
  ASSERT_EQ(0, L.getActivation(in.data(), out.data(), 1, &fb));
  EXPECT_EQ((std::vector<float>{3, 5, 7}), out);
  EXPECT_EQ((std::vector<float>{0, 1, 0, 1, 1, 0, 0, 0, 0, 1}), std::vector<float>(mask[0], mask[0] + 10));
  setZeroFloat(0, mask[0], 10, 1);
  L.fastMaxOut = 1;
  ASSERT_EQ(0, L.getActivation(in.data(), out.data(), 1, &fb));
  EXPECT_EQ(std::vector<float>(10, 0.0f), std::vector<float>(mask[0], mask[0] + 10));
  deleteExtParm(mask, 0, 0, 1);
  freeTestNet(s);
}

TEST(DnnLayerParameters, ResetZeroLeavesEveryParameterZero) {
  _DNNSTRUCTCFG* s = buildAllKindsNet(4);
  ASSERT_NE(nullptr, s);
  for (int k = 0; k < s->numLayer; k++) {
    esNNet& L = *s->nets[k];
    ASSERT_EQ(0, L.resetNNetExt(0));
    if (!L.updatable) {
      EXPECT_EQ(nullptr, L.W);
      continue;
    }
    size_t n = (size_t)L.getNVisExt() * L.getNHidExt();
    for (size_t i = 0; i < n; i++) ASSERT_EQ(0.0f, L.W[i]);
    for (int j = 0; j < L.getNHidExt(); j++) ASSERT_EQ(0.0f, L.hBias[j]);
  }
  freeTestNet(s);
}

// A value that is not finite is refused naming the layer, the array, its index and the file.
TEST(DnnLayerFile, SizeMismatchShortArraysAndValuesNotFiniteLeaveTheLayerUnchanged) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 1, {{NNET_LAYER, ACT_SOFTMAX, 3, {}}}, 2);
  ASSERT_NE(nullptr, s);
  esNNet& L = *s->nets[0];
  std::vector<float> before(L.W, L.W + 6);

  struct Case {
    std::vector<int> ints;
    int floats;
    int bad;  // index among the floats of a value that is not finite, or -1
    float value;
    const char* message;
  } cases[] = {{{2, 4}, 9, -1, 0, "1 Layer: different size : 2x4, (ref:2x3)\n"},
               {{2, 3}, 4, -1, 0, "1 Layer: different Weight file size : 4, (ref:6)\n"},
               {{2, 3}, 7, -1, 0, "1 Layer: different hBias file size : 1, (ref:3)\n"},
               {{2, 3}, 9, 4, NAN, "loadNNet: layer 1 Weight 4 of m.bin is nan\n"},
               {{2, 3}, 9, 0, -INFINITY, "loadNNet: layer 1 Weight 0 of m.bin is -inf\n"},
               {{2, 3}, 9, 8, NAN, "loadNNet: layer 1 hBias 2 of m.bin is nan\n"},
               {{2, 3}, 9, 6, INFINITY, "loadNNet: layer 1 hBias 0 of m.bin is inf\n"}};
  for (const auto& c : cases) {
    FILE* fp = tmpfile();
    fwrite(c.ints.data(), sizeof(int), c.ints.size(), fp);
    std::vector<float> values(c.floats, 9.0f);
    if (c.bad >= 0) values[c.bad] = c.value;
    fwrite(values.data(), sizeof(float), values.size(), fp);
    rewind(fp);
    testing::internal::CaptureStderr();
    EXPECT_EQ(-1, L.loadNNet(fp, 1, "m.bin"));
    EXPECT_EQ(c.message, testing::internal::GetCapturedStderr());
    EXPECT_EQ(before, std::vector<float>(L.W, L.W + 6));
    fclose(fp);
  }
  freeTestNet(s);
}

TEST(DnnLayerFile, MaxoutAndDropoutBlocksAreEightBytes) {
  _DNNSTRUCTCFG* s = buildTestNet(6, 1, {{MAXOUT_LAYER, ACT_LINEAR, 3, {}}, {DROPOUT_LAYER, ACT_LINEAR, 3, {}},
                                         {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 2);
  ASSERT_NE(nullptr, s);
  for (int k = 0; k < 2; k++) {
    FILE* fp = tmpfile();
    ASSERT_EQ(0, s->nets[k]->saveNNet(fp));
    EXPECT_EQ(8, ftell(fp));
    rewind(fp);
    EXPECT_EQ(0, s->nets[k]->loadNNet(fp, k + 1, "m.bin"));
    fclose(fp);
  }
  freeTestNet(s);
}

TEST(DnnLayerDump, TextBlockListsWeightsByInputRow) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 1, {{NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 2);
  ASSERT_NE(nullptr, s);
  esNNet& L = *s->nets[0];
  float w[4] = {1, 2, 3, 4}, b[2] = {5, 6};
  std::copy(w, w + 4, L.W);
  std::copy(b, b + 2, L.hBias);
  FILE* fp = tmpfile();
  ASSERT_EQ(0, L.printTXTNNet(fp, 1));
  EXPECT_EQ("<NNET> 1 0 2 2\n<INTERACT>\n 1.000000e+00 3.000000e+00\n 2.000000e+00 4.000000e+00\n"
            "<HBIAS>\n 5.000000e+00 6.000000e+00\n",
            fileText(fp));
  fclose(fp);
  freeTestNet(s);
}

TEST(DnnLayerDump, WeightImageTilesEveryUnitOnABackground) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 2, {{NNET_LAYER, ACT_SOFTMAX, 3, {}}}, 2);
  ASSERT_NE(nullptr, s);
  esNNet& L = *s->nets[0];
  for (int i = 0; i < 12; i++) L.W[i] = 0.1f * (i + 1);
  FILE* fp = tmpfile();
  L.printNNet4Anal(fp, 2, 2, nullptr, 0);
  // Three 2 x 2 tiles, one per row of tiles (floor(sqrt(3)) = 1), each followed by a background
  // row and column; all weights are positive, so the background is the largest weight.
  std::string expected;
  char value[32];
  for (int row = 0; row < 9; row++) {
    for (int col = 0; col < 3; col++) {
      int tile = row / 3, r = row % 3;
      float v = (r == 2 || col == 2) ? 1.2f : L.W[tile * 4 + col * 2 + r];
      snprintf(value, sizeof(value), " %f", v);
      expected += value;
    }
    expected += "\n";
  }
  EXPECT_EQ(expected, fileText(fp));
  fclose(fp);

  // The background follows the smallest weight.
  struct Case {
    float lowest, background;
  } cases[] = {{-0.1f, -0.5f}, {-0.5f, -1.0f}, {-2.0f, -6.0f}};
  for (const auto& c : cases) {
    L.W[0] = c.lowest;
    fp = tmpfile();
    L.printNNet4Anal(fp, 2, 2, nullptr, 1);  // one tile: a 3 x 3 canvas
    std::string text = fileText(fp);
    float last = 0;
    sscanf(text.c_str() + text.rfind(' '), "%f", &last);
    EXPECT_FLOAT_EQ(c.background, last) << c.lowest;
    fclose(fp);
  }
  EXPECT_EXIT(L.printNNet4Anal(stdout, 3, 2, nullptr, 0), testing::ExitedWithCode(255),
              "printNNet4Anal: Different Dimension \\(4 != 3x2\\)");
  freeTestNet(s);
}

TEST(DnnLayerDump, AnalysisDumpWritesTheFirstUpdatableLayerThroughTheLdaMatrix) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 1, {{MAXOUT_LAYER, ACT_LINEAR, 2, {}}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 2);
  ASSERT_NE(nullptr, s);
  float w[4] = {1, 2, 3, 4};
  std::copy(w, w + 4, s->nets[1]->W);
  s->inCfg = _DNNINCFG{1, 2, 2};  // the analysed layer's inputs form the 2 x 1 map
  std::string prefix = scratchPath("anal"), norm = scratchPath("anal.lda");
  std::vector<unsigned char> lda;
  int head[2] = {1, 2};
  double values[6] = {0, 1, 1, 0, 0, 0};  // a swap of the two inputs, zero bias
  lda.insert(lda.end(), (unsigned char*)head, (unsigned char*)head + 8);
  lda.insert(lda.end(), (unsigned char*)values, (unsigned char*)values + 48);
  writeBytes(norm, lda);
  _DNNANALCFG anal{-1};
  ASSERT_EQ(0, saveLayerWeight4AnalDeepNNetModel(prefix.c_str(), s, norm.c_str(), &anal));
  std::vector<unsigned char> text = readBytes(prefix + ".L2.NNET.anal.txt");
  // Two 2 x 1 tiles of the swapped weights, one per row of tiles, on the background 4.
  EXPECT_EQ(" 2.000000 4.000000\n 1.000000 4.000000\n 4.000000 4.000000\n"
            " 4.000000 4.000000\n 3.000000 4.000000\n 4.000000 4.000000\n",
            std::string(text.begin(), text.end()));
  freeTestNet(s);
}

TEST(DnnLayerSharing, ThreadsScoreOneNetworkConcurrentlyWithTheirOwnScratch) {
  _DNNSTRUCTCFG* s = buildAllKindsNet(6);
  ASSERT_NE(nullptr, s);
  initOptDeepNNetModelConfig(s, 0);
  const int B = 8;
  std::vector<float> frames = randomFrames(12, B, 77);
  std::vector<float> expected = forwardAllLayers(s, frames, B);
  std::vector<std::vector<float>> results(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; round++) results[t] = forwardAllLayers(s, frames, B);
    });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(expected, r);
  freeTestNet(s);
}

TEST(DnnLayerSharing, GpuNetworkIsRefusedWithoutGpuBackEnd) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 1, {{NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 1);
  ASSERT_NE(nullptr, s);
  deleteDeepNNetModel(s);
  s->useGPU = 1;
  ASSERT_EQ(0, createDeepNNetModel(s));
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, initOptDeepNNetModel(s));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("no GPU back end in this program"));
  deleteOptDeepNNetModel(s);
  freeDNNCFG(s);
}

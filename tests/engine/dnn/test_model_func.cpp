// Model arithmetic on tiny networks against hand results, the gradient projection and its
// parallel pass, and the settings records of editing and combination.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "config/PomkDNNCfgEdit.h"
#include "train/PomkDNNProc.h"
#include "train/PomkDeepNNetFunc.h"
#include "dnn_test_net.h"

namespace {

double squaredNorm(const esNNet* L) {
  double s = 0;
  for (int i = 0; i < L->nVis * L->nHid; i++) s += (double)L->W[i] * L->W[i];
  for (int j = 0; j < L->nHid; j++) s += (double)L->hBias[j] * L->hBias[j];
  return s;
}

_DNNSTRUCTCFG* threeLayers(unsigned seed) {
  return buildTestNet(
      3, 1, {{NNET_LAYER, ACT_SIGMOID, 4, {}}, {MAXOUT_LAYER, ACT_LINEAR, 2, {}}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}},
      seed);
}

}  // namespace

TEST(DnnModelFunc, NormsSimilaritiesAndWeightedSumsSkipLayersWithoutParameters) {
  _DNNSTRUCTCFG* a = threeLayers(1);
  _DNNSTRUCTCFG* b = threeLayers(2);
  ASSERT_NE(nullptr, a);
  double norms[3] = {-1, -1, -1}, self[2], cross[2];
  ASSERT_EQ(0, getNormDeepNNetModelFuncGen(0, 0, 3, a->nets, norms));
  EXPECT_NEAR(squaredNorm(a->nets[0]), norms[0], 1e-4);
  EXPECT_NEAR(squaredNorm(a->nets[2]), norms[1], 1e-4);
  EXPECT_EQ(-1, norms[2]);
  ASSERT_EQ(0, getSimilarityDeepNNetModelFuncGen(0, 0, 3, a->nets, a->nets, self));
  EXPECT_NEAR(norms[0], self[0], 1e-4);
  ASSERT_EQ(0, getSimilarityDeepNNetModelFuncGen(0, 0, 3, a->nets, b->nets, cross));
  double dot = 0;
  for (int i = 0; i < 4; i++) dot += (double)a->nets[2]->W[i] * b->nets[2]->W[i];
  for (int j = 0; j < 2; j++) dot += (double)a->nets[2]->hBias[j] * b->nets[2]->hBias[j];
  EXPECT_NEAR(dot, cross[1], 1e-5);

  std::vector<float> w0(a->nets[0]->W, a->nets[0]->W + 12), w2(a->nets[2]->W, a->nets[2]->W + 4);
  b->nets[2]->updStat[1] = 4.0;
  b->nets[2]->updStatCount = 10;
  double weights[2] = {0.5, -2.0};
  ASSERT_EQ(0, addDeepNNetModelFuncGen(0, 0, 3, a->nets, b->nets, weights));
  for (int i = 0; i < 12; i++) EXPECT_NEAR(w0[i] + 0.5f * b->nets[0]->W[i], a->nets[0]->W[i], 1e-6);
  for (int i = 0; i < 4; i++) EXPECT_NEAR(w2[i] - 2.0f * b->nets[2]->W[i], a->nets[2]->W[i], 1e-6);
  EXPECT_DOUBLE_EQ(-8.0, a->nets[2]->updStat[1]);
  EXPECT_DOUBLE_EQ(-20.0, a->nets[2]->updStatCount);

  _DNNSTRUCTCFG* copy = copyDeepNNetModel(a);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(std::vector<float>(a->nets[2]->W, a->nets[2]->W + 4),
            std::vector<float>(copy->nets[2]->W, copy->nets[2]->W + 4));
  _DNNSTRUCTCFG* other = buildTestNet(3, 1, {{NNET_LAYER, ACT_SOFTMAX, 5, {}}}, 3);
  EXPECT_EQ("copyLayerDeepNNetModel: not same between src and dst W, b, c size(src:V[3]xH[5] vs dst:V[3]xH[4]\n",
            stderrOf([&] { EXPECT_EQ(-1, copyLayerDeepNNetModel(a->nets[0], other->nets[0])); }));
  EXPECT_NE("", stderrOf([&] { EXPECT_EQ(-1, addDeepNNetModelFunc(1, a->nets, other->nets, 1.0)); }));
  freeTestNet(other);
  freeTestNet(copy);
  freeTestNet(a);
  freeTestNet(b);
}

TEST(DnnModelFunc, TransposedCopyMapsOutputsBackToInputs) {
  float A[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3, column-major
  float* T = transposeMatrix(A, 2, 3);
  EXPECT_EQ((std::vector<float>{1, 3, 5, 2, 4, 6}), std::vector<float>(T, T + 6));
  delete[] T;
  _DNNSTRUCTCFG* s = buildTestNet(3, 1, {{NNET_LAYER, ACT_SIGMOID, 2, {}}, {NNET_LAYER, ACT_SIGMOID, 3, {}}}, 4);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(0, copyTransposedLayer(s->nets[1], s->nets[0], nullptr));
  for (int v = 0; v < 3; v++)
    for (int h = 0; h < 2; h++) EXPECT_EQ(s->nets[0]->W[h * 3 + v], s->nets[1]->W[v * 2 + h]);
  EXPECT_NE("", stderrOf([&] { EXPECT_EQ(-1, copyTransposedLayer(s->nets[0], s->nets[0], nullptr)); }));
  freeTestNet(s);
}

// Sigmoid units seen in 100 frames: ratio = updStat / (100 x 0.25).
TEST(DnnModelFunc, UnitRepairScalesSaturatedUnitsAndShiftsReLUBiases) {
  _DNNSTRUCTCFG* s = buildTestNet(
      2, 1, {{NNET_LAYER, ACT_SIGMOID, 3, {}}, {NNET_LAYER, ACT_RELU, 1, {}}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 5);
  ASSERT_NE(nullptr, s);
  esNNet* L = s->nets[0];
  L->updStatCount = 100;
  L->updStat[0] = 5.0;   // 0.2: alone
  L->updStat[1] = 1.25;  // 0.05: halved
  L->updStat[2] = 0.25;  // 0.01: halved, capped by parmScale
  esNNet* R = s->nets[1];
  R->updStatCount = 100;
  R->updStat[0] = 90;  // 0.9: bias lowered
  std::vector<float> W(L->W, L->W + 6), b(L->hBias, L->hBias + 3);
  float rb = R->hBias[0];
  ASSERT_EQ(0, fixParmDeepNNetModel(3, s->nets, {0.1f, 0.75f, 2.0f, 1.0f}));
  for (int k = 0; k < 3; k++) {
    float f = k == 0 ? 1.0f : 0.5f;
    EXPECT_FLOAT_EQ(b[k] * f, L->hBias[k]);
    for (int v = 0; v < 2; v++) EXPECT_FLOAT_EQ(W[k * 2 + v] * f, L->W[k * 2 + v]);
  }
  EXPECT_FLOAT_EQ(rb - 1.0f, R->hBias[0]);
  freeTestNet(s);
}

TEST(DnnModelFunc, NewLearningRatesFollowTheRelativeChangeOfEachLayer) {
  _DNNSTRUCTCFG* prev = buildTestNet(2, 1, {{NNET_LAYER, ACT_SIGMOID, 2, {}}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 6);
  _DNNSTRUCTCFG* cur = copyDeepNNetModel(prev);
  ASSERT_NE(nullptr, cur);
  EXPECT_EQ("modifyLRatesDeepNNetModel : Previous and Current DNNdef are SAME.\n", stderrOf([&] {
              EXPECT_EQ(-1, modifyLRatesDeepNNetModel(prev, cur, {1, 1, -1}));
            }));
  prev->layers[0].LRATE = 0.1f;
  prev->layers[1].LRATE = 0.2f;
  cur->layers[0].LRATE = 0.05f;
  cur->layers[1].LRATE = 0.3f;
  double r[2];
  for (int l = 0; l < 2; l++) {
    esNNet* L = cur->nets[l];
    for (int i = 0; i < 4; i++) L->W[i] *= l == 0 ? 1.1f : 1.5f;  // only W changes
    double d = 0, p = 0;
    for (int i = 0; i < 4; i++) {
      d += std::pow((double)prev->nets[l]->W[i] - L->W[i], 2);
      p += std::pow((double)prev->nets[l]->W[i], 2);
    }
    for (int j = 0; j < 2; j++) p += std::pow((double)prev->nets[l]->hBias[j], 2);
    r[l] = std::sqrt(d) / std::sqrt(p);
  }
  ASSERT_EQ(0, modifyLRatesDeepNNetModel(prev, cur, {2.0f, 1.0f, -1.0f}));
  double l0 = 0.1 / r[0] * 2.0, l1 = 0.2 / r[1], g = 0.05, h = std::sqrt(l0 * l1);
  EXPECT_NEAR(l0 * g / h, cur->layers[0].LRATE, 1e-6);
  EXPECT_NEAR(l1 * g / h, cur->layers[1].LRATE, 1e-6);
  EXPECT_NEAR(0.05, std::sqrt((double)cur->layers[0].LRATE * cur->layers[1].LRATE), 1e-6);
  EXPECT_EQ(0.0f, cur->layers[1].PRECONMAXS);
  freeTestNet(prev);
  freeTestNet(cur);
}

// The projection of one block on the network itself: v_j = <gradient_j, W_j>, P = v v^T packed.
TEST(DnnModelFunc, GradientProjectionAddsTheOuterProductOfTheProjections) {
  _DNNSTRUCTCFG* s = buildTestNet(2, 1, {{NNET_LAYER, ACT_SIGMOID, 3, {}}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 7);
  ASSERT_NE(nullptr, s);
  for (int k = 0; k < 2; k++) s->nets[k]->enablePrecon = s->nets[k]->enableMomentum = 0;
  _DNNSTRUCTCFG* grad = copyDeepNNetModel(s);
  _DNNCOMBINECFG* combine = createDNNCOMBINEConfigExt(1, 2);
  ASSERT_NE(nullptr, combine);
  std::vector<double> P(4, 0.0);
  _DNNRUNCFG* run = initDNNRUNConfig(s, 4);
  ASSERT_EQ(0, initDNNRUNFBConfig(run, 4));
  std::vector<float> in = randomFrames(2, 4, 9), labels = {1, 2, 2, 1};
  _DNNSTRUCTCFG* models[1] = {s};
  s->nets[1]->setLRate(0.25f);
  const float rates[2] = {s->nets[0]->lRate, 0.25f};
  float e = getPreconditionInfoDeepNNetModel(run, grad, models, combine, P.data(), in.data(), labels.data(), 4, 0);
  EXPECT_GT(e, 0.0f);
  // The step of -1 that turns the update into the gradient does not stay on the network.
  for (int k = 0; k < 2; k++) EXPECT_EQ(rates[k], s->nets[k]->lRate) << k;
  double v[2];
  for (int k = 0; k < 2; k++) {
    const esNNet* G = grad->nets[k];
    for (int i = 0; i < G->nVis * G->nHid; i++) EXPECT_FLOAT_EQ(run->fb[k]->gradW[i], G->W[i]);
    double dot = 0;
    for (int i = 0; i < G->nVis * G->nHid; i++) dot += (double)G->W[i] * s->nets[k]->W[i];
    for (int j = 0; j < G->nHid; j++) dot += (double)G->hBias[j] * s->nets[k]->hBias[j];
    v[k] = dot;
  }
  EXPECT_NEAR(v[0] * v[0], P[0], 1e-4);
  EXPECT_NEAR(v[0] * v[1], P[1], 1e-4);
  EXPECT_NEAR(v[1] * v[1], P[2], 1e-4);
  closeDNNRUNFBConfig(run);
  closeDNNRUNConfig(run);
  deleteDNNCOMBINEConfig(combine);
  freeTestNet(grad);
  freeTestNet(s);
}

// The statistics are sums over all blocks, so every worker split gives the single-thread result.
TEST(DnnModelFunc, ParallelPreconditioningSumsTheSameStatistics) {
  const int T = 96;
  std::vector<float> in = randomFrames(2, T, 4), labels(T);
  for (int t = 0; t < T; t++) labels[t] = in[t * 2] > 0 ? 1.0f : 2.0f;
  std::string data = scratchPath("pcond.dat"), lab = scratchPath("pcond.lab");
  std::vector<unsigned char> bytes(in.size() * 4), lbytes(T * 4);
  memcpy(bytes.data(), in.data(), bytes.size());
  memcpy(lbytes.data(), labels.data(), lbytes.size());
  writeBytes(data, bytes);
  writeBytes(lab, lbytes);
  _DNNFEATCFG* feat = initArkKindDNNFeatConfig(0, 0, data.c_str(), lab.c_str(), nullptr, nullptr, 2, 1, 1, 16, 0, 0, 0);
  ASSERT_NE(nullptr, feat);
  _DNNSTRUCTCFG* s = buildTestNet(2, 1, {{NNET_LAYER, ACT_TANH, 3, {}}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 8);
  _DNNSTRUCTCFG* other = buildTestNet(2, 1, {{NNET_LAYER, ACT_TANH, 3, {}}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 9);
  for (_DNNSTRUCTCFG* n : {s, other})
    for (int k = 0; k < 2; k++) n->nets[k]->enablePrecon = n->nets[k]->enableMomentum = 0;
  _DNNSTRUCTCFG* models[2] = {s, other};
  _DNNCOMBINECFG* combine = createDNNCOMBINEConfigExt(2, 2);
  std::vector<double> single;
  stderrOf([&] {
    resetDNNFeatSampConfig(feat);
    procPreconditionTrDNNModelSimple(s, models, combine, feat);
    single.assign(combine->statPackedMat, combine->statPackedMat + 10);
    resetDNNFeatSampConfig(feat);
    procPreconditionTrDNNModelParallel(s, models, combine, feat, 3);
  });
  EXPECT_GT(single[0], 0.0);
  for (int i = 0; i < 10; i++) EXPECT_NEAR(single[i], combine->statPackedMat[i], 1e-6 * std::fabs(single[i]) + 1e-9);
  deleteDNNCOMBINEConfig(combine);
  freeTestNet(s);
  freeTestNet(other);
  closeDNNFeatConfig(feat);
}

TEST(DnnModelFunc, EditAndCombinationSettingsFromFilesAndTokens) {
  _DNNEDITCFG* edit = createDNNEDITConfig();
  std::string file = writeScratchText("edit.opt", "# comment\nDNNEDIT_INSLAY_STDSCALE = 0.05  \nlower = 1\n");
  ASSERT_EQ(0, readDNNEDITConfig(file.c_str(), edit));
  EXPECT_FLOAT_EQ(0.05f, edit->stdScale);
  file = writeScratchText("edit_bad.opt", "DNNEDIT_INSLAY_ENRANDTOPLAY = 1\nDNNEDIT_OTHER = 2\n");
  EXPECT_EQ(
      "setOptionDNNEDITConfig: unknown option : DNNEDIT_OTHER = 2\n"
      "readDNNEDITConfig: unknown option in file \"" +
          file + "\": DNNEDIT_OTHER = 2\n",
      stderrOf([&] { EXPECT_EQ(-1, readDNNEDITConfig(file.c_str(), edit)); }));
  EXPECT_EQ(1, edit->enRandTopLay);
  char tokens[] = "minratio_0.2 PARMSCALE_3 ";
  ASSERT_EQ(0, getParmFixDNNEDITCFGInfo(edit, tokens));
  EXPECT_FLOAT_EQ(0.2f, edit->minRatio);
  EXPECT_FLOAT_EQ(3.0f, edit->parmScale);
  char bad[] = "FIRSTLF_2 LR_1";
  EXPECT_EQ("getModifyLRateDNNEDITCFGInfo: unknown option in file \"LR_1\"\n",
            stderrOf([&] { EXPECT_EQ(-1, getModifyLRateDNNEDITCFGInfo(edit, bad)); }));
  EXPECT_FLOAT_EQ(2.0f, edit->firstLF);
  EXPECT_EQ("showDNNEDITConfig: Edit Command Kind 4 has no init cfg parm.\n",
            stderrOf([&] { showDNNEDITConfig(edit, 4); }));
  deleteDNNEDITConfig(edit);

  _DNNCOMBINECFG* c = createDNNCOMBINEConfig();
  file = writeScratchText("comb.opt", "DNNCOMBINE_REG_SCALE = 0.5\nDNNCOMBINE_BATSIZE_PRECOND = 32\n");
  ASSERT_EQ(0, readDNNCOMBINEConfig(file.c_str(), c));
  std::string shown = stderrOf([&] { showDNNCOMBINEConfig(c); });
  EXPECT_NE(std::string::npos, shown.find("   Enable preConditioning           : 1\n"));
  EXPECT_NE(std::string::npos, shown.find("   Scale Factor for Regulazation    : 5.000000e-01\n"));
  EXPECT_NE(std::string::npos, shown.find("   MiniBatch Size for Precondition  : 32\n"));
  EXPECT_EQ("readDNNCOMBINEConfig: cannot open file /nonexistent\n",
            stderrOf([&] { EXPECT_EQ(-1, readDNNCOMBINEConfig("/nonexistent", c)); }));
  deleteDNNCOMBINEConfig(c);
}

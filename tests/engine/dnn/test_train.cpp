// Layer training: back-propagated gradients against double-precision finite differences, the
// parameter update and the RBM step by hand, truncation, preconditioning, and a toy training run.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ops/PomkDNNFunc.h"
#include "nnet/PomkDeepNNetRun.h"
#include "train/PomkDeepNNetTeam.h"
#include "dnn_test_net.h"

namespace {

// Test networks come with the default options (preconditioning, dropout 0.5): plain steps here.
_DNNSTRUCTCFG* plainSGD(_DNNSTRUCTCFG* s) {
  for (int k = 0; s && k < s->numLayer; k++) {
    s->nets[k]->enablePrecon = 0;
    s->nets[k]->enableMomentum = 0;
    s->nets[k]->enableWgtDecay = 0;
    s->nets[k]->dropoutProp = 0.0f;
  }
  return s;
}

// Training run buffers of a test network; releases both, the buffers first.
struct TrainRun {
  _DNNSTRUCTCFG* net;
  _DNNRUNCFG* run = nullptr;
  TrainRun(_DNNSTRUCTCFG* s, int B) : net(s) {
    run = initDNNRUNConfig(s, B);
    if (run && initDNNRUNFBConfig(run, B) < 0) {
      closeDNNRUNFBConfig(run);
      closeDNNRUNConfig(run);
      run = nullptr;
    }
  }
  ~TrainRun() {
    if (run) {
      closeDNNRUNFBConfig(run);
      closeDNNRUNConfig(run);
    }
    freeTestNet(net);
  }
};

// Total error of the network over B frames, every layer in double precision.
double referenceError(const _DNNSTRUCTCFG* s, const std::vector<float>& in, const std::vector<float>& labels, int B,
                      int labelKind, int firstFrame = 0) {
  std::vector<double> x(in.begin(), in.end());
  for (int k = 0; k < s->numLayer; k++) x = referenceLayer(*s->nets[k], x, B);
  int nOut = s->outCfg.numOutputNode;
  double e = 0;
  for (int t = firstFrame; t < B; t++)
    for (int j = 0; j < nOut; j++) {
      double y = x[(size_t)t * nOut + j];
      double target = labelKind == 1 ? labels[(size_t)t * nOut + j] : (labels[t] == j + 1 ? 1.0 : 0.0);
      if (s->errFuncKind == ERR_MSE)
        e += 0.5 * (y - target) * (y - target);
      else
        e -= target * std::log(y);
    }
  return e;
}

// Central difference of the reference error in one parameter, with the step the float holds.
double finiteDifference(const _DNNSTRUCTCFG* s, float* p, const std::vector<float>& in,
                        const std::vector<float>& labels, int B, int labelKind) {
  const float orig = *p, h = 1e-3f;
  float up = orig + h, down = orig - h;
  *p = up;
  double ePlus = referenceError(s, in, labels, B, labelKind);
  *p = down;
  double eMinus = referenceError(s, in, labels, B, labelKind);
  *p = orig;
  return (ePlus - eMinus) / ((double)up - (double)down);
}

struct GradientCase {
  const char* name;
  std::function<_DNNSTRUCTCFG*()> build;
  int errKind;
  int labelKind;
};

}  // namespace

TEST(DnnTrain, BackPropagatedGradientsMatchFiniteDifferences) {
  const std::vector<GradientCase> cases = {
      {"cnn-maxout-rnn-rbm-dropout-softmax", [] { return buildAllKindsNet(11); }, ERR_CE, 0},
      {"tanh-relu-sigmoid-mse",
       [] {
         return buildTestNet(
             4, 3, {{NNET_LAYER, ACT_TANH, 7, {}}, {NNET_LAYER, ACT_RELU, 6, {}}, {NNET_LAYER, ACT_SIGMOID, 3, {}}},
             11);
       },
       ERR_MSE, 1},
      {"tanh-cnn-softmax: errors scattered back through the patches",
       [] {
         _CNNTRCFG cnn{1, 1, 4, 3, 2, 2, 2, 1, 1, 2, 1};
         return buildTestNet(
             4, 3,
             {{NNET_LAYER, ACT_TANH, 12, {}}, {CNN_LAYER, ACT_SIGMOID, 16, cnn}, {NNET_LAYER, ACT_SOFTMAX, 3, {}}}, 11);
       },
       ERR_CE, 0},
  };
  const int B = 6;
  for (const GradientCase& c : cases) {
    SCOPED_TRACE(c.name);
    _DNNSTRUCTCFG* s = plainSGD(c.build());
    ASSERT_NE(nullptr, s);
    s->errFuncKind = c.errKind;
    s->rnnCfg.tbpttEnable = 0;                                       // the whole block is back-propagated
    for (int k = 0; k < s->numLayer; k++) s->nets[k]->lRate = 0.0f;  // gradients only
    auto* tr = new TrainRun(s, B);
    ASSERT_NE(nullptr, tr->run);
    int nOut = s->outCfg.numOutputNode;
    std::vector<float> in = randomFrames(12, B, 3);
    std::vector<float> labels;
    if (c.labelKind == 0)
      for (int t = 0; t < B; t++) labels.push_back((float)(t % nOut + 1));
    else
      for (float v : randomFrames(nOut, B, 4)) labels.push_back(0.5f + v / 6.0f);
    float e = trainDeepNNetModel(tr->run, in.data(), labels.data(), B, c.labelKind, nullptr, nullptr, -1.0f);
    EXPECT_NEAR(referenceError(s, in, labels, B, c.labelKind), e, 1e-4 * std::fabs(e) + 1e-5);
    for (int k = 0; k < s->numLayer; k++) {
      esNNet* L = s->nets[k];
      if (!L->updatable) continue;
      _DNNRUNFBCFG* fb = tr->run->fb[k];
      size_t nW = (size_t)L->getNVisExt() * L->getNHidExt();
      for (size_t i = 0; i < nW; i += nW / 7 + 1) {
        double fd = finiteDifference(s, &L->W[i], in, labels, B, c.labelKind);
        EXPECT_NEAR(fd, fb->gradW[i], 2e-3 * std::max(1.0, std::fabs(fd))) << "layer " << k + 1 << " W " << i;
      }
      for (int j = 0; j < L->getNHidExt(); j += 2) {
        double fd = finiteDifference(s, &L->hBias[j], in, labels, B, c.labelKind);
        EXPECT_NEAR(fd, fb->gradB[j], 2e-3 * std::max(1.0, std::fabs(fd))) << "layer " << k + 1 << " b " << j;
      }
      if (L->layKind == RNN_LAYER)
        for (int i = 0; i < L->nHid * L->nHid; i += 5) {
          double fd = finiteDifference(s, &L->R[0][i], in, labels, B, c.labelKind);
          EXPECT_NEAR(fd, fb->recGrad[0][i], 2e-3 * std::max(1.0, std::fabs(fd))) << "R " << i;
        }
    }
    delete tr;
  }
}

// One linear layer, squared error: the gradient is x (y - t)^T, so every step is known in closed form.
TEST(DnnTrain, UpdateAppliesStepMomentumAndDecayToWeightsButNotToTheBias) {
  _DNNSTRUCTCFG* s = plainSGD(buildTestNet(2, 1, {{NNET_LAYER, ACT_LINEAR, 1, {}}}, 2));
  ASSERT_NE(nullptr, s);
  s->errFuncKind = ERR_MSE;
  esNNet* L = s->nets[0];
  L->W[0] = 0.5f;
  L->W[1] = -1.0f;
  L->hBias[0] = 0.25f;
  L->lRate = 0.1f;
  L->enableMomentum = 1;
  L->momentum = 0.5f;
  L->enableWgtDecay = 1;
  L->wgtDecay = 0.01f;
  TrainRun tr(s, 2);
  ASSERT_NE(nullptr, tr.run);
  std::vector<float> in = {1.0f, 2.0f, -1.0f, 0.5f}, target = {1.0f, 0.0f};
  double W[2] = {0.5, -1.0}, b = 0.25, prev[2] = {0, 0};
  for (int step = 0; step < 2; step++) {
    double g[2] = {0, 0}, gb = 0, err = 0;
    for (int t = 0; t < 2; t++) {
      double d = W[0] * in[t * 2] + W[1] * in[t * 2 + 1] + b - target[t];
      err += 0.5 * d * d;
      g[0] += in[t * 2] * d;
      g[1] += in[t * 2 + 1] * d;
      gb += d;
    }
    for (int i = 0; i < 2; i++) {
      prev[i] = 0.5 * prev[i] - 0.1 * (g[i] + 0.01 * W[i]);
      W[i] += prev[i];
    }
    b -= 0.1 * gb;
    EXPECT_NEAR(err, trainDeepNNetModel(tr.run, in.data(), target.data(), 2, 1, nullptr, nullptr, -1.0f), 1e-5);
    EXPECT_NEAR(W[0], L->W[0], 1e-6);
    EXPECT_NEAR(W[1], L->W[1], 1e-6);
    EXPECT_NEAR(b, L->hBias[0], 1e-6);
  }
  EXPECT_EQ(4.0, L->updStatCount);
  EXPECT_NEAR(4.0, L->updStat[0], 1e-12);  // a linear output's derivative is 1 per frame
}

// A linear RBM draws no samples: H0 = W^T v0 + c, V1 = W H0 + b, H1 = W^T V1 + c.
TEST(DnnTrain, RBMContrastiveDivergenceStepByHand) {
  _DNNSTRUCTCFG* s = plainSGD(buildTestNet(2, 1, {{RBM_LAYER, ACT_LINEAR, 1, {}}}, 3));
  ASSERT_NE(nullptr, s);
  esNNet* L = s->nets[0];
  L->W[0] = 0.5f;
  L->W[1] = -0.25f;
  L->hBias[0] = 0.1f;
  L->vBias[0][0] = 0.2f;
  L->vBias[0][1] = -0.1f;
  L->lRate = 0.5f;
  L->momentum = 0.0f;
  L->wgtPenalty = 0.1f;
  L->nCD = 1;
  TrainRun tr(s, 1);
  ASSERT_NE(nullptr, tr.run);
  float v0[2] = {1.0f, 2.0f};
  double h0 = 0.5 * 1 - 0.25 * 2 + 0.1;               // 0.1
  double v1[2] = {0.5 * h0 + 0.2, -0.25 * h0 - 0.1};  // 0.25, -0.125
  double h1 = 0.5 * v1[0] - 0.25 * v1[1] + 0.1;       // 0.25625
  double W[2] = {0.5, -0.25};
  double newW[2], eta = 0.5;
  for (int i = 0; i < 2; i++) newW[i] = W[i] + eta * v0[i] * h0 - (eta * v1[i] * h1 + 0.5 * 0.1 * W[i]);
  double recon = (v0[0] - v1[0]) * (v0[0] - v1[0]) + (v0[1] - v1[1]) * (v0[1] - v1[1]);
  EXPECT_NEAR(recon, trainDeepNNetModel(tr.run, v0, nullptr, 1, 0, nullptr, nullptr, -1.0f), 1e-5);
  EXPECT_NEAR(newW[0], L->W[0], 1e-6);
  EXPECT_NEAR(newW[1], L->W[1], 1e-6);
  EXPECT_NEAR(0.1 + eta * (h0 - h1), L->hBias[0], 1e-6);
  EXPECT_NEAR(0.2 + eta * (v0[0] - v1[0]), L->vBias[0][0], 1e-6);
  EXPECT_NEAR(-0.1 + eta * (v0[1] - v1[1]), L->vBias[0][1], 1e-6);
}

TEST(DnnTrain, TruncatedBackPropagationTrainsOnlyTheLastFramesAndSkipsShortBlocks) {
  _DNNSTRUCTCFG* s = plainSGD(buildTestNet(3, 1, {{RNN_LAYER, ACT_TANH, 4, {}}, {NNET_LAYER, ACT_SOFTMAX, 3, {}}}, 5));
  ASSERT_NE(nullptr, s);
  s->rnnCfg.tbpttEnable = 1;
  s->rnnCfg.bpTime = 20;
  for (int k = 0; k < 2; k++) s->nets[k]->lRate = 0.01f;
  TrainRun tr(s, 50);
  ASSERT_NE(nullptr, tr.run);
  std::vector<float> in = randomFrames(3, 50, 9), labels(50);
  for (int t = 0; t < 50; t++) labels[t] = (float)(t % 3 + 1);
  std::vector<float> W0(s->nets[1]->W, s->nets[1]->W + 12);
  EXPECT_EQ(0.0f, trainDeepNNetModel(tr.run, in.data(), labels.data(), 15, 0, nullptr, nullptr, -1.0f));
  EXPECT_EQ(W0, std::vector<float>(s->nets[1]->W, s->nets[1]->W + 12));
  double expected = referenceError(s, in, labels, 50, 0, 30);
  EXPECT_NEAR(expected, trainDeepNNetModel(tr.run, in.data(), labels.data(), 50, 0, nullptr, nullptr, -1.0f), 1e-4);
  EXPECT_EQ(20.0, s->nets[1]->updStatCount);
}

TEST(DnnTrain, TruncatedErrorBackPropagationLeavesTheLowerLayersAlone) {
  std::vector<LayerSpec> layers(4, LayerSpec{NNET_LAYER, ACT_SIGMOID, 5, {}});
  layers.push_back({NNET_LAYER, ACT_SOFTMAX, 3, {}});
  _DNNSTRUCTCFG* s = plainSGD(buildTestNet(4, 1, layers, 8));
  ASSERT_NE(nullptr, s);
  s->optCfg.enableTruncEBP = 2;
  for (int k = 0; k < 5; k++) s->nets[k]->lRate = 0.1f;
  std::vector<std::vector<float>> before;
  for (int k = 0; k < 5; k++) before.emplace_back(s->nets[k]->W, s->nets[k]->W + s->nets[k]->nVis * s->nets[k]->nHid);
  TrainRun tr(s, 4);
  ASSERT_NE(nullptr, tr.run);
  EXPECT_EQ(3, tr.run->firstTrainLayer);
  std::vector<float> in = randomFrames(4, 4, 2), labels = {1, 2, 3, 1};
  trainDeepNNetModel(tr.run, in.data(), labels.data(), 4, 0, nullptr, nullptr, -1.0f);
  for (int k = 0; k < 5; k++) {
    bool same = before[k] == std::vector<float>(s->nets[k]->W, s->nets[k]->W + s->nets[k]->nVis * s->nets[k]->nHid);
    EXPECT_EQ(k < 3, same) << "layer " << k;
  }
}

// Reference of the regularised inverse: out = (lambda I + X X^T / (N - 1))^-1 X with the
// leave-one-out correction, in double precision.
TEST(DnnTrain, PreconditioningInvertsTheSmallerScatterMatrixWithTheSameResult) {
  for (const auto& shape : {std::pair<int, int>{4, 3}, std::pair<int, int>{3, 6}}) {
    int dim = shape.first, N = shape.second;
    std::vector<float> X = randomFrames(dim, N, 21), out((size_t)dim * N);
    const double lambda = 0.3;
    std::vector<double> G((size_t)dim * dim, 0.0);
    for (int r = 0; r < dim; r++)
      for (int c = 0; c < dim; c++) {
        for (int t = 0; t < N; t++) G[(size_t)c * dim + r] += (double)X[t * dim + r] * X[t * dim + c] / (N - 1);
        if (r == c) G[(size_t)c * dim + r] += lambda;
      }
    ASSERT_EQ(0, applySymDMatInverse(0, G.data(), dim));
    ASSERT_EQ(0, getPreConditionPrecision(0, 0, dim, N, X.data(), out.data(), (float)lambda));
    for (int t = 0; t < N; t++) {
      std::vector<double> o(dim, 0.0);
      double d = 0;
      for (int r = 0; r < dim; r++) {
        for (int c = 0; c < dim; c++) o[r] += G[(size_t)c * dim + r] * X[t * dim + c];
        d += X[t * dim + r] * o[r];
      }
      for (int r = 0; r < dim; r++)
        EXPECT_NEAR(o[r] * (1 + d / (N - 1 - d)), out[t * dim + r], 1e-4) << dim << "x" << N;
    }
  }
  std::vector<float> one = {1.0f, -2.0f, 3.0f}, copy(3);
  ASSERT_EQ(0, getPreConditionInfo(0, 0, 3, 1, one.data(), copy.data(), 0.1f, 0));
  EXPECT_EQ(one, copy);
  std::vector<float> X = randomFrames(3, 5, 7), P(15);
  ASSERT_EQ(0, getPreConditionInfo(0, 0, 3, 5, X.data(), P.data(), 0.1f, 0));
  EXPECT_NEAR(apply_DOT(0, 0, 15, X.data(), 1, X.data(), 1), apply_DOT(0, 0, 15, P.data(), 1, P.data(), 1), 1e-3);
  // Step scale: 1 while the step stays below maxS, else maxS / (lRate * sum |x_t| |e_t|).
  float x[2] = {3, 4}, e[2] = {1, 0};
  EXPECT_EQ(1.0f, getScaleFactor4LRate(0, 0, 1, x, 2, e, 2, 0.1f, 0.5f));
  EXPECT_FLOAT_EQ(0.25f / 0.5f, getScaleFactor4LRate(0, 0, 1, x, 2, e, 2, 0.1f, 0.25f));
}

TEST(DnnTrain, PreconditionedTrainingLowersTheError) {
  _DNNSTRUCTCFG* s =
      plainSGD(buildTestNet(4, 1, {{NNET_LAYER, ACT_SIGMOID, 6, {}}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 4));
  ASSERT_NE(nullptr, s);
  for (int k = 0; k < 2; k++) {
    s->nets[k]->enablePrecon = 1;
    s->nets[k]->preconAlpha = 0.1f;
    s->nets[k]->lRate = 0.05f;
  }
  TrainRun tr(s, 16);
  ASSERT_NE(nullptr, tr.run);
  ASSERT_NE(nullptr, tr.run->fb[0]->precon);
  std::vector<float> in = randomFrames(4, 16, 30), labels(16);
  for (int t = 0; t < 16; t++) labels[t] = in[t * 4] + in[t * 4 + 1] > 0 ? 1.0f : 2.0f;
  float first = trainDeepNNetModel(tr.run, in.data(), labels.data(), 16, 0, nullptr, nullptr, -1.0f), last = first;
  for (int i = 0; i < 50; i++)
    last = trainDeepNNetModel(tr.run, in.data(), labels.data(), 16, 0, nullptr, nullptr, -1.0f);
  EXPECT_LT(last, 0.5f * first);
}

// Two Gaussian-free clusters split by x0 + x1 > 0: a few epochs of mini-batches separate them.
TEST(DnnTrain, TinyNetworkLearnsASeparableToySet) {
  _DNNSTRUCTCFG* s =
      plainSGD(buildTestNet(2, 1, {{NNET_LAYER, ACT_SIGMOID, 8, {}}, {NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 6));
  ASSERT_NE(nullptr, s);
  for (int k = 0; k < 2; k++) s->nets[k]->lRate = 0.05f;
  const int T = 256, B = 32;
  std::vector<float> in = randomFrames(2, T, 12), labels(T);
  for (int t = 0; t < T; t++) labels[t] = in[t * 2] + in[t * 2 + 1] > 0 ? 1.0f : 2.0f;
  TrainRun tr(s, B);
  ASSERT_NE(nullptr, tr.run);
  std::vector<double> epochError;
  for (int epoch = 0; epoch < 8; epoch++) {
    double e = 0;
    for (int t = 0; t < T; t += B)
      e += trainDeepNNetModel(tr.run, &in[(size_t)t * 2], &labels[t], B, 0, nullptr, nullptr, -1.0f);
    epochError.push_back(e / T);
  }
  EXPECT_LT(epochError.back(), 0.5 * epochError.front());
  for (size_t i = 1; i < epochError.size(); i++) EXPECT_LE(epochError[i], epochError[i - 1] + 1e-3);
}

// Preconditioned steps through convolution, maxout, recurrent, RBM and dropout layers stay finite.
TEST(DnnTrain, PreconditionedStepsRunOnEveryLayerKind) {
  _DNNSTRUCTCFG* s = plainSGD(buildAllKindsNet(3));
  ASSERT_NE(nullptr, s);
  s->rnnCfg.tbpttEnable = 0;
  for (int k = 0; k < s->numLayer; k++) {
    s->nets[k]->enablePrecon = 1;
    s->nets[k]->preconAlpha = 0.1f;
    s->nets[k]->preconMaxS = 1.0f;
    s->nets[k]->lRate = 0.01f;
  }
  TrainRun tr(s, 8);
  ASSERT_NE(nullptr, tr.run);
  std::vector<float> in = randomFrames(12, 8, 5), labels = {1, 2, 3, 4, 1, 2, 3, 4};
  for (int step = 0; step < 3; step++) {
    float e = trainDeepNNetModel(tr.run, in.data(), labels.data(), 8, 0, nullptr, nullptr, -1.0f);
    EXPECT_TRUE(std::isfinite(e) && e > 0) << step;
  }
  for (int k = 0; k < s->numLayer; k++)
    if (s->nets[k]->updatable) EXPECT_LT(s->nets[k]->wgtStep, 0.0f) << k;
}

// An autoencoder reproduces its input and keeps its two layers transposes of each other.
TEST(DnnTrain, AutoencoderStepTiesTheTopWeightsToTheLowerOnes) {
  _DNNSTRUCTCFG* s =
      plainSGD(buildTestNet(3, 1, {{NNET_LAYER, ACT_SIGMOID, 2, {}}, {NNET_LAYER, ACT_LINEAR, 3, {}}}, 12));
  ASSERT_NE(nullptr, s);
  s->errFuncKind = ERR_MSE;
  s->unsupCfg.enableAutoEncoder = 1;
  s->optCfg.enableTruncEBP = 2;
  for (int k = 0; k < 2; k++) s->nets[k]->lRate = 0.05f;
  TrainRun tr(s, 4);
  ASSERT_NE(nullptr, tr.run);
  std::vector<float> in = randomFrames(3, 4, 6);
  float first = trainDeepNNetModel(tr.run, in.data(), nullptr, 4, 0, nullptr, nullptr, -1.0f), last = first;
  const esNNet* W1 = s->nets[0];
  const esNNet* W2 = s->nets[1];
  for (int v = 0; v < 3; v++)
    for (int h = 0; h < 2; h++) EXPECT_EQ(W1->W[h * 3 + v], W2->W[v * 2 + h]);
  for (int i = 0; i < 30; i++) last = trainDeepNNetModel(tr.run, in.data(), nullptr, 4, 0, nullptr, nullptr, -1.0f);
  EXPECT_LT(last, first);
  s->unsupCfg.enableAutoEncoder = 0;  // now the input itself is the target: 3 outputs for 3 inputs
  EXPECT_TRUE(std::isfinite(trainDeepNNetModel(tr.run, in.data(), nullptr, 4, 0, nullptr, nullptr, -1.0f)));
}

TEST(DnnTrain, WithoutLabelsTheOutputMustReproduceTheInput) {
  TrainRun tr(plainSGD(buildTestNet(3, 1, {{NNET_LAYER, ACT_SOFTMAX, 2, {}}}, 2)), 2);
  ASSERT_NE(nullptr, tr.run);
  std::vector<float> in = randomFrames(3, 2, 1);
  EXPECT_EQ("trainDeepNNetModel: no labels, and 2 outputs cannot reproduce 3 inputs\n", stderrOf([&] {
              EXPECT_TRUE(std::isnan(trainDeepNNetModel(tr.run, in.data(), nullptr, 2, 0, nullptr, nullptr, -1.0f)));
            }));
  EXPECT_EQ("trainDeepNNetModel: 3 frames for training run buffers of 2\n", stderrOf([&] {
              EXPECT_TRUE(std::isnan(trainDeepNNetModel(tr.run, in.data(), in.data(), 3, 0, nullptr, nullptr, -1.0f)));
            }));
}

namespace {

// The parameters of a network's updatable layers, and with stats also what else a training step
// may change: statistics and last steps.
std::vector<double> trainedState(const _DNNSTRUCTCFG* s, bool stats = true) {
  std::vector<double> v;
  for (int k = 0; k < s->numLayer; k++) {
    const esNNet* L = s->nets[k];
    if (!L->updatable) continue;
    size_t H = L->getNHidExt(), nW = (size_t)L->getNVisExt() * H;
    v.insert(v.end(), L->W, L->W + nW);
    v.insert(v.end(), L->hBias, L->hBias + H);
    if (L->layKind == RNN_LAYER) v.insert(v.end(), L->R[0], L->R[0] + (size_t)L->nHid * L->nHid);
    if (L->layKind == RBM_LAYER) v.insert(v.end(), L->vBias[0], L->vBias[0] + L->nVis);
    if (!stats) continue;
    v.insert(v.end(), L->updStat, L->updStat + H);
    v.insert(v.end(), {L->updStatCount, (double)L->wgtStep, (double)L->recStep});
  }
  return v;
}

_DNNRUNCFG* trainBuffers(_DNNSTRUCTCFG* s, int B) {
  _DNNRUNCFG* run = initDNNRUNConfig(s, B);
  if (run && initDNNRUNFBConfig(run, B) == 0) return run;
  if (run) closeDNNRUNFBConfig(run);
  if (run) closeDNNRUNConfig(run);
  return nullptr;
}

}  // namespace

// Several runs may compute gradients at once on one network and take turns only to update it:
// the gradient half must leave the network exactly as it was, and both halves together must be
// the training step, bit for bit, with momentum, dropout and with or without preconditioning.
TEST(DnnTrain, GradientHalfOnlyReadsTheNetworkAndWithTheUpdateHalfMakesTheStep) {
  for (int precon : {0, 1}) {
    SCOPED_TRACE(precon);
    _DNNSTRUCTCFG* twins[2] = {buildAllKindsNet(7), buildAllKindsNet(7)};
    for (_DNNSTRUCTCFG* s : twins) {
      ASSERT_NE(nullptr, s);
      s->rnnCfg.tbpttEnable = 0;
      for (int k = 0; k < s->numLayer; k++) {
        s->nets[k]->enablePrecon = precon;
        s->nets[k]->enableMomentum = 1;
        s->nets[k]->momentum = 0.5f;
        s->nets[k]->lRate = 0.05f;
      }
    }
    TrainRun halves(twins[0], 8), whole(twins[1], 8);
    ASSERT_NE(nullptr, halves.run);
    ASSERT_NE(nullptr, whole.run);
    std::vector<float> in = randomFrames(12, 8, 5), labels = {1, 2, 3, 4, 4, 3, 2, 1};
    for (int step = 0; step < 3; step++) {
      std::vector<double> before = trainedState(twins[0]);
      float e = 0;
      srand(20 + step);  // the same dropout masks for both
      ASSERT_EQ(1, getTrainGradientDeepNNetModel(halves.run, in.data(), labels.data(), 8, 0, nullptr, -1.0f, &e));
      EXPECT_EQ(before, trainedState(twins[0])) << step;
      ASSERT_EQ(0, applyTrainGradientDeepNNetModel(halves.run, nullptr));
      srand(20 + step);
      EXPECT_EQ(e, trainDeepNNetModel(whole.run, in.data(), labels.data(), 8, 0, nullptr, nullptr, -1.0f)) << step;
      EXPECT_EQ(trainedState(twins[1]), trainedState(twins[0])) << step;
      EXPECT_NE(before, trainedState(twins[0])) << step;
    }
  }
}

// Two workers' gradients of the same network, applied one after the other, make the plain step of
// both blocks together: each run keeps its own gradient, step and statistics until its update.
TEST(DnnTrain, GradientsOfTwoRunsOnOneNetworkAddUpToTheStepOfBothBlocks) {
  auto build = [] {
    return plainSGD(buildTestNet(3, 1, {{NNET_LAYER, ACT_SIGMOID, 4, {}}, {NNET_LAYER, ACT_SOFTMAX, 3, {}}}, 9));
  };
  _DNNSTRUCTCFG* shared = build();
  _DNNSTRUCTCFG* single = build();
  ASSERT_NE(nullptr, shared);
  ASSERT_NE(nullptr, single);
  for (_DNNSTRUCTCFG* s : {shared, single})
    for (int k = 0; k < s->numLayer; k++) s->nets[k]->lRate = 0.1f;
  TrainRun first(shared, 5), both(single, 10);
  _DNNRUNCFG* second = trainBuffers(shared, 5);
  ASSERT_NE(nullptr, first.run);
  ASSERT_NE(nullptr, both.run);
  ASSERT_NE(nullptr, second);
  std::vector<float> in = randomFrames(3, 10, 4), labels = {1, 2, 3, 1, 2, 3, 3, 2, 1, 1};
  float e1 = 0, e2 = 0;
  ASSERT_EQ(1, getTrainGradientDeepNNetModel(first.run, in.data(), labels.data(), 5, 0, nullptr, -1.0f, &e1));
  ASSERT_EQ(1, getTrainGradientDeepNNetModel(second, in.data() + 15, labels.data() + 5, 5, 0, nullptr, -1.0f, &e2));
  ASSERT_EQ(0, applyTrainGradientDeepNNetModel(first.run, nullptr));
  ASSERT_EQ(0, applyTrainGradientDeepNNetModel(second, nullptr));
  float e = trainDeepNNetModel(both.run, in.data(), labels.data(), 10, 0, nullptr, nullptr, -1.0f);
  EXPECT_NEAR(e, e1 + e2, 1e-5);
  std::vector<double> got = trainedState(shared), want = trainedState(single);
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(want[i], got[i], 1e-6) << i;
  closeDNNRUNFBConfig(second);
  closeDNNRUNConfig(second);
}

// A block too short for truncated back-propagation through time leaves nothing to apply; RBM
// pre-training updates as it computes and has no gradient half.
TEST(DnnTrain, GradientHalfReportsSkippedBlocksAndRefusesRBMPreTraining) {
  TrainRun rnn(plainSGD(buildTestNet(3, 1, {{RNN_LAYER, ACT_TANH, 4, {}}, {NNET_LAYER, ACT_SOFTMAX, 3, {}}}, 5)), 30);
  ASSERT_NE(nullptr, rnn.run);
  rnn.net->rnnCfg = _RNNTRCFG{1, 20, 20};
  std::vector<float> in = randomFrames(3, 30, 9), labels(30, 1.0f);
  float e = -1;
  EXPECT_EQ(0, getTrainGradientDeepNNetModel(rnn.run, in.data(), labels.data(), 15, 0, nullptr, -1.0f, &e));
  EXPECT_EQ(0.0f, e);
  TrainRun rbm(plainSGD(buildTestNet(2, 1, {{RBM_LAYER, ACT_SIGMOID, 3, {}}}, 3)), 2);
  ASSERT_NE(nullptr, rbm.run);
  EXPECT_EQ("getTrainGradientDeepNNetModel: RBM pre-training updates while it computes\n", stderrOf([&] {
              EXPECT_EQ(-1, getTrainGradientDeepNNetModel(rbm.run, in.data(), nullptr, 2, 0, nullptr, -1.0f, &e));
            }));
}

// A team of four threads takes the training step of a network of wide plain layers (one of a width
// that is no multiple of the kernels' tiles), each thread its own frames and then its own block of
// every weight update: error, weights, biases, statistics and steps come out as the single-thread
// step leaves them, to the rounding of the kernels' sums, step after step (a short last block too),
// with momentum and decay, preconditioned steps whose scale engages, reference outputs with a
// target matrix, and truncated error back-propagation. A step left out or taken twice by a thread
// moves them by far more. Under the thread sanitizer this shows the team's hand-overs are
// race-free.
TEST(DnnTrain, TeamOfThreadsTakesTheSingleThreadStep) {
  const int dim = 256, B = 128;
  struct Case {
    const char* name;
    int momentum, decay, precon, truncEBP, labelKind;
    bool ref;
  };
  const std::vector<Case> cases = {{"plain", 0, 0, 0, 0, 0, false},
                                   {"momentum and decay", 1, 1, 0, 0, 0, false},
                                   {"preconditioned, scaled", 1, 0, 1, 0, 0, false},
                                   {"reference outputs, target matrix", 0, 0, 0, 0, 1, true},
                                   {"lowest layer left alone", 1, 0, 1, 2, 0, false}};
  auto build = [&](const Case& c) {
    // 1000 units: no multiple of 16, so blocks end inside the kernels' tiles
    LayerSpec wide{NNET_LAYER, ACT_SIGMOID, dim, {}}, untiled{NNET_LAYER, ACT_SIGMOID, 1000, {}};
    _DNNSTRUCTCFG* s = plainSGD(buildTestNet(dim, 1, {wide, untiled, {NNET_LAYER, ACT_SOFTMAX, dim, {}}}, 12));
    if (!s) return s;
    s->optCfg.enableTruncEBP = c.truncEBP;
    for (int k = 0; k < s->numLayer; k++) {
      esNNet* L = s->nets[k];
      L->enableMomentum = c.momentum;
      L->momentum = 0.5f;
      L->enableWgtDecay = c.decay;
      L->wgtDecay = 1e-3f;
      L->enablePrecon = c.precon;
      // Half the preconditioned step's size (about 20 x the rate): the scale takes part, and a
      // step still moves some parameter by 0.01 or more.
      L->preconMaxS = 10.0f;
      L->lRate = 0.005f;  // larger steps make rounding differences grow tenfold a step
    }
    return s;
  };
  _DNNBLASPOOL* pool = createDNNBlasPool(3);
  ASSERT_NE(nullptr, pool);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrainRun single(build(c), B), shared(build(c), B);
    ASSERT_TRUE(single.run && shared.run);
    _DNNTEAMSTEP* team = createTeamStepDeepNNetModel(shared.run, pool);
    ASSERT_NE(nullptr, team);
    EXPECT_TRUE(fitsTeamStepDeepNNetModel(team, B));
    EXPECT_FALSE(fitsTeamStepDeepNNetModel(team, 16));  // some threads would get no frames
    unsigned seed = 30;
    for (int frames : {B, 104, B}) {
      SCOPED_TRACE(frames);
      ASSERT_TRUE(fitsTeamStepDeepNNetModel(team, frames));
      std::vector<float> in = randomFrames(dim, frames, seed++), labels(c.labelKind == 1 ? dim * frames : frames);
      for (size_t i = 0; i < labels.size(); i++)
        labels[i] = c.labelKind == 1 ? (float)((i * 7) % 5) / 4.0f : (float)(i * 37 % dim + 1);
      std::vector<float> ref = randomFrames(dim, frames, seed++);
      for (float& r : ref) r = (r + 2.5f) / 5.0f;
      float* r = c.ref ? ref.data() : nullptr;
      float w = c.ref ? 0.3f : -1.0f;
      std::vector<double> before = trainedState(single.net, false);
      float e1 = trainDeepNNetModel(single.run, in.data(), labels.data(), frames, c.labelKind, nullptr, r, w);
      float e4 = trainTeamStepDeepNNetModel(team, in.data(), labels.data(), frames, c.labelKind, nullptr, r, w);
      EXPECT_TRUE(std::isfinite(e1) && e1 > 0);
      EXPECT_NEAR(e1, e4, 1e-5 * e1);
      // A step the team skipped, or took otherwise, would show fifty times over.
      const double tolerance = 1e-4;
      EXPECT_GT(largestRelativeDifference(before, trainedState(single.net, false)), 50 * tolerance);
      EXPECT_LT(largestRelativeDifference(trainedState(single.net), trainedState(shared.net)), tolerance);
    }
    freeTeamStepDeepNNetModel(team);
  }
  // No team for layers that tie frames together, nor without helpers.
  TrainRun kinds(buildAllKindsNet(3), 8);
  ASSERT_NE(nullptr, kinds.run);
  EXPECT_EQ(nullptr, createTeamStepDeepNNetModel(kinds.run, pool));
  TrainRun alone(build(cases[0]), B);
  EXPECT_EQ(nullptr, createTeamStepDeepNNetModel(alone.run, nullptr));
  freeDNNBlasPool(pool);
}

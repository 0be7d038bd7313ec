// Element-wise, activation, error, CNN map and random operations: one-value tables and
// hand-computed cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ops/PomkDNNFunc.h"
#include "cpu/PomkVecMath.h"

namespace {

struct InPlaceCase {
  const char* name;
  std::function<int(float*)> op;
  float in;
  double expected;
};

enum { SIGMOID = 0, SOFTMAX = 1, TANH = 2, TANH2 = 3, RELU = 4, LINEAR = 5 };

}  // namespace

TEST(DnnElementWise, OneValueTable) {
  const InPlaceCase cases[] = {
      {"sigmoid 0", [](float* p) { return applySigmoid(0, p, 1, 1); }, 0.0f, 0.5},
      {"sigmoid 2", [](float* p) { return applySigmoid(0, p, 1, 1); }, 2.0f, 1 / (1 + std::exp(-2.0))},
      {"sigmoid -3", [](float* p) { return applySigmoid(0, p, 1, 1); }, -3.0f, 1 / (1 + std::exp(3.0))},
      {"sigmoid -100", [](float* p) { return applySigmoid(0, p, 1, 1); }, -100.0f, 1 / (1 + std::exp(100.0))},
      {"tanh 1", [](float* p) { return applyTanh(0, p, 1, 1); }, 1.0f, std::tanh(1.0)},
      {"tanh -0.5", [](float* p) { return applyTanh(0, p, 1, 1); }, -0.5f, std::tanh(-0.5)},
      {"tanh 30", [](float* p) { return applyTanh(0, p, 1, 1); }, 30.0f, 1.0},
      {"tanh2 2", [](float* p) { return applyTanh2(0, p, 1, 1); }, 2.0f, std::tanh(1.0)},
      {"relu -3", [](float* p) { return applyReLU(0, p, 1, 1); }, -3.0f, 0.0},
      {"relu 2", [](float* p) { return applyReLU(0, p, 1, 1); }, 2.0f, 2.0},
      {"unit step 0", [](float* p) { return applyUnitStep(0, p, 1, 1); }, 0.0f, 0.0},
      {"unit step 0.1", [](float* p) { return applyUnitStep(0, p, 1, 1); }, 0.1f, 1.0},
      {"reciprocal 4", [](float* p) { return applyReciprocal(0, p, 1, 1); }, 4.0f, 0.25},
      {"add scalar", [](float* p) { return applyAddScalar(0, 1.5f, p, 1, 1); }, 2.0f, 3.5},
      {"softmax one value", [](float* p) { return applySoftmax(0, p, 1, 1); }, -7.0f, 1.0},
      {"ones-hot", [](float* p) { float l = 1; return convOneHotData(0, 0, &l, p, 1, 1); }, 0.0f, 1.0},
  };
  for (const auto& c : cases) {
    float v = c.in;
    ASSERT_EQ(0, c.op(&v)) << c.name;
    EXPECT_NEAR(c.expected, v, 1e-6 * std::max(1.0, std::fabs(c.expected))) << c.name;
  }
  double d = 8.0;
  ASSERT_EQ(0, applyReciprocalDouble(0, &d, 1, 1));
  EXPECT_DOUBLE_EQ(0.125, d);
  float a = 6, b = 4, out = 0;
  ASSERT_EQ(0, mulElementsWise(0, &a, &b, &out, 1, 1));
  EXPECT_FLOAT_EQ(24, out);
  ASSERT_EQ(0, divElementsWise(0, &a, &b, &out, 1, 1));
  EXPECT_FLOAT_EQ(1.5f, out);
}

TEST(DnnElementWise, SoftmaxColumnsMatchReferenceAndAreFloored) {
  std::vector<float> p = {0.0f, -100.0f, 1.0f, 2.0f, 3.0f, 0.5f};  // columns of 2, 3: use rows 2 x 3
  std::vector<float> in = p;
  ASSERT_EQ(0, applySoftmax(0, p.data(), 2, 3));
  EXPECT_FLOAT_EQ(1.0f, p[0]);
  EXPECT_FLOAT_EQ(1e-20f, p[1]);
  for (int c = 1; c < 3; c++) {
    double a = in[2 * c], b = in[2 * c + 1], m = std::max(a, b);
    double s = std::exp(a - m) + std::exp(b - m);
    EXPECT_NEAR(std::exp(a - m) / s, p[2 * c], 1e-6);
    EXPECT_NEAR(std::exp(b - m) / s, p[2 * c + 1], 1e-6);
  }
}

TEST(DnnElementWise, LogLikelihoodSubtractsHookAndZeroPriorHookGivesHugeScore) {
  std::vector<float> Y = {0.5f, 0.25f}, H = {-0.1f, -1e10f};
  ASSERT_EQ(0, getLogLikelihoodDNNOutNode(0, Y.data(), H.data(), 2, 1));
  EXPECT_NEAR(std::log(0.5) + 0.1, Y[0], 1e-6);
  EXPECT_NEAR(1e10, Y[1], 1e3);
}

TEST(DnnElementWise, VectorExpAndLogFollowDoublePrecisionOverTheFloatRange) {
  for (double d = -103.9; d < 88.72; d += 0.0173) {
    float x = (float)d;
    double want = std::exp((double)x);
    ASSERT_NEAR(want, vecmath::expf(x), 3e-7 * want + 2e-45) << x;
  }
  for (double e = -44.5; e < 38.5; e += 0.0031) {
    float x = (float)std::pow(10.0, e);
    double want = std::log((double)x);
    ASSERT_NEAR(want, vecmath::logf(x), 2e-7 * std::fabs(want) + 1.2e-7) << x;
  }
  const float inf = INFINITY;
  EXPECT_EQ(inf, vecmath::expf(89.0f));
  EXPECT_EQ(0.0f, vecmath::expf(-105.0f));
  EXPECT_TRUE(std::isnan(vecmath::expf(NAN)));
  EXPECT_EQ(-inf, vecmath::logf(0.0f));
  EXPECT_EQ(inf, vecmath::logf(inf));
  EXPECT_TRUE(std::isnan(vecmath::logf(-1.0f)));
  EXPECT_TRUE(std::isnan(vecmath::logf(NAN)));
}

// Scoring takes the log-softmax from the pre-activations; it must agree with the softmax followed
// by the log, floor included.
TEST(DnnElementWise, LogSoftmaxFromPreActivationsMatchesSoftmaxThenLog) {
  const int rows = 300, cols = 5;
  std::vector<float> x((size_t)rows * cols), H(x.size());
  unsigned seed = 11;
  for (size_t i = 0; i < x.size(); i++) {
    x[i] = (float)rand_r(&seed) / (float)RAND_MAX * 40.0f - 20.0f;
    H[i] = (float)rand_r(&seed) / (float)RAND_MAX * -8.0f;
  }
  x[7] = -90.0f;  // far below its column's maximum: the floor holds
  std::vector<float> twoStep = x, fused = x;
  ASSERT_EQ(0, applySoftmax(0, twoStep.data(), rows, cols));
  ASSERT_EQ(0, getLogLikelihoodDNNOutNode(0, twoStep.data(), H.data(), rows, cols));
  ASSERT_EQ(0, getLogSoftmaxLikelihoodDNNOutNode(0, fused.data(), H.data(), rows, cols));
  for (size_t i = 0; i < x.size(); i++) ASSERT_NEAR(twoStep[i], fused[i], 1e-4) << i;
  EXPECT_NEAR(std::log(1e-20) - H[7], fused[7], 1e-4);
}

TEST(DnnMaxOut, GroupsWithRemainderTiesAndFloor) {
  // 10 inputs, 3 outputs: {0,1,2}, {3,4,5}, {6,7,8,9}; the second group ties at 5.
  std::vector<float> in = {1, 3, 2, 5, 5, 0, -1, -4, -2, 7};
  std::vector<float> out(3), mask(10, 9.0f), fast(3);
  ASSERT_EQ(0, getArgMaxOut(0, in.data(), out.data(), mask.data(), 10, 3, 1));
  EXPECT_EQ((std::vector<float>{3, 5, 7}), out);
  EXPECT_EQ((std::vector<float>{0, 1, 0, 1, 1, 0, 0, 0, 0, 1}), mask);
  ASSERT_EQ(0, getMaxOut(0, in.data(), fast.data(), 10, 3, 1));
  EXPECT_EQ(out, fast);

  std::vector<float> errOut = {1, 2, 3}, errIn(10, 5.0f);
  ASSERT_EQ(0, getErrBackMaxOut(0, errOut.data(), mask.data(), errIn.data(), 10, 3, 1));
  EXPECT_EQ((std::vector<float>{0, 1, 0, 2, 2, 0, 0, 0, 0, 3}), errIn);

  std::vector<float> tiny = {-1e30f, -1e25f};
  float y = 0;
  ASSERT_EQ(0, getMaxOut(0, tiny.data(), &y, 2, 1, 1));
  EXPECT_FLOAT_EQ(-1e20f, y);
}

TEST(DnnDropOut, KeptAndDroppedValuesFollowProportionAndScale) {
  struct Case {
    float prop, scale, kept, dropped;
  } cases[] = {{0.0f, 0.0f, 1.0f, 1.0f}, {0.5f, 0.0f, 2.0f, 0.0f}, {0.5f, 0.2f, 1.8f, 0.2f}};
  srand(7);
  for (const auto& c : cases) {
    std::vector<float> in(400, 1.0f), out(400), mask(400);
    ASSERT_EQ(0, getDropOut(0, 0, in.data(), out.data(), mask.data(), 20, 20, c.prop, c.scale));
    int kept = 0;
    for (float v : out) {
      bool isKept = std::fabs(v - c.kept) < 1e-6;
      EXPECT_TRUE(isKept || std::fabs(v - c.dropped) < 1e-6) << v;
      kept += isKept;
    }
    if (c.prop == 0.0f) EXPECT_EQ(400, kept);
    else EXPECT_NEAR(200, kept, 60);
  }
}

TEST(DnnOneHot, ClassThreeOfFive) {
  std::vector<float> labels = {3, 1}, out(10, 0.0f);
  ASSERT_EQ(0, convOneHotData(0, 0, labels.data(), out.data(), 5, 2));
  EXPECT_EQ((std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 0, 0}), out);
}

TEST(DnnOutputError, CrossEntropyWithClassLabelAndInterpolatedTarget) {
  std::vector<float> Y = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f}, label = {3}, D(5), E(5);
  std::vector<double> S(5);
  ASSERT_EQ(0, getEBPTrainErrorAndDerivBasedOnCE(0, 0, Y.data(), label.data(), nullptr, -1.0f, D.data(), E.data(),
                                                 S.data(), 5, 1, SOFTMAX, 0));
  for (int k = 0; k < 5; k++) {
    EXPECT_FLOAT_EQ(Y[k] - (k == 2 ? 1.0f : 0.0f), D[k]);
    EXPECT_NEAR(k == 2 ? -std::log(0.4) : 0.0, E[k], 1e-6);
    EXPECT_EQ(1.0, S[k]);
  }
  // w = 0.25, target 1, reference 0.6: t = 0.9.
  std::vector<float> y1 = {0.7f}, l1 = {1}, r1 = {0.6f}, d1(1), e1(1);
  ASSERT_EQ(0, getEBPTrainErrorAndDerivBasedOnCE(0, 0, y1.data(), l1.data(), r1.data(), 0.25f, d1.data(), e1.data(),
                                                 nullptr, 1, 1, SIGMOID, 0));
  EXPECT_NEAR(0.7 - 0.9, d1[0], 1e-6);
  EXPECT_NEAR(-0.9 * std::log(0.7) - 0.1 * std::log(0.3), e1[0], 1e-5);
  // An output activation without cross-entropy writes nothing.
  d1[0] = 42;
  ASSERT_EQ(0, getEBPTrainErrorAndDerivBasedOnCE(0, 0, y1.data(), l1.data(), nullptr, -1.0f, d1.data(), e1.data(),
                                                 nullptr, 1, 1, TANH, 0));
  EXPECT_EQ(42, d1[0]);
}

TEST(DnnOutputError, SquaredErrorWithTanhUsesMinusOneTargets) {
  std::vector<float> Y = {0.5f, -0.5f}, label = {2}, D(2), E(2);
  std::vector<double> S(2);
  ASSERT_EQ(0, getEBPTrainErrorAndDerivBasedOnMSE(0, 0, Y.data(), label.data(), nullptr, -1.0f, D.data(), E.data(),
                                                  S.data(), 2, 1, TANH, 0));
  EXPECT_FLOAT_EQ(0.5f * 1.5f * 1.5f, E[0]);
  EXPECT_FLOAT_EQ(1.5f * 0.75f, D[0]);
  EXPECT_FLOAT_EQ(0.5f * 1.5f * 1.5f, E[1]);
  EXPECT_FLOAT_EQ(-1.5f * 0.75f, D[1]);
  EXPECT_DOUBLE_EQ(0.75, S[0]);
}

TEST(DnnOutputError, OutputSideDerivativesPerErrorKind) {
  struct Case {
    int errKind;
    double D, E;
  } cases[] = {{1, 0.25 - 1, 0.5 * 0.75 * 0.75},
               {2, (0.25 - 1) / (0.75 * 0.25), -std::log(0.25)},
               {0, -1 / 0.25, -std::log(0.25)}};
  for (const auto& c : cases) {
    float y = 0.25f, label = 1, d = 0, e = 0;
    ASSERT_EQ(0, getEBPTrainErrorAndDeriv(0, &y, &label, nullptr, -1.0f, &d, &e, 1, 1, c.errKind, 0));
    EXPECT_NEAR(c.D, d, 1e-5) << c.errKind;
    EXPECT_NEAR(c.E, e, 1e-5) << c.errKind;
  }
}

TEST(DnnBackPropagation, DerivativeTablePerActivation) {
  const float y = 0.6f;
  const double expected[] = {0.6 * 0.4, -1, 0.4 * 1.6, 0.5 * 0.4 * 1.6, 1, 1};
  for (int kind : std::vector<int>{SIGMOID, TANH, TANH2, RELU, LINEAR, 9}) {
    float err = 2.0f;
    double S = -1;
    ASSERT_EQ(0, getBackwardError(0, 0, &err, &y, 1, 1, kind, &S));
    double d = kind == 9 ? 0.0 : expected[kind];
    EXPECT_NEAR(2 * d, err, 1e-6) << kind;
    EXPECT_NEAR(d, S, 1e-6) << kind;
  }
  float zero = 0.0f, err = 3.0f, out = 0;
  ASSERT_EQ(0, getBackwardErrorExt(0, 0, &out, &err, &zero, 1, 1, RELU, nullptr));
  EXPECT_EQ(0.0f, out);
}

TEST(DnnBackPropagation, SoftmaxJacobianMatchesReferenceInPlace) {
  std::vector<float> Y = {0.2f, 0.3f, 0.5f}, err = {1.0f, -2.0f, 0.5f};
  std::vector<double> S(3);
  double d = 0.2 * 1 + 0.3 * -2 + 0.5 * 0.5;
  std::vector<double> ref = {1 * 0.2 - 0.2 * d, -2 * 0.3 - 0.3 * d, 0.5 * 0.5 - 0.5 * d};
  ASSERT_EQ(0, getSoftmaxBackwardErr(0, 0, err.data(), Y.data(), 3, 1, S.data()));
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(ref[i], err[i], 1e-6);
    EXPECT_EQ(1.0, S[i]);
  }
}

TEST(DnnCnnMaps, PatchGatherAndPoolingScatterOnASmallMap) {
  // One 3 x 3 map, 2 x 2 filter, step 1: four patches, vertical position fastest.
  const int B = 1, patchElems = 4 * 4;
  std::vector<float> patchMap(patchElems);
  ASSERT_EQ(0, makeMask4Patch(0, patchMap.data(), B, 1, 3, 3, 1, 1, 2, 2));
  EXPECT_EQ((std::vector<float>{0, 1, 3, 4, 1, 2, 4, 5, 3, 4, 6, 7, 4, 5, 7, 8}), patchMap);
  std::vector<float> in(9), patches(patchElems);
  for (int i = 0; i < 9; i++) in[i] = 10.0f * i;
  ASSERT_EQ(0, makeInData2Patches(0, patchMap.data(), in.data(), patches.data(), B, patchElems));
  EXPECT_FLOAT_EQ(50.0f, patches[7]);

  std::vector<float> counts(9);
  ASSERT_EQ(0, makeMask4PatchAvg(0, counts.data(), patchMap.data(), B, patchElems, 9));
  EXPECT_FLOAT_EQ(1.0f, counts[0]);
  EXPECT_FLOAT_EQ(0.25f, counts[4]);
  std::vector<int> queue(patchElems);
  ASSERT_EQ(0, makeMaskQueue4Patch(0, queue.data(), patchMap.data(), B, 4, 4, 1, 9));
  EXPECT_EQ(4 * 4 + 0, queue[3]);
  EXPECT_EQ(4 * 4 + 1, queue[6]);

  // hOut = 5, hMaxPool = 2: three pooling windows, the third with one place left empty.
  const int numPatch = 5, poolUnits = 3 * 2;
  std::vector<float> poolMap(numPatch);
  ASSERT_EQ(0, makeMask4MaxPooling(0, poolMap.data(), 1, numPatch, 5, 1, 1, 1, 2, 1));
  EXPECT_EQ((std::vector<float>{0, 1, 2, 3, 4}), poolMap);
  std::vector<float> conv = {1, 2, 3, 4, 5}, out(poolUnits, -1e20f);
  ASSERT_EQ(0, makeConvOut2MaxPool(0, out.data(), conv.data(), poolMap.data(), 1, numPatch, 1));
  EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, -1e20f}), out);
}

TEST(DnnRandom, UniformRangeBoxMullerLayoutAndPruning) {
  std::vector<float> u(1000);
  srand(3);
  ASSERT_EQ(0, genUniRand(0, u.data(), 10, 100));
  for (float v : u) EXPECT_TRUE(v > 0.0f && v <= 1.0f);

  // 3 x 2: per column one Box-Muller pair and one further cosine value, from a seed drawn from rand.
  srand(11);
  std::vector<float> p(6);
  ASSERT_EQ(0, applyNormRand(0, 0, p.data(), 3, 2));
  srand(11);
  randState s = (randState)rand();
  for (int c = 0; c < 2; c++) {
    float a, b;
    normRandExt(&a, &b, &s);
    EXPECT_EQ(a, p[3 * c]);
    EXPECT_EQ(b, p[3 * c + 1]);
    EXPECT_EQ(normRand(&s), p[3 * c + 2]);
  }

  randState ps = 5;
  for (int i = 0; i < 20; i++) {
    float r = pruneRandNum(0.3f, 1.0f, &ps);
    EXPECT_TRUE(r == 1.0f || r == 0.0f);
  }
  EXPECT_EQ(-2.0f, pruneRandNum(-2.0f, 1.0f, &ps));
  EXPECT_EQ(0.0f, pruneRandNum(0.0f, 1.0f, &ps));

  std::vector<float> prob = {0.0f, 1.1f}, out(2);
  ASSERT_EQ(0, applyBernoulliSampling(0, prob.data(), out.data(), 2, 1));
  EXPECT_EQ((std::vector<float>{0, 1}), out);
}

TEST(DnnCnnMaps, DebugPrintOfAMapShowsValuesWithTheirIndices) {
  std::vector<float> map = {0, 1, 2, 3};  // one 2 x 2 map, column-major
  testing::internal::CaptureStderr();
  ASSERT_EQ(0, show2DDataSeq(0, map.data(), 1, 1, 2, 2));
  EXPECT_EQ("[0]\n(fMap=0)\n0.00(0) 2.00(2) \n1.00(1) 3.00(3) \n", testing::internal::GetCapturedStderr());
}

// The GPU kernels' arithmetic, run on the host: activations, training errors, back-propagation,
// the reduction schemes and the random generator, checked against the CPU operations and by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ops/PomkDNNFunc.h"
#include "gpu/PomkDNNFuncDevMath.h"

using namespace devmath;

namespace {

const float kInf = std::numeric_limits<float>::infinity();

// One block of T threads reducing a column, step by step as the kernels do between barriers.
float blockMax(const float* col, int len, int T) {
  std::vector<float> buf(T);
  for (int t = 0; t < T; t++) buf[t] = stridedMaxOf(col, len, t, T);
  for (int s = T; s > 1; s = treeHalf(s))
    for (int t = 0; t < T; t++) treeMaxStep(buf.data(), t, s);
  return buf[0];
}

float blockDot(const float* a, const float* b, int len, int T) {
  std::vector<float> buf(T);
  for (int t = 0; t < T; t++) buf[t] = stridedDotOf(a, b, len, t, T);
  for (int s = T; s > 1; s = treeHalf(s))
    for (int t = 0; t < T; t++) treeSumStep(buf.data(), t, s);
  return buf[0];
}

void blockSoftmax(float* col, int len) {
  int T = len < kColumnThreads ? len : kColumnThreads;
  float xmax = blockMax(col, len, T);
  std::vector<float> buf(T);
  for (int t = 0; t < T; t++) buf[t] = stridedExpSumOf(col, len, t, T, xmax);
  for (int s = T; s > 1; s = treeHalf(s))
    for (int t = 0; t < T; t++) treeSumStep(buf.data(), t, s);
  for (int r = 0; r < len; r++) col[r] /= buf[0];
}

template <typename T>
T globalSumOf(const T* A, int dim, int inc) {
  std::vector<T> buf(kGlobalThreads);
  for (int t = 0; t < kGlobalThreads; t++) {
    int first, count;
    globalSumSpanOf(t, dim, &first, &count);
    for (int k = first; k < first + count; k++) buf[t] += A[(size_t)k * inc];
  }
  for (int s = kGlobalThreads; s > 1; s = treeHalf(s))
    for (int t = 0; t < kGlobalThreads; t++) treeSumStep(buf.data(), t, s);
  return buf[0];
}

float globalMinOf(const float* A, int dim) {
  std::vector<float> buf(kGlobalThreads, kInf);
  for (int t = 0; t < kGlobalThreads; t++) {
    int first, end;
    globalChunkOf(t, dim, &first, &end);
    for (int k = first; k < end; k++)
      if (A[k] < buf[t]) buf[t] = A[k];
  }
  for (int s = kGlobalThreads; s > 1; s = treeHalf(s))
    for (int t = 0; t < kGlobalThreads; t++) treeMinStep(buf.data(), t, s);
  return buf[0];
}

const std::vector<float> kActivationInputs = {-100, -20, -3.5f, -1, -1e-3f, 0, 1e-3f, 0.5f, 1, 3.5f, 20, 50, 100};

}  // namespace

TEST(GpuMath, ActivationsMatchTheCpuOperations) {
  std::vector<float> sig = kActivationInputs, th = kActivationInputs, th2 = kActivationInputs;
  sigmoidElem(sig.data(), (int)sig.size(), 1);
  tanhElem(th.data(), (int)th.size(), 1);
  tanh2Elem(th2.data(), (int)th2.size(), 1);
  for (size_t i = 0; i < kActivationInputs.size(); i++) {
    float x = kActivationInputs[i];
    EXPECT_NEAR(sig[i], sigmoidOf(x), 3e-7f * std::fabs(sig[i]) + 1e-30f) << x;
    EXPECT_NEAR(th[i], tanhOf(x), 2e-7f) << x;
    EXPECT_NEAR(th2[i], tanh2Of(x), 2e-7f) << x;
    EXPECT_NEAR(2 * sigmoidOf(x) - 1, tanh2Of(x), 2e-7f) << x;
  }
  EXPECT_EQ(1.0f, sigmoidOf(100));
  EXPECT_GT(sigmoidOf(-100), 0.0f);
  EXPECT_LT(sigmoidOf(-100), 1e-40f);
  EXPECT_EQ(1.0f, tanhOf(50));
  EXPECT_EQ(-1.0f, tanhOf(-50));
}

TEST(GpuMath, BackwardErrorMatchesTheCpuOperationForEveryNonSoftmaxKind) {
  const std::vector<float> act = {-0.9f, -0.2f, 0.0f, 0.3f, 0.75f, 1.0f};
  const std::vector<float> err = {0.5f, -1.5f, 2.0f, 0.25f, -0.75f, 3.0f};
  int n = (int)act.size();
  for (int kind : {SIGMOID, TANH, TANH2, RELU, LINEAR}) {
    std::vector<float> cpu(n), gpu(n);
    std::vector<double> cpuS(n), gpuS(n);
    getBackwardErrExtElem(cpu.data(), err.data(), act.data(), n, 1, kind, cpuS.data());
    for (int k = 0; k < n; k++) backwardErrElement(gpu.data(), err.data(), act.data(), k, kind, gpuS.data());
    for (int k = 0; k < n; k++) {
      EXPECT_NEAR(cpu[k], gpu[k], 1e-6f) << kind << " " << k;
      EXPECT_NEAR(cpuS[k], gpuS[k], 1e-7) << kind << " " << k;
    }
  }
  // The kernel gives SOFTMAX no derivative: the operation table sends it through the Jacobian instead.
  std::vector<float> out(n);
  for (int k = 0; k < n; k++) backwardErrElement(out.data(), err.data(), act.data(), k, SOFTMAX, nullptr);
  EXPECT_EQ(std::vector<float>(n, 0.0f), out);
}

// Outputs of 4 rows and 3 frames under every labelling: class labels, a target matrix, a blend with
// a reference and the reference alone.
struct TrainCase {
  const char* name;
  bool labels, matrix, withRef;
  float w;
};

class GpuTrainError : public testing::TestWithParam<TrainCase> {
 protected:
  const int m = 4, n = 3;
  std::vector<float> Y = {0.1f, 0.2f, 0.6f, 0.1f, 0.7f, 0.1f, 0.1f, 0.1f, 0.25f, 0.25f, 0.25f, 0.25f};
  std::vector<float> classes = {3, 1, 4};
  std::vector<float> matrix = {0, 0, 1, 0, 0.8f, 0.2f, 0, 0, 0, 0, 0, 1};
  std::vector<float> ref = {0.6f, 0.1f, 0.2f, 0.1f, 0.3f, 0.3f, 0.2f, 0.2f, 0.1f, 0.2f, 0.3f, 0.4f};

  const float* labels() const {
    if (!GetParam().labels) return nullptr;
    return GetParam().matrix ? matrix.data() : classes.data();
  }
  const float* reference() const { return GetParam().withRef ? ref.data() : nullptr; }
  int kind() const { return GetParam().matrix ? 1 : 0; }
};

TEST_P(GpuTrainError, CrossEntropyMatchesTheCpuOperation) {
  for (int act : {SOFTMAX, SIGMOID}) {
    std::vector<float> cD(m * n), cE(m * n), gD(m * n), gE(m * n);
    std::vector<double> cS(m * n), gS(m * n);
    getEBPTrainErrorAndDerivBasedOnCrossEntropyElem(Y.data(), labels(), reference(), GetParam().w, cD.data(), cE.data(),
                                                    cS.data(), m, n, act, kind());
    for (int j = 0; j < n; j++)
      for (int i = 0; i < m; i++)
        crossEntropyElement(Y.data(), labels(), reference(), GetParam().w, gD.data(), gE.data(), gS.data(), m, i, j,
                            act, kind());
    for (int k = 0; k < m * n; k++) {
      EXPECT_NEAR(cD[k], gD[k], 1e-6f) << act << " " << k;
      EXPECT_NEAR(cE[k], gE[k], 1e-5f) << act << " " << k;
      EXPECT_NEAR(cS[k], gS[k], 1e-7) << act << " " << k;
    }
  }
}

TEST_P(GpuTrainError, SquaredErrorMatchesTheCpuOperationForEveryNonSoftmaxKind) {
  for (int act : {SIGMOID, TANH, TANH2, RELU, LINEAR}) {
    std::vector<float> cD(m * n), cE(m * n), gD(m * n), gE(m * n);
    std::vector<double> cS(m * n), gS(m * n);
    getEBPTrainErrorAndDerivBasedOnMeanSquareErrorElem(Y.data(), labels(), reference(), GetParam().w, cD.data(),
                                                       cE.data(), cS.data(), m, n, act, kind());
    for (int j = 0; j < n; j++)
      for (int i = 0; i < m; i++)
        squaredErrorElement(Y.data(), labels(), reference(), GetParam().w, gD.data(), gE.data(), gS.data(), m, i, j,
                            act, kind());
    for (int k = 0; k < m * n; k++) {
      EXPECT_NEAR(cD[k], gD[k], 1e-6f) << act << " " << k;
      EXPECT_NEAR(cE[k], gE[k], 1e-6f) << act << " " << k;
      EXPECT_NEAR(cS[k], gS[k], 1e-7) << act << " " << k;
    }
  }
}

TEST_P(GpuTrainError, OutputErrorMatchesTheCpuOperationForEveryKind) {
  for (int errKind : {ERR_CE, ERR_MSE, ERR_BE}) {
    std::vector<float> cD(m * n), cE(m * n), gD(m * n), gE(m * n);
    getEBPTrainErrorAndDerivElem(Y.data(), labels(), reference(), GetParam().w, cD.data(), cE.data(), m, n, errKind,
                                 kind());
    for (int j = 0; j < n; j++)
      for (int i = 0; i < m; i++)
        trainErrorElement(Y.data(), labels(), reference(), GetParam().w, gD.data(), gE.data(), m, i, j, errKind,
                          kind());
    for (int k = 0; k < m * n; k++) {
      EXPECT_NEAR(cD[k], gD[k], 1e-5f * std::fabs(cD[k]) + 1e-6f) << errKind << " " << k;
      EXPECT_NEAR(cE[k], gE[k], 1e-5f) << errKind << " " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Labellings, GpuTrainError,
                         testing::Values(TrainCase{"classes", true, false, false, -1},
                                         TrainCase{"matrix", true, true, false, -1},
                                         TrainCase{"classesBlendedWithRef", true, false, true, 0.25f},
                                         TrainCase{"classesWithoutRef", true, false, false, 0.25f},
                                         TrainCase{"refAlone", false, false, true, 1},
                                         TrainCase{"refAloneWeighted", false, false, true, 0.5f}),
                         [](const testing::TestParamInfo<TrainCase>& p) { return std::string(p.param.name); });

TEST(GpuMath, TrainingTargetsByHand) {
  // A label of 3 in a column of 4 with alpha 0: only row 2 is the class.
  float label = 3, y[4] = {0.1f, 0.2f, 0.6f, 0.1f}, d[4], e[4];
  for (int i = 0; i < 4; i++) trainErrorElement(y, &label, nullptr, 0, d, e, 4, i, 0, ERR_CE, 0);
  EXPECT_EQ(0.0f, e[0]);
  EXPECT_EQ(0.0f, e[1]);
  EXPECT_EQ(0.0f, e[3]);
  EXPECT_NEAR(-std::log(0.6), e[2], 1e-6);
  // w = 0.25, target 1 and reference 0.6 give 0.9.
  float ref = 0.6f, one = 1;
  EXPECT_NEAR(0.9f, trainTargetOf(&one, &ref, 0.25f, 1, 0, 0, 1, 0), 1e-7f);
  // Class labels of a TANH output under the squared error use -1 for the other classes.
  float out[2] = {0, 0}, labelTwo = 2, sq[2], err[2];
  for (int i = 0; i < 2; i++) squaredErrorElement(out, &labelTwo, nullptr, -1, sq, err, nullptr, 2, i, 0, TANH, 0);
  EXPECT_EQ(1.0f, sq[0]);
  EXPECT_EQ(-1.0f, sq[1]);
}

TEST(GpuMath, ColumnReductionsCoverExactlyTheirRows) {
  // Maxout groups of 12 rows reduced by 10 threads, and groups of 3, 3 and 4 rows when 10 rows make 3 units.
  std::vector<float> in(36 * 2);
  for (size_t k = 0; k < in.size(); k++) in[k] = (float)((k * 37) % 71) - 35.0f;
  for (int nHid : {3, 6}) {
    std::vector<float> cpu(nHid * 2);
    getMaxOutBatch(in.data(), cpu.data(), 36, nHid, 2);
    for (int j = 0; j < 2; j++)
      for (int g = 0; g < nHid; g++) {
        int len = maxOutGroupSizeOf(g, 36, nHid), first = j * 36 + g * (36 / nHid);
        EXPECT_EQ(cpu[j * nHid + g], blockMax(&in[first], len, len < 10 ? len : 10)) << nHid << " " << g;
      }
  }
  EXPECT_EQ(3, maxOutGroupSizeOf(0, 10, 3));
  EXPECT_EQ(3, maxOutGroupSizeOf(1, 10, 3));
  EXPECT_EQ(4, maxOutGroupSizeOf(2, 10, 3));
  float group[3] = {1, 5, 5};
  int pos;
  float best = stridedArgMaxOf(group, 3, 0, 1, &pos);
  EXPECT_EQ(5.0f, best);
  EXPECT_EQ(1, pos);

  std::vector<float> a(23), b(23);
  double expected = 0;
  for (int r = 0; r < 23; r++) {
    a[r] = 0.1f * r - 1;
    b[r] = 0.5f - 0.03f * r;
    expected += (double)a[r] * b[r];
  }
  EXPECT_NEAR(expected, blockDot(a.data(), b.data(), 23, 10), 1e-5);
}

TEST(GpuMath, SoftmaxColumnsMatchTheCpuOperation) {
  std::vector<std::vector<float>> columns = {{1, 2, 3}, {4, 4, 4, 4}, {0, -100}, {7}};
  std::vector<float> wide(25);
  for (int r = 0; r < 25; r++) wide[r] = std::sin(0.7f * r) * 5;
  columns.push_back(wide);
  for (auto col : columns) {
    std::vector<float> cpu = col;
    getSoftmaxBatch(cpu.data(), (int)cpu.size(), 1);
    blockSoftmax(col.data(), (int)col.size());
    applyFloorElem(col.data(), (int)col.size(), 1, 1e-20f);
    for (size_t r = 0; r < col.size(); r++) EXPECT_NEAR(cpu[r], col[r], 1e-6f) << r;
  }
  std::vector<float> col = {1, 2, 3};
  blockSoftmax(col.data(), 3);
  EXPECT_NEAR(0.0900f, col[0], 5e-5f);
  EXPECT_NEAR(0.2447f, col[1], 5e-5f);
  EXPECT_NEAR(0.6652f, col[2], 5e-5f);
}

TEST(GpuMath, GlobalReductionsSplitTheirWork) {
  int first, count;
  globalSumSpanOf(43, 300, &first, &count);
  EXPECT_EQ(86, first);
  EXPECT_EQ(2, count);
  globalSumSpanOf(44, 300, &first, &count);
  EXPECT_EQ(88, first);
  EXPECT_EQ(1, count);
  globalSumSpanOf(255, 300, &first, &count);
  EXPECT_EQ(299, first + count - 1);

  std::vector<double> v(300);
  for (int k = 0; k < 300; k++) v[k] = k + 1;
  EXPECT_EQ(300.0 * 301 / 2, globalSumOf(v.data(), 300, 1));
  // With stride m + 1 the sum is the trace; a 3 x 2 matrix has a diagonal of two.
  float M[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(getTraceMat(M, 3, 2), globalSumOf(M, 2, 4));

  EXPECT_EQ(kInf, globalMinOf(nullptr, 0));
  std::vector<float> w(1000);
  for (int k = 0; k < 1000; k++) w[k] = std::cos(0.01f * k * k);
  EXPECT_EQ(getMinElem(w.data(), 1000, 1), globalMinOf(w.data(), 1000));
}

TEST(GpuMath, HybridGeneratorFollowsItsRecurrence) {
  // Expected words and draws from an independent evaluation of the recurrence.
  unsigned z1 = 12345, z2 = 67890, z3 = 13579, z4 = 24680;
  const float draws[3] = {0.6409661173820496f, 0.8812153339385986f, 0.23053741455078125f};
  for (float expected : draws) EXPECT_EQ(expected, HybridTaus(z1, z2, z3, z4));
  EXPECT_EQ(3236312888u, z1);
  EXPECT_EQ(278069250u, z2);
  EXPECT_EQ(2147511208u, z3);
  EXPECT_EQ(1802576753u, z4);

  // Draws stay strictly inside (0, 1), so probabilities 0 and 1 sample as 0 and 1.
  unsigned s1 = 1, s2 = 2, s3 = 3, s4 = 4;
  for (int i = 0; i < 100000; i++) {
    float u = openUniformOf(s1, s2, s3, s4);
    ASSERT_GT(u, 0.0f);
    ASSERT_LT(u, 1.0f);
    ASSERT_FALSE(0.0f > u);
    ASSERT_TRUE(1.0f > u);
  }
}

TEST(GpuMath, PatchScatterAddMatchesTheCpuOperation) {
  // Two frames of one 4 x 3 map, 2 x 2 patches at unit steps: 6 overlapping patches of 4 elements each.
  const int B = 2, hMap = 4, wMap = 3, patchElems = 3 * 2 * 4, nVis = hMap * wMap;
  std::vector<float> map(B * patchElems), patches(B * patchElems);
  std::vector<double> stat(B * patchElems);
  makeMask4PatchElem(map.data(), B, 1, hMap, wMap, 1, 1, 2, 2);
  for (size_t e = 0; e < patches.size(); e++) {
    patches[e] = 0.25f * (float)e - 3;
    stat[e] = 0.5 * (double)e;
  }
  std::vector<float> cpu(B * nVis, 0.0f), gpu(B * nVis, 0.0f);
  std::vector<double> cpuStat(B * nVis, 0.0), gpuStat(B * nVis, 0.0);
  makePatches2InDataElem(map.data(), cpu.data(), patches.data(), cpuStat.data(), stat.data(), B, patchElems);
  for (int x = 0; x < B; x++)
    patchColumnToInput(map.data(), gpu.data(), patches.data(), gpuStat.data(), stat.data(), x, patchElems);
  EXPECT_EQ(cpu, gpu);
  EXPECT_EQ(cpuStat, gpuStat);
}

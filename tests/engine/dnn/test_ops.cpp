// Operation table, linear algebra and memory: checked against a double-precision reference
// and hand-computed values.
#include <cblas.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ops/PomkDNNFunc.h"
#include "dnn_test_net.h"

namespace {

std::vector<float> randomMatrix(int rows, int cols, unsigned seed) {
  std::vector<float> m((size_t)rows * cols);
  for (auto& v : m) v = (float)(rand_r(&seed) % 2001 - 1000) / 500.0f;
  return m;
}

// Column-major product op(A) op(B) in double, with 'T' the only transposition flag.
std::vector<double> referenceProduct(char ta, char tb, int m, int n, int k, const std::vector<float>& A,
                                     const std::vector<float>& B) {
  std::vector<double> C((size_t)m * n, 0.0);
  for (int i = 0; i < m; i++)
    for (int j = 0; j < n; j++) {
      double s = 0.0;
      for (int l = 0; l < k; l++) {
        double a = ta == 'T' ? A[(size_t)i * k + l] : A[(size_t)l * m + i];
        double b = tb == 'T' ? B[(size_t)l * n + j] : B[(size_t)j * k + l];
        s += a * b;
      }
      C[(size_t)j * m + i] = s;
    }
  return C;
}

}  // namespace

// One column (one scored frame) takes another BLAS road than a batch.
TEST(DnnLinearAlgebra, GemmMatchesDoubleReferenceForEveryFlagPair) {
  const int m = 7, k = 9;
  for (int n : {5, 1})
    for (char ta : {'N', 'T', 't'})
      for (char tb : {'N', 'T', 'n'}) {
        auto A = randomMatrix(m, k, 1), B = randomMatrix(k, n, 2), C = randomMatrix(m, n, 3);
        auto ref = referenceProduct(ta, tb, m, n, k, A, B);
        int lda = ta == 'T' ? k : m, ldb = tb == 'T' ? n : k;
        ASSERT_EQ(0, apply_GEMM(0, 0, ta, tb, m, n, k, 0.5f, A.data(), lda, B.data(), ldb, 2.0f, C.data(), m));
        auto C0 = randomMatrix(m, n, 3);
        for (size_t i = 0; i < C.size(); i++)
          EXPECT_NEAR(0.5 * ref[i] + 2.0 * C0[i], C[i], 1e-4) << ta << tb << n << " at " << i;
      }
}

TEST(DnnLinearAlgebra, BlasStaysSingleThreaded) {
  std::vector<float> a(4, 1.0f), c(4, 0.0f);
  ASSERT_EQ(0, apply_GEMM(0, 0, 'N', 'N', 2, 2, 2, 1.0f, a.data(), 2, a.data(), 2, 0.0f, c.data(), 2));
  EXPECT_EQ(1, openblas_get_num_threads());
}

TEST(DnnLinearAlgebra, GemvDotAxpyScalNrm2) {
  const int m = 4, n = 3;
  auto A = randomMatrix(m, n, 5), x = randomMatrix(n, 1, 6);
  std::vector<float> y(m, 1.0f);
  ASSERT_EQ(0, apply_GEMV(0, 0, 'N', m, n, 1.0f, A.data(), m, x.data(), 1, 1.0f, y.data(), 1));
  auto ref = referenceProduct('N', 'N', m, 1, n, A, x);
  for (int i = 0; i < m; i++) EXPECT_NEAR(ref[i] + 1.0, y[i], 1e-5);

  std::vector<float> a = {1, 2, 3}, b = {4, 5, 6};
  EXPECT_FLOAT_EQ(32.0f, apply_DOT(0, 0, 3, a.data(), 1, b.data(), 1));
  float dot = 0;
  ASSERT_EQ(0, apply_DOT_DEVMODE(0, 0, 3, a.data(), 1, b.data(), 1, &dot));
  EXPECT_FLOAT_EQ(32.0f, dot);
  ASSERT_EQ(0, apply_AXPY(0, 0, 3, 2.0f, a.data(), 1, b.data(), 1));
  EXPECT_EQ((std::vector<float>{6, 9, 12}), b);
  float alpha = 0.5f;
  ASSERT_EQ(0, apply_SCAL_DEVMODE(0, 0, 3, &alpha, b.data(), 1));
  EXPECT_EQ((std::vector<float>{3, 4.5f, 6}), b);
  std::vector<float> v = {3, 4};
  EXPECT_FLOAT_EQ(5.0f, apply_NRM2(0, 0, 2, v.data(), 1));
}

TEST(DnnLinearAlgebra, RowSumsAddToHostSums) {
  std::vector<double> A = {1, 2, 3, 4, 5, 6}, ones = {1, 1, 1}, sums = {10, 20};  // 2 x 3
  ASSERT_EQ(0, addRowSumsToHost(0, 0, A.data(), 2, 3, ones.data(), sums.data()));
  EXPECT_EQ((std::vector<double>{19, 32}), sums);
}

TEST(DnnLinearAlgebra, PackedUpperOuterProductAndExpansion) {
  // Ap += x x^T on packed upper storage, then back to a full symmetric matrix.
  std::vector<double> packed(6, 0.0), x = {1, 2, 3}, full(9, -1.0);
  ASSERT_EQ(0, apply_DSPR(0, 0, 3, 1.0, x.data(), 1, packed.data()));
  ASSERT_EQ(0, convDMatSp2Full(0, 0, packed.data(), full.data(), 3));
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) EXPECT_DOUBLE_EQ(x[r] * x[c], full[c * 3 + r]);
}

TEST(DnnLinearAlgebra, InverseTimesMatrixIsIdentityInBothPrecisions) {
  const int n = 5;
  auto R = randomMatrix(n, n, 9);
  // R R^T + n I is positive definite and symmetric, like the preconditioning matrices.
  auto S = referenceProduct('N', 'T', n, n, n, R, R);
  std::vector<float> f(n * n);
  std::vector<double> d(n * n);
  for (int i = 0; i < n * n; i++) d[i] = f[i] = (float)(S[i] + (i % (n + 1) == 0 ? n : 0));
  std::vector<float> f0 = f;
  std::vector<double> d0 = d;
  ASSERT_EQ(0, applySymMatInverse(0, f.data(), n));
  ASSERT_EQ(0, applySymDMatInverse(0, d.data(), n));
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      double sf = 0, sd = 0;
      for (int l = 0; l < n; l++) {
        sf += (double)f0[l * n + i] * f[j * n + l];
        sd += d0[l * n + i] * d[j * n + l];
      }
      EXPECT_NEAR(i == j ? 1.0 : 0.0, sf, 1e-4);
      EXPECT_NEAR(i == j ? 1.0 : 0.0, sd, 1e-10);
    }
  std::vector<double> singular(4, 1.0);
  EXPECT_EQ(-1, applySymDMatInverse(0, singular.data(), 2));
}

TEST(DnnMatrixUtilities, ValuesTraceExtremesTransposeAndRepeat) {
  std::vector<float> p(6);
  ASSERT_EQ(0, setValueFloat(0, p.data(), 2, 3, 2.5f));
  EXPECT_EQ(std::vector<float>(6, 2.5f), p);
  ASSERT_EQ(0, setDiagMat(0, p.data(), 2, 7.0f));
  EXPECT_EQ((std::vector<float>{7, 0, 0, 7, 2.5f, 2.5f}), p);
  std::vector<float> m = {1, 2, 3, 4, 5, 6};  // 2 x 3
  EXPECT_FLOAT_EQ(5.0f, getTraceMatrix(0, m.data(), 2, 3));
  std::vector<float> sq = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 x 3
  std::vector<double> sqD(sq.begin(), sq.end());
  EXPECT_FLOAT_EQ(15.0f, matStrace(sq.data(), 3));
  EXPECT_DOUBLE_EQ(15.0, matDtrace(sqD.data(), 3));
  EXPECT_FLOAT_EQ(6.0f, getMaxMatrix(0, m.data(), 2, 3));
  EXPECT_FLOAT_EQ(1.0f, getMinMatrix(0, m.data(), 2, 3));
  std::vector<float> t(6);
  ASSERT_EQ(0, transposeMatrix(0, 0, m.data(), t.data(), 2, 3));
  EXPECT_EQ((std::vector<float>{1, 3, 5, 2, 4, 6}), t);
  std::vector<float> v = {8, 9}, M(6);
  ASSERT_EQ(0, repeatCol2Mat(0, v.data(), M.data(), 2, 3));
  EXPECT_EQ((std::vector<float>{8, 9, 8, 9, 8, 9}), M);
}

TEST(DnnMatrixUtilities, SubMatrixAtTheEdgeAndOneBeyond) {
  std::vector<float> big(12);
  for (int i = 0; i < 12; i++) big[i] = (float)i;  // 3 x 4
  std::vector<float> small(4);
  EXPECT_EQ(0, getSubMatrix(0, big.data(), 3, 4, small.data(), 1, 2, 2, 2));
  EXPECT_EQ((std::vector<float>{7, 8, 10, 11}), small);
  EXPECT_EQ(-1, getSubMatrix(0, big.data(), 3, 4, small.data(), 2, 2, 2, 2));
  EXPECT_EQ(-1, getSubMatrix(0, big.data(), 3, 4, small.data(), 1, 3, 2, 2));
  std::vector<float> patch = {-1, -2, -3, -4};
  EXPECT_EQ(0, setSubMatrix(0, big.data(), 3, 4, patch.data(), 0, 0, 2, 2));
  EXPECT_EQ((std::vector<float>{-1, -2, 2, -3, -4, 5}), std::vector<float>(big.begin(), big.begin() + 6));
  EXPECT_EQ(-1, setSubMatrix(0, big.data(), 3, 4, patch.data(), 2, 0, 2, 2));
}

TEST(DnnFeatureTransforms, MeanVarianceDividesAndAffineMatchesReference) {
  std::vector<float> X = {3, 10, 5, 20}, mean = {1, 0}, div = {2, 10};
  ASSERT_EQ(0, getMeanVarNormFeature(0, 0, X.data(), 2, 2, mean.data(), div.data()));
  EXPECT_EQ((std::vector<float>{1, 1, 2, 2}), X);

  const int dim = 4, frames = 3;
  auto M = randomMatrix(dim, dim, 11), Y = randomMatrix(dim, frames, 12), b = randomMatrix(dim, 1, 13);
  auto ref = referenceProduct('N', 'N', dim, frames, dim, M, Y);
  std::vector<float> scratch(dim * frames);
  ASSERT_EQ(0, getAffineTransformFeature(0, 0, Y.data(), dim, frames, scratch.data(), M.data(), b.data()));
  for (int f = 0; f < frames; f++)
    for (int i = 0; i < dim; i++) EXPECT_NEAR(ref[f * dim + i] + b[i], Y[f * dim + i], 1e-5);
  auto Z = randomMatrix(dim, frames, 12);
  getAffineTransformBatch(Z.data(), dim, frames, scratch.data(), M.data(), b.data());
  for (int f = 0; f < frames; f++)
    for (int i = 0; i < dim; i++) EXPECT_NEAR(ref[f * dim + i] + b[i], Z[f * dim + i], 1e-5);
}

TEST(DnnEvaluationOutput, SegmentsRawOutputAndCorrectCount) {
  // Three frames of classes 1, 0 (a tie keeps the first) and 0; period 10.
  std::vector<float> Y = {0.1f, 0.9f, 0.5f, 0.5f, 0.8f, 0.2f};
  std::vector<float> labels = {2, 1, 2};
  FILE* seg = tmpfile();
  FILE* raw = tmpfile();
  EXPECT_EQ(2, getEvaluationResultDNNoutput(0, Y.data(), 2, 3, labels.data(), seg, raw, 10));
  EXPECT_EQ("0 10 2\n10 30 1\n.\n", fileText(seg));
  EXPECT_EQ(0u, fileText(raw).find("2 3\n 1.000000e-01 9.000000e-01\n"));
  fclose(seg);
  seg = tmpfile();
  EXPECT_EQ(0, getEvaluationResultDNNoutput(0, Y.data(), 2, 1, nullptr, seg, nullptr, 10));
  EXPECT_EQ("0 10 2\n.\n", fileText(seg));
  fclose(seg);
  fclose(raw);
}

TEST(DnnEvaluationOutput, SumLogAvoidsUnderflow) {
  std::vector<float> one = {1.0f};
  EXPECT_DOUBLE_EQ(0.0, getSumLog(one.data(), 1));
  EXPECT_DOUBLE_EQ(0.0, getSumLog(one.data(), 0));
  std::vector<float> small(1000, 1e-3f);
  EXPECT_NEAR(1000 * std::log((double)1e-3f), getSumLog(small.data(), 1000), 1e-6);
  EXPECT_NEAR(-6907.76, getSumLog(small.data(), 1000), 0.01);
}

TEST(DnnMemory, HostCopiesParameterTablesAndSamples) {
  float* p = memAllocFloat(0, 0, 4);
  ASSERT_NE(nullptr, p);
  std::vector<float> src = {1, 2, 3, 4};
  EXPECT_EQ(0, memCopyFloatExt(0, 0, 0, src.data(), p, 4));
  EXPECT_EQ(src, std::vector<float>(p, p + 4));
  std::vector<float> back(4);
  EXPECT_EQ(back.data(), getDNNSamples(0, 0, p, back.data(), 4 * sizeof(float)));
  EXPECT_EQ(src, back);
  EXPECT_EQ(0, memFreeFloat(0, 0, p));
  EXPECT_EQ(0, memFreeFloat(0, 0, nullptr));
  float** table = createExtParm(0, 0, 3, 5);
  ASSERT_NE(nullptr, table);
  for (int i = 0; i < 3; i++) EXPECT_EQ(std::vector<float>(5, 0.0f), std::vector<float>(table[i], table[i] + 5));
  deleteExtParm(table, 0, 0, 3);
}

TEST(DnnMemory, CopyDirectionsAndBadPairEndsTheProcess) {
  EXPECT_EQ(0, getDirection4memCopy(0, 1));
  EXPECT_EQ(1, getDirection4memCopy(1, 0));
  EXPECT_EQ(2, getDirection4memCopy(1, 1));
  EXPECT_EQ(-1, getDirection4memCopy(0, 0));
  float a = 1, b = 0;
  EXPECT_EXIT(memCopyFloatExt(2, 0, 0, &a, &b, 1), testing::ExitedWithCode(255),
              "getDirection4memCopy: bad direction for memcopy when GPU");
}

TEST(DnnMemory, GpuRequestsFailClearlyWithoutGpuBackEnd) {
  float a[4] = {1, 2, 3, 4}, b[4];
  testing::internal::CaptureStderr();
  EXPECT_EQ(nullptr, memAllocFloat(1, 0, 4));
  EXPECT_EQ(-1, memCopyFloatExt(0, 0, 1, a, b, 4));
  EXPECT_EQ(-1, apply_GEMM(1, 0, 'N', 'N', 2, 2, 1, 1, a, 2, b, 1, 0, a, 2));
  EXPECT_EQ(-1, applySigmoid(1, a, 2, 2));
  EXPECT_TRUE(std::isnan(apply_DOT(1, 0, 4, a, 1, a, 1)));
  EXPECT_EQ(-1, initDNNBlasFunc(1, 0));
  EXPECT_EQ(0, initDNNBlasFunc(0, 0));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("apply_GEMM: no GPU back end in this program\n"));
  EXPECT_NE(std::string::npos, err.find("memAllocFloat: no GPU back end in this program\n"));
}

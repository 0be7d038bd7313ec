// Helper pool of the host products: a shared product, in every cut and transposition, is the
// product to within the rounding that any order of its sums may give (checked against a
// double-precision reference, as the whole single-threaded call is); the toolkit's own products
// reach the pool whenever it shares them; small products and threads without a pool are left
// alone; two threads naming one pool take turns. Under the thread
// sanitizer this shows the hand-over to the helpers is race-free.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <vector>

#include "cpu/PomkDNNFuncSys.h"
#include "cpu/PomkDNNFuncSysPool.h"
#include "dnn_test_net.h"

namespace {

struct GemmCase {
  char transA, transB;
  int m, n, k;
  bool shared;
};

// Column-major operands for the case, with leading dimensions one longer than needed, so that
// sub-block addressing through lda/ldb/ldc is exercised, and the product C = 0.5 op(A) op(B) -
// 1.25 C in double precision with the rounding error that a float sum of its k + 2 terms may
// make in any order: gamma(k + 2) times the sum of the terms' magnitudes.
struct Operands {
  GemmCase c;
  int lda, ldb, ldc;
  std::vector<float> A, B, C;
  std::vector<double> want, bound;
  Operands(const GemmCase& gc, unsigned seed) : c(gc) {
    int rowsA = c.transA == 'T' ? c.k : c.m, colsA = c.transA == 'T' ? c.m : c.k;
    int rowsB = c.transB == 'T' ? c.n : c.k, colsB = c.transB == 'T' ? c.k : c.n;
    lda = rowsA + 1, ldb = rowsB + 1, ldc = c.m + 1;
    A = randomFrames(lda, colsA, seed);
    B = randomFrames(ldb, colsB, seed + 1);
    C = randomFrames(ldc, c.n, seed + 2);
    want.resize((size_t)c.m * c.n);
    bound.resize((size_t)c.m * c.n);
    reference(c, A.data(), lda, B.data(), ldb, C.data(), ldc, want.data(), bound.data());
  }
  // The test's own single-threaded arithmetic, a billion steps over the largest cases: left
  // uninstrumented, it takes seconds instead of most of the test's time under a sanitizer.
  __attribute__((no_sanitize("address", "thread", "undefined"))) static void reference(
      const GemmCase& c, const float* A, int lda, const float* B, int ldb, const float* C, int ldc, double* want,
      double* bound) {
    const double u = std::ldexp(1.0, -24), gamma = (c.k + 2) * u / (1 - (c.k + 2) * u);
    // Steps between the terms of a row of op(A) and a column of op(B).
    const size_t aStep = c.transA == 'T' ? 1 : (size_t)lda, bStep = c.transB == 'T' ? (size_t)ldb : 1;
    for (int j = 0; j < c.n; j++)
      for (int i = 0; i < c.m; i++) {
        const float* a = c.transA == 'T' ? A + (size_t)i * lda : A + i;
        const float* b = c.transB == 'T' ? B + j : B + (size_t)j * ldb;
        double sum = 0, size = 0;
        for (int l = 0; l < c.k; l++, a += aStep, b += bStep) {
          double ab = (double)*a * *b;
          sum += ab;
          size += std::fabs(ab);
        }
        double c0 = C[(size_t)j * ldc + i];
        want[(size_t)j * c.m + i] = 0.5 * sum - 1.25 * c0;
        bound[(size_t)j * c.m + i] = gamma * (0.5 * size + 1.25 * std::fabs(c0));
      }
  }
  void gemm(std::vector<float>& out) const {
    out = C;
    esCPU_gemm(c.transA, c.transB, c.m, c.n, c.k, 0.5f, A.data(), lda, B.data(), ldb, -1.25f, out.data(), ldc);
  }
  // Whether out's m x n block is the product, and nothing outside it moved (the padding row).
  ::testing::AssertionResult isProduct(const std::vector<float>& out) const {
    for (int j = 0; j < c.n; j++) {
      for (int i = 0; i < c.m; i++) {
        size_t e = (size_t)j * c.m + i;
        float got = out[(size_t)j * ldc + i];
        if (std::fabs(got - want[e]) > bound[e])
          return ::testing::AssertionFailure() << "element (" << i << ", " << j << ") is " << got << ", not "
                                               << want[e] << " within " << bound[e];
      }
      if (out[(size_t)j * ldc + c.m] != C[(size_t)j * ldc + c.m])
        return ::testing::AssertionFailure() << "the padding of column " << j << " moved";
    }
    return ::testing::AssertionSuccess();
  }
};

// Each element of got is alpha x + y (x alone when y is empty) to within two roundings.
::testing::AssertionResult isVectorUpdate(const std::vector<float>& got, float alpha, const std::vector<float>& x,
                                          const std::vector<float>& y) {
  const double u = std::ldexp(1.0, -24), gamma = 2 * u / (1 - 2 * u);
  for (size_t i = 0; i < got.size(); i++) {
    double ax = (double)alpha * x[i], want = ax + (y.empty() ? 0.0 : y[i]);
    double bound = gamma * (std::fabs(ax) + (y.empty() ? 0.0 : std::fabs(y[i])));
    if (std::fabs(got[i] - want) > bound)
      return ::testing::AssertionFailure() << "element " << i << " is " << got[i] << ", not " << want;
  }
  return ::testing::AssertionSuccess();
}

// shared: whether four threads share the product.
const std::vector<GemmCase> kCases = {
    {'N', 'N', 1024, 256, 440, true},   // a forward pass: cut by rows
    {'T', 'N', 2000, 256, 1024, true},  // transposed weights, rows of odd length per slice
    {'N', 'T', 440, 1024, 256, true},   // a weight gradient: cut by columns
    {'N', 'T', 1024, 1024, 256, true},  // a square one: cut into 2 x 2 blocks
    {'T', 'T', 300, 333, 257, true},    // both transposed, no multiple of the tiles
    {'N', 'N', 100, 1000, 64, true},    // few rows: columns
    {'N', 'N', 64, 64, 64, false},      // too small to wake the helpers
    {'N', 'N', 100, 100, 300, false},   // a quarter of it would fall to the BLAS's small-matrix kernel
};

}  // namespace

// Four threads (the pass's usual count) and other counts, whose slices fall elsewhere; the whole
// single-threaded call is held to the same reference.
TEST(DnnBlasPool, SharedProductsAreTheProduct) {
  std::vector<Operands> operands;
  unsigned seed = 1;
  for (const GemmCase& c : kCases) operands.emplace_back(c, seed += 3);
  for (int helpers : {3, 1, 2, 7}) {
    _DNNBLASPOOL* pool = createDNNBlasPool(helpers);
    ASSERT_NE(nullptr, pool);
    for (const Operands& op : operands) {
      const GemmCase& c = op.c;
      SCOPED_TRACE(testing::Message() << helpers << " helpers, " << c.transA << c.transB << " " << c.m << "x"
                                      << c.n << "x" << c.k);
      std::vector<float> whole, split, probe = op.C;
      op.gemm(whole);
      EXPECT_FALSE(splitGemmOnDNNBlasPool(c.transA, c.transB, c.m, c.n, c.k, 0.5f, op.A.data(), op.lda,
                                          op.B.data(), op.ldb, -1.25f, probe.data(), op.ldc));  // no pool yet
      setDNNBlasPoolForThread(pool);
      bool shared = splitGemmOnDNNBlasPool(c.transA, c.transB, c.m, c.n, c.k, 0.5f, op.A.data(), op.lda,
                                           op.B.data(), op.ldb, -1.25f, probe.data(), op.ldc);
      if (helpers == 3) EXPECT_EQ(c.shared, shared);
      if (shared) EXPECT_TRUE(op.isProduct(probe));
      else EXPECT_EQ(op.C, probe);  // left to the caller, untouched
      // The toolkit's own product reaches the pool whenever the pool shares it.
      unsigned long rounds = getDNNBlasPoolRounds(pool);
      op.gemm(split);
      EXPECT_EQ(rounds + (shared ? 1 : 0), getDNNBlasPoolRounds(pool));
      setDNNBlasPoolForThread(nullptr);
      EXPECT_TRUE(op.isProduct(whole));
      EXPECT_TRUE(op.isProduct(split));
    }
    freeDNNBlasPool(pool);
  }
}

TEST(DnnBlasPool, SharedVectorUpdatesAreTheUpdate) {
  _DNNBLASPOOL* pool = createDNNBlasPool(2);
  ASSERT_NE(nullptr, pool);
  const int len = 200003;  // long enough to share (also at stride 2), and no multiple of the slice alignment
  std::vector<float> x = randomFrames(len, 1, 9), y = randomFrames(len, 1, 10);
  std::vector<float> ySplit = y, xSplit = x;
  setDNNBlasPoolForThread(pool);
  EXPECT_TRUE(splitAxpyOnDNNBlasPool(len, -0.3f, x.data(), 1, ySplit.data(), 1));
  EXPECT_TRUE(splitScalOnDNNBlasPool(len, 0.7f, xSplit.data(), 1));
  EXPECT_FALSE(splitScalOnDNNBlasPool(len / 2, 0.7f, xSplit.data(), 2));  // strided: left to the caller
  EXPECT_FALSE(splitScalOnDNNBlasPool(1000, 0.7f, xSplit.data(), 1));    // short: left to the caller
  setDNNBlasPoolForThread(nullptr);
  EXPECT_TRUE(isVectorUpdate(ySplit, -0.3f, x, y));
  EXPECT_TRUE(isVectorUpdate(xSplit, 0.7f, x, {}));
  freeDNNBlasPool(pool);
}

// Two threads that name the same pool share it one product at a time; each gets its own result.
TEST(DnnBlasPool, TwoThreadsNamingOnePoolTakeTurns) {
  _DNNBLASPOOL* pool = createDNNBlasPool(3);
  ASSERT_NE(nullptr, pool);
  struct Work {
    _DNNBLASPOOL* pool;
    Operands* op;
    std::vector<float> out;
  };
  GemmCase c = kCases[0];
  Operands op1(c, 40), op2(c, 50);
  Work w1{pool, &op1, {}}, w2{pool, &op2, {}};
  auto body = [](void* arg) -> void* {
    Work* w = (Work*)arg;
    setDNNBlasPoolForThread(w->pool);
    for (int r = 0; r < 5; r++) w->op->gemm(w->out);
    setDNNBlasPoolForThread(nullptr);
    return nullptr;
  };
  pthread_t t1, t2;
  ASSERT_EQ(0, pthread_create(&t1, nullptr, body, &w1));
  ASSERT_EQ(0, pthread_create(&t2, nullptr, body, &w2));
  pthread_join(t1, nullptr);
  pthread_join(t2, nullptr);
  EXPECT_TRUE(op1.isProduct(w1.out));
  EXPECT_TRUE(op2.isProduct(w2.out));
  freeDNNBlasPool(pool);
  EXPECT_EQ(nullptr, createDNNBlasPool(0));  // no helpers, no pool
  freeDNNBlasPool(nullptr);
}

// A team job runs every part once, the calling thread taking part 0, and the barrier holds every
// part until all have arrived; the calling thread shares its own products again afterwards.
TEST(DnnBlasPool, TeamRunsEveryPartOnceAndMeetsAtTheBarrier) {
  for (int helpers : {1, 3}) {
    SCOPED_TRACE(helpers);
    _DNNBLASPOOL* pool = createDNNBlasPool(helpers);
    ASSERT_NE(nullptr, pool);
    struct Team {
      _DNNBLASPOOL* pool;
      pthread_t caller;
      std::vector<int> runs, arrived;  // per part: times it ran; parts it saw past the barrier
      bool callerTookPartZero = false;
    };
    int parts = getDNNBlasPoolParts(pool);
    ASSERT_EQ(helpers + 1, parts);
    Team team{pool, pthread_self(), std::vector<int>(parts, 0), std::vector<int>(parts, 0)};
    auto part = [](void* ctx, int i) {
      Team* t = (Team*)ctx;
      t->runs[i]++;
      if (i == 0) t->callerTookPartZero = pthread_equal(pthread_self(), t->caller);
      syncTeamOnDNNBlasPool(t->pool);
      for (int r : t->runs) t->arrived[i] += r;
    };
    setDNNBlasPoolForThread(pool);
    runTeamOnDNNBlasPool(pool, part, &team);
    EXPECT_EQ(std::vector<int>(parts, 1), team.runs);
    EXPECT_EQ(std::vector<int>(parts, parts), team.arrived);
    EXPECT_TRUE(team.callerTookPartZero);
    const GemmCase& c = kCases[0];
    Operands op(c, 60);
    EXPECT_TRUE(splitGemmOnDNNBlasPool(c.transA, c.transB, c.m, c.n, c.k, 0.5f, op.A.data(), op.lda, op.B.data(),
                                       op.ldb, -1.25f, op.C.data(), op.ldc));
    setDNNBlasPoolForThread(nullptr);
    freeDNNBlasPool(pool);
  }
  EXPECT_EQ(1, getDNNBlasPoolParts(nullptr));
}

// Slices of output columns start on whole register tiles (8 columns) and, for a flat array of
// columns of the given rows, on whole vector tiles (16 elements); they cover every column once.
TEST(DnnBlasPool, ColumnSlicesStartOnTiles) {
  struct Case {
    int total, rows, parts;
  };
  for (const Case& c : {Case{256, 0, 4}, Case{104, 0, 4}, Case{1024, 440, 4}, Case{2000, 1024, 3}, Case{300, 257, 4},
                        Case{100, 2, 7}}) {
    SCOPED_TRACE(testing::Message() << c.total << " columns of " << c.rows << ", " << c.parts << " parts");
    EXPECT_EQ(0, getDNNBlasPoolColumnStart(c.total, c.rows, 0, c.parts));
    EXPECT_EQ(c.total, getDNNBlasPoolColumnStart(c.total, c.rows, c.parts, c.parts));
    for (int p = 1; p < c.parts; p++) {
      int start = getDNNBlasPoolColumnStart(c.total, c.rows, p, c.parts);
      EXPECT_EQ(0, start % 8) << p;
      EXPECT_EQ(0, (long long)start * c.rows % 16) << p;
      EXPECT_LE(getDNNBlasPoolColumnStart(c.total, c.rows, p - 1, c.parts), start) << p;
      EXPECT_LE(start, c.total) << p;
    }
  }
}

// Helper pool of the host products: a shared product, in every cut and transposition, equals the
// whole single-threaded call bit for bit; small products and threads without a pool are left
// alone; two threads naming one pool take turns. Under the thread sanitizer this shows the
// hand-over to the helpers is race-free.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <vector>

#include "PomkDNNFuncSys.h"
#include "PomkDNNFuncSysPool.h"
#include "dnn_test_net.h"

namespace {

struct GemmCase {
  char transA, transB;
  int m, n, k;
  bool shared;
};

// Column-major operands for the case, with leading dimensions one longer than needed, so that
// sub-block addressing through lda/ldb/ldc is exercised.
struct Operands {
  int lda, ldb, ldc;
  std::vector<float> A, B, C;
  explicit Operands(const GemmCase& c, unsigned seed) {
    int rowsA = c.transA == 'T' ? c.k : c.m, colsA = c.transA == 'T' ? c.m : c.k;
    int rowsB = c.transB == 'T' ? c.n : c.k, colsB = c.transB == 'T' ? c.k : c.n;
    lda = rowsA + 1, ldb = rowsB + 1, ldc = c.m + 1;
    A = randomFrames(lda, colsA, seed);
    B = randomFrames(ldb, colsB, seed + 1);
    C = randomFrames(ldc, c.n, seed + 2);
  }
  void gemm(const GemmCase& c, std::vector<float>& out) const {
    out = C;
    esCPU_gemm(c.transA, c.transB, c.m, c.n, c.k, 0.5f, A.data(), lda, B.data(), ldb, -1.25f, out.data(), ldc);
  }
};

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

bool bitEqual(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

// Four threads (the pass's usual count) and other counts, whose slices fall elsewhere.
TEST(DnnBlasPool, SharedProductsEqualTheWholeCall) {
  for (int helpers : {3, 1, 2, 7}) {
  _DNNBLASPOOL* pool = createDNNBlasPool(helpers);
  ASSERT_NE(nullptr, pool);
  unsigned seed = 1;
  for (const GemmCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << helpers << " helpers, " << c.transA << c.transB << " " << c.m << "x" << c.n
                                    << "x" << c.k);
    Operands op(c, seed += 3);
    std::vector<float> whole, split;
    op.gemm(c, whole);
    std::vector<float> probe = op.C;
    EXPECT_FALSE(splitGemmOnDNNBlasPool(c.transA, c.transB, c.m, c.n, c.k, 0.5f, op.A.data(), op.lda, op.B.data(),
                                        op.ldb, -1.25f, probe.data(), op.ldc));  // no pool on this thread yet
    setDNNBlasPoolForThread(pool);
    bool shared = splitGemmOnDNNBlasPool(c.transA, c.transB, c.m, c.n, c.k, 0.5f, op.A.data(), op.lda,
                                         op.B.data(), op.ldb, -1.25f, probe.data(), op.ldc);
    if (helpers == 3) EXPECT_EQ(c.shared, shared);
    op.gemm(c, split);
    setDNNBlasPoolForThread(nullptr);
    EXPECT_TRUE(bitEqual(whole, split));
    // Nothing outside the m x n block moves: the padding row of every column of C stays.
    for (int j = 0; j < c.n; j++) EXPECT_EQ(op.C[(size_t)j * op.ldc + c.m], split[(size_t)j * op.ldc + c.m]);
  }
  freeDNNBlasPool(pool);
  }
}

TEST(DnnBlasPool, VectorUpdatesEqualTheWholeCall) {
  _DNNBLASPOOL* pool = createDNNBlasPool(2);
  ASSERT_NE(nullptr, pool);
  const int len = 200003;  // long enough to share (also at stride 2), and no multiple of the slice alignment
  std::vector<float> x = randomFrames(len, 1, 9), y = randomFrames(len, 1, 10);
  std::vector<float> yWhole = y, ySplit = y, xWhole = x, xSplit = x;
  esCPU_axpy(len, -0.3f, x.data(), 1, yWhole.data(), 1);
  esCPU_scal(len, 0.7f, xWhole.data(), 1);
  setDNNBlasPoolForThread(pool);
  EXPECT_TRUE(splitAxpyOnDNNBlasPool(len, -0.3f, x.data(), 1, ySplit.data(), 1));
  EXPECT_TRUE(splitScalOnDNNBlasPool(len, 0.7f, xSplit.data(), 1));
  EXPECT_FALSE(splitScalOnDNNBlasPool(len / 2, 0.7f, xSplit.data(), 2));  // strided: left to the caller
  EXPECT_FALSE(splitScalOnDNNBlasPool(1000, 0.7f, xSplit.data(), 1));    // short: left to the caller
  setDNNBlasPoolForThread(nullptr);
  EXPECT_TRUE(bitEqual(yWhole, ySplit));
  EXPECT_TRUE(bitEqual(xWhole, xSplit));
  freeDNNBlasPool(pool);
}

// Two threads that name the same pool share it one product at a time; each gets its own result.
TEST(DnnBlasPool, TwoThreadsNamingOnePoolTakeTurns) {
  _DNNBLASPOOL* pool = createDNNBlasPool(3);
  ASSERT_NE(nullptr, pool);
  struct Work {
    _DNNBLASPOOL* pool;
    GemmCase c;
    Operands* op;
    std::vector<float> out;
  };
  GemmCase c = kCases[0];
  Operands op1(c, 40), op2(c, 50);
  std::vector<float> want1, want2;
  op1.gemm(c, want1);
  op2.gemm(c, want2);
  Work w1{pool, c, &op1, {}}, w2{pool, c, &op2, {}};
  auto body = [](void* arg) -> void* {
    Work* w = (Work*)arg;
    setDNNBlasPoolForThread(w->pool);
    for (int r = 0; r < 5; r++) w->op->gemm(w->c, w->out);
    setDNNBlasPoolForThread(nullptr);
    return nullptr;
  };
  pthread_t t1, t2;
  ASSERT_EQ(0, pthread_create(&t1, nullptr, body, &w1));
  ASSERT_EQ(0, pthread_create(&t2, nullptr, body, &w2));
  pthread_join(t1, nullptr);
  pthread_join(t2, nullptr);
  EXPECT_TRUE(bitEqual(want1, w1.out));
  EXPECT_TRUE(bitEqual(want2, w2.out));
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

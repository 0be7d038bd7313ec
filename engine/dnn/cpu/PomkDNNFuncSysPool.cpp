// Helper threads that share one thread's large host matrix products (a product is cut into slices
// of its output, each one single-threaded BLAS call) or whole jobs.
#include "PomkDNNFuncSysPool.h"

#include <cblas.h>
#include <pthread.h>

#include <cstdio>
#include <vector>

namespace {

// Every slice of a product stays above the BLAS's small-matrix bound (multiply-adds): below it
// the BLAS takes another kernel, which allocates on every call. Smaller products, and shorter
// vectors, cost less than waking the helpers.
constexpr double kMinSliceProduct = 100.0 * 100.0 * 100.0 * 1.25;
constexpr int kMinSharedVector = 1 << 16;

// One operation and how it is cut: a product (C = alpha op(A) op(B) + beta C) into a grid of
// blocks of output rows and columns, or a vector operation (y = alpha x + y, x = alpha x) into
// runs of elements.
struct Product {
  void (*slice)(const struct Product& p, int part);
  char transA, transB;
  int m, n, k;
  float alpha, beta;
  const float* A;
  int lda;
  const float* B;
  int ldb;
  float* C;
  int ldc;
  int rowParts;  // products: the grid has rowParts x (parts / rowParts) blocks
  int parts;
  void (*team)(void* ctx, int part);  // team jobs: every part runs the job's own function
  void* teamCtx;
};

CBLAS_TRANSPOSE blasTrans(char t) { return t == 'T' ? CblasTrans : CblasNoTrans; }

// Start of slice i of total; slices start on whole register tiles of the BLAS kernels, so that no
// kernel runs its slower edge code in the middle of a product.
int sliceStart(int total, int align, int i, int parts) {
  if (i >= parts) return total;
  return (int)((long long)total * i / parts) / align * align;
}

constexpr int kRowAlign = 16, kColAlign = 8, kVectorAlign = 16;

void gemmSlice(const Product& p, int part) {
  int colParts = p.parts / p.rowParts, ri = part % p.rowParts, ci = part / p.rowParts;
  int r0 = sliceStart(p.m, kRowAlign, ri, p.rowParts), r1 = sliceStart(p.m, kRowAlign, ri + 1, p.rowParts);
  int c0 = sliceStart(p.n, kColAlign, ci, colParts), c1 = sliceStart(p.n, kColAlign, ci + 1, colParts);
  if (r0 >= r1 || c0 >= c1) return;
  const float* A = p.A + (p.transA == 'T' ? (size_t)r0 * p.lda : (size_t)r0);
  const float* B = p.B + (p.transB == 'T' ? (size_t)c0 : (size_t)c0 * p.ldb);
  float* C = p.C + (size_t)c0 * p.ldc + r0;
  cblas_sgemm(CblasColMajor, blasTrans(p.transA), blasTrans(p.transB), r1 - r0, c1 - c0, p.k, p.alpha, A, p.lda, B,
              p.ldb, p.beta, C, p.ldc);
}

// Vector slices: n = elements, A = x, C = y (x itself for the scaling), unit strides.
void axpySlice(const Product& p, int part) {
  int lo = sliceStart(p.n, kVectorAlign, part, p.parts), hi = sliceStart(p.n, kVectorAlign, part + 1, p.parts);
  if (lo < hi) cblas_saxpy(hi - lo, p.alpha, p.A + lo, 1, p.C + lo, 1);
}

void scalSlice(const Product& p, int part) {
  int lo = sliceStart(p.n, kVectorAlign, part, p.parts), hi = sliceStart(p.n, kVectorAlign, part + 1, p.parts);
  if (lo < hi) cblas_sscal(hi - lo, p.alpha, p.C + lo, 1);
}

void teamSlice(const Product& p, int part) { p.team(p.teamCtx, part); }

struct Helper {
  _DNNBLASPOOL* pool;
  int part;
  pthread_t thread;
};

thread_local _DNNBLASPOOL* tPool = nullptr;

}  // namespace

struct _DNNBLASPOOL {
  pthread_mutex_t lock;
  pthread_cond_t work;  // a new round, or the stop
  pthread_cond_t done;  // the round's last helper has finished
  // One product at a time, should two threads ever name the same pool.
  pthread_mutex_t callLock;
  pthread_barrier_t teamBarrier;  // all parts: the helpers and the calling thread
  Product job;
  unsigned long round = 0;
  int pending = 0;
  bool stop = false;
  std::vector<Helper> helpers;
};

namespace {

void* helperMain(void* arg) {
  Helper* h = (Helper*)arg;
  _DNNBLASPOOL* pool = h->pool;
  unsigned long seen = 0;
  pthread_mutex_lock(&pool->lock);
  for (;;) {
    while (!pool->stop && pool->round == seen) pthread_cond_wait(&pool->work, &pool->lock);
    if (pool->stop) break;
    seen = pool->round;
    Product job = pool->job;
    pthread_mutex_unlock(&pool->lock);
    job.slice(job, h->part);
    pthread_mutex_lock(&pool->lock);
    if (--pool->pending == 0) pthread_cond_signal(&pool->done);
  }
  pthread_mutex_unlock(&pool->lock);
  return nullptr;
}

void stopHelpers(_DNNBLASPOOL* pool, size_t started) {
  pthread_mutex_lock(&pool->lock);
  pool->stop = true;
  pthread_cond_broadcast(&pool->work);
  pthread_mutex_unlock(&pool->lock);
  for (size_t i = 0; i < started; i++) pthread_join(pool->helpers[i].thread, nullptr);
}

void destroyPool(_DNNBLASPOOL* pool) {
  pthread_mutex_destroy(&pool->lock);
  pthread_mutex_destroy(&pool->callLock);
  pthread_barrier_destroy(&pool->teamBarrier);
  pthread_cond_destroy(&pool->work);
  pthread_cond_destroy(&pool->done);
  delete pool;
}

// The calling thread takes slice 0, each helper its own.
void share(_DNNBLASPOOL* pool, Product& p) {
  pthread_mutex_lock(&pool->callLock);
  pthread_mutex_lock(&pool->lock);
  pool->job = p;
  pool->pending = p.parts - 1;
  pool->round++;
  pthread_cond_broadcast(&pool->work);
  pthread_mutex_unlock(&pool->lock);
  p.slice(p, 0);
  pthread_mutex_lock(&pool->lock);
  while (pool->pending > 0) pthread_cond_wait(&pool->done, &pool->lock);
  pthread_mutex_unlock(&pool->lock);
  pthread_mutex_unlock(&pool->callLock);
}

// A product is cut into the grid that repeats the least packing: each block packs its rows of
// op(A) and its columns of op(B), so r row parts pack op(B) r times and c column parts op(A)
// c times.
bool shareProduct(Product& p) {
  _DNNBLASPOOL* pool = tPool;
  if (!pool) return false;
  p.parts = (int)pool->helpers.size() + 1;
  double best = -1;
  for (int r = 1; r <= p.parts; r++) {
    if (p.parts % r) continue;
    int c = p.parts / r;
    // The smallest block: the alignment may take up to one tile from it.
    double rows = p.m / r - (r > 1 ? kRowAlign : 0), cols = p.n / c - (c > 1 ? kColAlign : 0);
    if (rows * cols * p.k <= kMinSliceProduct) continue;
    double repeated = (double)(r - 1) * p.n + (double)(c - 1) * p.m;
    if (best < 0 || repeated < best) best = repeated, p.rowParts = r;
  }
  if (best < 0) return false;
  share(pool, p);
  return true;
}

bool shareVector(Product& p, int incx, int incy) {
  _DNNBLASPOOL* pool = tPool;
  if (!pool || p.n < kMinSharedVector || incx != 1 || incy != 1) return false;
  p.parts = (int)pool->helpers.size() + 1;
  share(pool, p);
  return true;
}

}  // namespace

_DNNBLASPOOL* createDNNBlasPool(int helpers) {
  if (helpers < 1) return nullptr;
  _DNNBLASPOOL* pool = new _DNNBLASPOOL;
  pthread_mutex_init(&pool->lock, nullptr);
  pthread_mutex_init(&pool->callLock, nullptr);
  pthread_cond_init(&pool->work, nullptr);
  pthread_cond_init(&pool->done, nullptr);
  pthread_barrier_init(&pool->teamBarrier, nullptr, (unsigned)helpers + 1);
  pool->helpers.resize(helpers);
  for (int i = 0; i < helpers; i++) {
    pool->helpers[i].pool = pool;
    pool->helpers[i].part = i + 1;
    if (pthread_create(&pool->helpers[i].thread, nullptr, helperMain, &pool->helpers[i]) != 0) {
      fprintf(stderr, "createDNNBlasPool: cannot start helper %d of %d\n", i, helpers);
      stopHelpers(pool, i);
      destroyPool(pool);
      return nullptr;
    }
  }
  return pool;
}

void freeDNNBlasPool(_DNNBLASPOOL* pool) {
  if (!pool) return;
  stopHelpers(pool, pool->helpers.size());
  destroyPool(pool);
}

void setDNNBlasPoolForThread(_DNNBLASPOOL* pool) { tPool = pool; }

unsigned long getDNNBlasPoolRounds(_DNNBLASPOOL* pool) {
  pthread_mutex_lock(&pool->lock);
  unsigned long rounds = pool->round;
  pthread_mutex_unlock(&pool->lock);
  return rounds;
}

bool splitGemmOnDNNBlasPool(char transA, char transB, int m, int n, int k, float alpha, const float* A, int lda,
                            const float* B, int ldb, float beta, float* C, int ldc) {
  Product p{gemmSlice, transA, transB, m, n, k, alpha, beta, A, lda, B, ldb, C, ldc, 1, 1, nullptr, nullptr};
  return shareProduct(p);
}

int getDNNBlasPoolParts(const _DNNBLASPOOL* pool) { return pool ? (int)pool->helpers.size() + 1 : 1; }

void runTeamOnDNNBlasPool(_DNNBLASPOOL* pool, void (*part)(void* ctx, int part), void* ctx) {
  Product p{teamSlice, 'N', 'N', 0, 0, 0, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0, 1, getDNNBlasPoolParts(pool),
            part, ctx};
  _DNNBLASPOOL* own = tPool;
  tPool = nullptr;
  share(pool, p);
  tPool = own;
}

void syncTeamOnDNNBlasPool(_DNNBLASPOOL* pool) { pthread_barrier_wait(&pool->teamBarrier); }

bool isSliceSharedByDNNBlasPool(double multiplyAdds) { return multiplyAdds > kMinSliceProduct; }

int getDNNBlasPoolColumnStart(int total, int rows, int part, int parts) {
  int align = kColAlign;
  while (((long long)align * rows) % kVectorAlign) align += kColAlign;
  return sliceStart(total, align, part, parts);
}

bool splitAxpyOnDNNBlasPool(int n, float alpha, const float* x, int incx, float* y, int incy) {
  Product p{axpySlice, 'N', 'N', 0, n, 0, alpha, 0, x, 0, nullptr, 0, y, 0, 1, 1, nullptr, nullptr};
  return shareVector(p, incx, incy);
}

bool splitScalOnDNNBlasPool(int n, float alpha, float* x, int incx) {
  Product p{scalSlice, 'N', 'N', 0, n, 0, alpha, 0, nullptr, 0, nullptr, 0, x, 0, 1, 1, nullptr, nullptr};
  return shareVector(p, incx, 1);
}

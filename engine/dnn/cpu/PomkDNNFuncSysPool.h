// Helper threads that share one thread's large host matrix products (a product is cut into slices
// of its output, each one single-threaded BLAS call) or whole jobs.
#pragma once

struct _DNNBLASPOOL;

// A pool of `helpers` threads that sleep until a product arrives; NULL when none can be started.
_DNNBLASPOOL* createDNNBlasPool(int helpers);
void freeDNNBlasPool(_DNNBLASPOOL* pool);

// From now on the calling thread's large products are shared with the helpers of pool (NULL: it
// makes them alone again). Every other thread keeps single-threaded products.
void setDNNBlasPoolForThread(_DNNBLASPOOL* pool);
// Jobs (products, vector updates, team jobs) the pool has shared since it was made.
unsigned long getDNNBlasPoolRounds(_DNNBLASPOOL* pool);

// Makes C = alpha op(A) op(B) + beta C with the calling thread's pool and returns true, or returns
// false without touching C when the thread has no pool or the product is too small to share.
// A slice may round differently from the whole call (BLAS kernels sum in an order of their own,
// which depends on the processor and on the block's shape), so a shared product agrees with the
// whole one to rounding, not bit for bit. Double-precision products (statistics) are small and
// never shared.
bool splitGemmOnDNNBlasPool(char transA, char transB, int m, int n, int k, float alpha, const float* A, int lda,
                            const float* B, int ldb, float beta, float* C, int ldc);
// The same for the long vector updates of the parameters: y = alpha x + y and x = alpha x.
bool splitAxpyOnDNNBlasPool(int n, float alpha, const float* x, int incx, float* y, int incy);
bool splitScalOnDNNBlasPool(int n, float alpha, float* x, int incx);

// A whole job shared by the pool as a team: part(ctx, i) runs for every part i of the pool at
// once, the calling thread taking part 0, and the call returns when every part has returned.
// Inside, the calling thread's products are no longer shared (its helpers are busy with parts).
int getDNNBlasPoolParts(const _DNNBLASPOOL* pool);
void runTeamOnDNNBlasPool(_DNNBLASPOOL* pool, void (*part)(void* ctx, int part), void* ctx);
// Inside a team job: returns when every part has reached it.
void syncTeamOnDNNBlasPool(_DNNBLASPOOL* pool);

// Cutting a product into slices: whether a slice of this many multiply-adds stays on the BLAS's
// large-matrix kernels, and where part i of `parts` starts in `total` output columns of `rows`
// rows each (whole register tiles, and whole vector tiles of the flat column-major array, so no
// slice starts inside a kernel's tile; rows 0 when the columns are not updated as one flat array).
bool isSliceSharedByDNNBlasPool(double multiplyAdds);
int getDNNBlasPoolColumnStart(int total, int rows, int part, int parts);

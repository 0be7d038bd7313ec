// Helper threads that share one thread's large host matrix products: a product is cut into slices
// of its output, each one single-threaded BLAS call, so every element is the same dot product.
#pragma once

struct _DNNBLASPOOL;

// A pool of `helpers` threads that sleep until a product arrives; NULL when none can be started.
_DNNBLASPOOL* createDNNBlasPool(int helpers);
void freeDNNBlasPool(_DNNBLASPOOL* pool);

// From now on the calling thread's large products are shared with the helpers of pool (NULL: it
// makes them alone again). Every other thread keeps single-threaded products.
void setDNNBlasPoolForThread(_DNNBLASPOOL* pool);

// Makes C = alpha op(A) op(B) + beta C with the calling thread's pool and returns true, or returns
// false without touching C when the thread has no pool or the product is too small to share.
// Double-precision products are never shared: the BLAS's double kernels round differently at
// the edges of a slice, and the double products (statistics) are small anyway.
bool splitGemmOnDNNBlasPool(char transA, char transB, int m, int n, int k, float alpha, const float* A, int lda,
                            const float* B, int ldb, float beta, float* C, int ldc);
// The same for the long vector updates of the parameters: y = alpha x + y and x = alpha x.
bool splitAxpyOnDNNBlasPool(int n, float alpha, const float* x, int incx, float* y, int incy);
bool splitScalOnDNNBlasPool(int n, float alpha, float* x, int incx);

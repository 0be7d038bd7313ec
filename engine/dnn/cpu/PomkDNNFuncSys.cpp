// Host linear algebra, matrix utilities, feature transforms, evaluation output and display.
#include "PomkDNNFuncSys.h"

#include <cblas.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "PomkDNNFuncSysPool.h"

extern "C" {
// LAPACK (carried by OpenBLAS) through its Fortran interface, column-major.
void sgetrf_(const int* m, const int* n, float* a, const int* lda, int* ipiv, int* info);
void sgetri_(const int* n, float* a, const int* lda, const int* ipiv, float* work, const int* lwork, int* info);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
}

namespace {

// Many scorers run in parallel threads of the server, so BLAS itself stays single-threaded.
void keepBlasSingleThreaded() {
  static const bool once = (openblas_set_num_threads(1), true);
  (void)once;
}

CBLAS_TRANSPOSE blasTrans(char t) { return t == 'T' ? CblasTrans : CblasNoTrans; }

size_t count(int rows, int cols) { return (size_t)rows * (size_t)cols; }

template <typename T, typename Getrf, typename Getri>
int invertInPlace(T* p, int n, Getrf getrf, Getri getri, const char* name) {
  if (n <= 0) return 0;
  // Per-thread buffers that only grow: repeated inversions (preconditioned training) allocate nothing.
  thread_local std::vector<int> pivots;
  thread_local std::vector<T> work;
  if (pivots.size() < (size_t)n) pivots.resize(n);
  int info = 0;
  getrf(&n, &n, p, &n, pivots.data(), &info);
  if (info != 0) {
    fprintf(stderr, "%s: LU factorisation failed (info %d)\n", name, info);
    return -1;
  }
  int lwork = n * 64;
  if (work.size() < (size_t)lwork) work.resize(lwork);
  getri(&n, p, &n, pivots.data(), work.data(), &lwork, &info);
  if (info != 0) {
    fprintf(stderr, "%s: inversion failed (info %d)\n", name, info);
    return -1;
  }
  return 0;
}

template <typename T>
T traceOf(const T* p, int rows, int cols) {
  T sum = 0;
  int n = rows < cols ? rows : cols;
  for (int i = 0; i < n; i++) sum += p[(size_t)i * rows + i];
  return sum;
}

template <typename T>
T extremeOf(const T* p, int rows, int cols, bool largest) {
  T best = largest ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++)
    if (largest ? p[i] > best : p[i] < best) best = p[i];
  return best;
}

template <typename T>
void setDiag(T* p, int n, T v) {
  std::memset(p, 0, count(n, n) * sizeof(T));
  for (int i = 0; i < n; i++) p[(size_t)i * n + i] = v;
}

int checkSubRange(int bigRows, int bigCols, int row0, int col0, int rows, int cols) {
  if (row0 + rows > bigRows) {
    fprintf(stderr, "out of row range (refNumRow:%d, idxFinalRow:%d)\n", bigRows, row0 + rows);
    return -1;
  }
  if (col0 + cols > bigCols) {
    fprintf(stderr, "out of col range (refNumCol:%d, idxFinalCol:%d)\n", bigCols, col0 + cols);
    return -1;
  }
  return 0;
}

// One frame's class is the first largest output.
template <typename Label>
int classifyFrames(const float* Y, int nOut, int frames, const Label* labels, FILE* segFile, FILE* rawFile,
                   int period) {
  if (rawFile) fprintf(rawFile, "%d %d\n", nOut, frames);
  int correct = 0, segClass = -1, segStart = 0;
  for (int f = 0; f < frames; f++) {
    const float* y = Y + (size_t)f * nOut;
    int cls = 0;
    for (int j = 1; j < nOut; j++)
      if (y[j] > y[cls]) cls = j;
    if (labels && (int)labels[f] == cls + 1) correct++;
    if (rawFile) {
      for (int j = 0; j < nOut; j++) fprintf(rawFile, " %e", y[j]);
      fputc('\n', rawFile);
    }
    if (segFile && cls != segClass) {
      if (segClass >= 0) fprintf(segFile, "%d %d %d\n", segStart, f * period, segClass + 1);
      segClass = cls;
      segStart = f * period;
    }
  }
  if (segFile) {
    if (segClass >= 0) fprintf(segFile, "%d %d %d\n", segStart, frames * period, segClass + 1);
    fprintf(segFile, ".\n");
  }
  if (rawFile) fprintf(rawFile, ".\n");
  return correct;
}

template <typename T>
void showMatrix(const T* p, int rows, int cols, const char* fmt) {
  printf("[%d][%d] [", rows, cols);
  for (int i = 0; i < rows; i++) {
    for (int j = 0; j < cols; j++) {
      printf(fmt, p[(size_t)j * rows + i]);
      fflush(stdout);
    }
    printf(i + 1 < rows ? ";\n" : "]\n");
  }
  printf("\n");
  fflush(stdout);
}

template <typename T>
void showVector(const T* p, int n, const char* fmt) {
  printf("[%d]", n);
  for (int i = 0; i < n; i++) {
    printf(fmt, p[i]);
    fflush(stdout);
  }
  printf("\n");
  fflush(stdout);
}

}  // namespace

// A single column goes through sgemv: the BLAS's small-matrix sgemm allocates on every call, and
// scoring one frame at a time must not. A thread given a helper pool shares its large products.
void esCPU_gemm(char transA, char transB, int m, int n, int k, float alpha, const float* A, int lda,
                const float* B, int ldb, float beta, float* C, int ldc) {
  keepBlasSingleThreaded();
  if (n == 1) {
    int rowsA = transA == 'T' ? k : m, colsA = transA == 'T' ? m : k;
    cblas_sgemv(CblasColMajor, blasTrans(transA), rowsA, colsA, alpha, A, lda, B, transB == 'T' ? ldb : 1, beta, C,
                1);
    return;
  }
  if (splitGemmOnDNNBlasPool(transA, transB, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc)) return;
  cblas_sgemm(CblasColMajor, blasTrans(transA), blasTrans(transB), m, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
}

void esCPU_dgemm(char transA, char transB, int m, int n, int k, double alpha, const double* A, int lda,
                 const double* B, int ldb, double beta, double* C, int ldc) {
  keepBlasSingleThreaded();
  cblas_dgemm(CblasColMajor, blasTrans(transA), blasTrans(transB), m, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
}

void esCPU_gemv(char trans, int m, int n, float alpha, const float* A, int lda, const float* x, int incx,
                float beta, float* y, int incy) {
  keepBlasSingleThreaded();
  cblas_sgemv(CblasColMajor, blasTrans(trans), m, n, alpha, A, lda, x, incx, beta, y, incy);
}

void esCPU_dgemv(char trans, int m, int n, double alpha, const double* A, int lda, const double* x, int incx,
                 double beta, double* y, int incy) {
  keepBlasSingleThreaded();
  cblas_dgemv(CblasColMajor, blasTrans(trans), m, n, alpha, A, lda, x, incx, beta, y, incy);
}

void esCPU_axpy(int n, float alpha, const float* x, int incx, float* y, int incy) {
  keepBlasSingleThreaded();
  if (splitAxpyOnDNNBlasPool(n, alpha, x, incx, y, incy)) return;
  cblas_saxpy(n, alpha, x, incx, y, incy);
}

void esCPU_daxpy(int n, double alpha, const double* x, int incx, double* y, int incy) {
  keepBlasSingleThreaded();
  cblas_daxpy(n, alpha, x, incx, y, incy);
}

void esCPU_scal(int n, float alpha, float* x, int incx) {
  keepBlasSingleThreaded();
  if (splitScalOnDNNBlasPool(n, alpha, x, incx)) return;
  cblas_sscal(n, alpha, x, incx);
}

void esCPU_dscal(int n, double alpha, double* x, int incx) {
  keepBlasSingleThreaded();
  cblas_dscal(n, alpha, x, incx);
}

void esCPU_copy(int n, const float* x, int incx, float* y, int incy) {
  keepBlasSingleThreaded();
  cblas_scopy(n, x, incx, y, incy);
}

void esCPU_dcopy(int n, const double* x, int incx, double* y, int incy) {
  keepBlasSingleThreaded();
  cblas_dcopy(n, x, incx, y, incy);
}

float esCPU_dot(int n, const float* x, int incx, const float* y, int incy) {
  keepBlasSingleThreaded();
  return cblas_sdot(n, x, incx, y, incy);
}

double esCPU_ddot(int n, const double* x, int incx, const double* y, int incy) {
  keepBlasSingleThreaded();
  return cblas_ddot(n, x, incx, y, incy);
}

float esCPU_nrm2(int n, const float* x, int incx) {
  keepBlasSingleThreaded();
  return cblas_snrm2(n, x, incx);
}

void esCPU_dspr(int n, double alpha, const double* x, int incx, double* Ap) {
  keepBlasSingleThreaded();
  cblas_dspr(CblasColMajor, CblasUpper, n, alpha, x, incx, Ap);
}

int invSymMat(float* p, int n) {
  keepBlasSingleThreaded();
  return invertInPlace(p, n, sgetrf_, sgetri_, "invSymMat");
}

int invSymDMat(double* p, int n) {
  keepBlasSingleThreaded();
  return invertInPlace(p, n, dgetrf_, dgetri_, "invSymDMat");
}

void setZeroFloatElem(float* p, int rows, int cols) { std::memset(p, 0, count(rows, cols) * sizeof(float)); }
void setZeroDoubleElem(double* p, int rows, int cols) { std::memset(p, 0, count(rows, cols) * sizeof(double)); }
void setZeroIntElem(int* p, int rows, int cols) { std::memset(p, 0, count(rows, cols) * sizeof(int)); }

void setValueFloatElem(float* p, int rows, int cols, float v) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) p[i] = v;
}

void setValueDoubleElem(double* p, int rows, int cols, double v) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) p[i] = v;
}

void setDiagMatElem(float* p, int n, float v) { setDiag(p, n, v); }
void setDiagDMatElem(double* p, int n, double v) { setDiag(p, n, v); }

void scaleElem(float* p, int rows, int cols, float v) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) p[i] *= v;
}

float getTraceMat(const float* p, int rows, int cols) { return traceOf(p, rows, cols); }
double getTraceDMat(const double* p, int rows, int cols) { return traceOf(p, rows, cols); }
float matStrace(const float* p, int n) { return traceOf(p, n, n); }
double matDtrace(const double* p, int n) { return traceOf(p, n, n); }
float getMaxElem(const float* p, int rows, int cols) { return extremeOf(p, rows, cols, true); }
float getMinElem(const float* p, int rows, int cols) { return extremeOf(p, rows, cols, false); }
double getDMaxElem(const double* p, int rows, int cols) { return extremeOf(p, rows, cols, true); }
double getDMinElem(const double* p, int rows, int cols) { return extremeOf(p, rows, cols, false); }

void transposeMatSys(const float* p, float* q, int rows, int cols) {
  for (int j = 0; j < cols; j++)
    for (int i = 0; i < rows; i++) q[(size_t)i * cols + j] = p[(size_t)j * rows + i];
}

void convDMatspack2full(const double* packed, double* full, int n) {
  size_t k = 0;
  for (int i = 0; i < n; i++)
    for (int r = 0; r <= i; r++, k++) {
      full[(size_t)i * n + r] = packed[k];
      full[(size_t)r * n + i] = packed[k];
    }
}

void copyMatupper2lower(float* p, int n) {
  for (int c = 0; c < n; c++)
    for (int r = 0; r < c; r++) p[(size_t)r * n + c] = p[(size_t)c * n + r];
}

int setSubMat(float* big, int bigRows, int bigCols, const float* small, int row0, int col0, int rows, int cols) {
  if (checkSubRange(bigRows, bigCols, row0, col0, rows, cols) < 0) return -1;
  for (int c = 0; c < cols; c++)
    std::memcpy(big + (size_t)(col0 + c) * bigRows + row0, small + (size_t)c * rows, rows * sizeof(float));
  return 0;
}

int getSubMat(const float* big, int bigRows, int bigCols, float* small, int row0, int col0, int rows, int cols) {
  if (checkSubRange(bigRows, bigCols, row0, col0, rows, cols) < 0) return -1;
  for (int c = 0; c < cols; c++)
    std::memcpy(small + (size_t)c * rows, big + (size_t)(col0 + c) * bigRows + row0, rows * sizeof(float));
  return 0;
}

void repeatCols(const float* v, float* M, int rows, int cols) {
  for (int c = 0; c < cols; c++) std::memcpy(M + (size_t)c * rows, v, rows * sizeof(float));
}

void repeatRows(const float* v, float* M, int rows, int cols) {
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) M[(size_t)i * rows + j] = v[i];
}

void copyMat2Vec(const float* M, float** vecs, int rows, int cols) {
  for (int c = 0; c < cols; c++) std::memcpy(vecs[c], M + (size_t)c * rows, rows * sizeof(float));
}

void copyVec2Mat(float* const* vecs, float* M, int rows, int cols) {
  for (int c = 0; c < cols; c++) std::memcpy(M + (size_t)c * rows, vecs[c], rows * sizeof(float));
}

void divideCols(float* M, const float* v, int rows, int cols) {
  for (int c = 0; c < cols; c++) {
    float d = v[c] + 2.2204e-16f;
    for (int r = 0; r < rows; r++) M[(size_t)c * rows + r] /= d;
  }
}

void getMeanVarNormFeat(float* X, int dim, int frames, const float* mean, const float* div) {
  for (int f = 0; f < frames; f++) {
    float* x = X + (size_t)f * dim;
    for (int i = 0; i < dim; i++) x[i] = (x[i] - mean[i]) / div[i];
  }
}

void getAffineTransFeat(float* X, int dim, int frames, float* scratch, const float* M, const float* b) {
  std::memcpy(scratch, X, count(dim, frames) * sizeof(float));
  repeatCols(b, X, dim, frames);
  esCPU_gemm('N', 'N', dim, frames, dim, 1.0f, M, dim, scratch, dim, 1.0f, X, dim);
}

void getAffineTransformBatch(float* X, int dim, int frames, float* scratch, const float* M, const float* b) {
  getAffineTransFeat(X, dim, frames, scratch, M, b);
}

float elemSumElem(const float* E, int rows, int cols, const float* ones) {
  return esCPU_dot(rows * cols, E, 1, ones, 1);
}

int getEvalResultFromDNNoutput(const float* Y, int nOut, int frames, const float* labels, FILE* segFile,
                               FILE* rawFile, int period) {
  return classifyFrames(Y, nOut, frames, labels, segFile, rawFile, period);
}

int getResultFromDNNoutput(const float* Y, int nOut, int frames, const int* labels, FILE* segFile,
                           FILE* rawFile, int period) {
  return classifyFrames(Y, nOut, frames, labels, segFile, rawFile, period);
}

double sumLog(const float* p, int n) {
  if (n <= 0) return 0.0;
  double sum = 0.0, product = 1.0;
  for (int i = 0; i < n; i++) {
    product *= p[i];
    if (product < 1e-10 || product > 1e10) {
      sum += std::log(product);
      product = 1.0;
    }
  }
  if (product != 1.0) sum += std::log(product);
  return sum;
}

void printMatDNN(const float* p, int rows, int cols, FILE* fp) {
  for (int i = 0; i < rows; i++) {
    for (int j = 0; j < cols; j++) fprintf(fp, " %f", p[(size_t)j * rows + i]);
    fputc('\n', fp);
  }
}

void showMatDNN(const float* p, int rows, int cols) { showMatrix(p, rows, cols, " %e"); }
void showDMatDNN(const double* p, int rows, int cols) { showMatrix(p, rows, cols, " %lf"); }
void showIntMatDNN(const int* p, int rows, int cols) { showMatrix(p, rows, cols, " %d"); }
void showVecDNN(const float* p, int n) { showVector(p, n, " %f"); }
void showDVecDNN(const double* p, int n) { showVector(p, n, " %lf"); }
void showIntVecDNN(const int* p, int n) { showVector(p, n, " %d"); }

void showIntVec(const int* p, int n) {
  for (int i = 0; i < n; i++) printf(" %4d", p[i]);
  printf("\n");
}

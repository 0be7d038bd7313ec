// Operation table: memory, devices, dense linear algebra, matrix utilities, feature transforms,
// evaluation output and display.
#include "PomkDNNFunc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "PomkDNNFuncNoGPU.h"

namespace {

int trace = 0;

template <typename T>
T* allocHost(int useGPU, size_t n, const char* name) {
  if (useGPU) {
    refuseGPU(name);
    return nullptr;
  }
  T* p = new (std::nothrow) T[n];
  if (!p) fprintf(stderr, "%s: cannot allocate %zu elements\n", name, n);
  return p;
}

template <typename T>
int freeHost(int useGPU, T* p, const char* name) {
  if (useGPU) return refuseGPU(name);
  delete[] p;
  return 0;
}

template <typename T>
int copyAnywhere(int srcOnGPU, int dstOnGPU, const T* src, T* dst, size_t n, const char* name) {
  if (srcOnGPU == 0 && dstOnGPU == 0) {
    if (n) std::memcpy(dst, src, n * sizeof(T));
    return 0;
  }
  if (getDirection4memCopy(srcOnGPU, dstOnGPU) < 0) exit(-1);
  return refuseGPU(name);
}

}  // namespace

int refuseGPU(const char* operation) {
  fprintf(stderr, "%s: no GPU back end in this build\n", operation);
  return -1;
}

double refuseGPUValue(const char* operation) {
  refuseGPU(operation);
  return std::nan("");
}

void setTraceDNNFunc(int level) { trace = level; }

float* memAllocFloat(int useGPU, int, size_t n) { return allocHost<float>(useGPU, n, __func__); }
double* memAllocDouble(int useGPU, int, size_t n) { return allocHost<double>(useGPU, n, __func__); }
int* memAllocInt(int useGPU, int, size_t n) { return allocHost<int>(useGPU, n, __func__); }
int memFreeFloat(int useGPU, int, float* p) { return freeHost(useGPU, p, __func__); }
int memFreeDouble(int useGPU, int, double* p) { return freeHost(useGPU, p, __func__); }
int memFreeInt(int useGPU, int, int* p) { return freeHost(useGPU, p, __func__); }

int memCopyFloat(int useGPU, int, int, const float* src, float* dst, size_t n) {
  return copyAnywhere(useGPU ? 1 : 0, useGPU ? 1 : 0, src, dst, n, __func__);
}
int memCopyDouble(int useGPU, int, int, const double* src, double* dst, size_t n) {
  return copyAnywhere(useGPU ? 1 : 0, useGPU ? 1 : 0, src, dst, n, __func__);
}
int memCopyInt(int useGPU, int, int, const int* src, int* dst, size_t n) {
  return copyAnywhere(useGPU ? 1 : 0, useGPU ? 1 : 0, src, dst, n, __func__);
}
int memCopyFloatExt(int srcOnGPU, int, int dstOnGPU, const float* src, float* dst, size_t n) {
  return copyAnywhere(srcOnGPU, dstOnGPU, src, dst, n, __func__);
}
int memCopyDoubleExt(int srcOnGPU, int, int dstOnGPU, const double* src, double* dst, size_t n) {
  return copyAnywhere(srcOnGPU, dstOnGPU, src, dst, n, __func__);
}
int memCopyIntExt(int srcOnGPU, int, int dstOnGPU, const int* src, int* dst, size_t n) {
  return copyAnywhere(srcOnGPU, dstOnGPU, src, dst, n, __func__);
}

int getDirection4memCopy(int srcOnGPU, int dstOnGPU) {
  if (srcOnGPU == 0 && dstOnGPU == 1) return 0;
  if (srcOnGPU == 1 && dstOnGPU == 0) return 1;
  if (srcOnGPU == 1 && dstOnGPU == 1) return 2;
  fprintf(stderr, "getDirection4memCopy: bad direction for memcopy when GPU\n");
  return -1;
}

float** createExtParm(int useGPU, int idGPU, int count, size_t size) {
  if (useGPU) {
    refuseGPU(__func__);
    return nullptr;
  }
  float** table = new (std::nothrow) float*[count]();
  if (!table) return nullptr;
  for (int i = 0; i < count; i++) {
    table[i] = memAllocFloat(0, idGPU, size);
    if (!table[i]) {
      deleteExtParm(table, 0, idGPU, i);
      return nullptr;
    }
    std::memset(table[i], 0, size * sizeof(float));
  }
  return table;
}

void deleteExtParm(float** table, int useGPU, int idGPU, int count) {
  if (!table) return;
  if (useGPU) {
    refuseGPU(__func__);
    return;
  }
  for (int i = 0; i < count; i++) memFreeFloat(0, idGPU, table[i]);
  delete[] table;
}

void* getDNNSamples(int useGPU, int, const void* src, void* dst, size_t nBytes) {
  if (useGPU) {
    refuseGPU(__func__);
    return nullptr;
  }
  if (nBytes) std::memcpy(dst, src, nBytes);
  return dst;
}

int initDNNBlasFunc(int useGPU, int) { return useGPU ? refuseGPU(__func__) : 0; }
int closeDNNBlasFunc(int useGPU, int) { return useGPU ? refuseGPU(__func__) : 0; }
int initRandGen(int useGPU, int, int) { return useGPU ? refuseGPU(__func__) : 0; }
int closeRandGen(int useGPU, int) { return useGPU ? refuseGPU(__func__) : 0; }
int showGPUMemUsedInfo(int useGPU, int) { return useGPU ? refuseGPU(__func__) : 0; }
int showStatGPUDevices(int useGPU) { return useGPU ? refuseGPU(__func__) : 0; }
int resetGPUDev(int useGPU) { return useGPU ? refuseGPU(__func__) : 0; }

int showUseDeviceInfo(int useGPU, int) {
  if (useGPU) return refuseGPU(__func__);
  if (trace > 0) {
    fprintf(stderr, "\n=================\n");
    printf(" On CPU... \n\n");
  }
  return 0;
}

int apply_GEMM(int useGPU, int, char transA, char transB, int m, int n, int k, float alpha, const float* A,
               int lda, const float* B, int ldb, float beta, float* C, int ldc) {
  if (useGPU) return refuseGPU(__func__);
  esCPU_gemm(transA, transB, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
  return 0;
}

int apply_DGEMM(int useGPU, int, char transA, char transB, int m, int n, int k, double alpha, const double* A,
                int lda, const double* B, int ldb, double beta, double* C, int ldc) {
  if (useGPU) return refuseGPU(__func__);
  esCPU_dgemm(transA, transB, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
  return 0;
}

int apply_GEMV(int useGPU, int, char trans, int m, int n, float alpha, const float* A, int lda, const float* x,
               int incx, float beta, float* y, int incy) {
  if (useGPU) return refuseGPU(__func__);
  esCPU_gemv(trans, m, n, alpha, A, lda, x, incx, beta, y, incy);
  return 0;
}

int apply_DGEMV(int useGPU, int, char trans, int m, int n, double alpha, const double* A, int lda,
                const double* x, int incx, double beta, double* y, int incy) {
  if (useGPU) return refuseGPU(__func__);
  esCPU_dgemv(trans, m, n, alpha, A, lda, x, incx, beta, y, incy);
  return 0;
}

int apply_AXPY(int useGPU, int, int n, float alpha, const float* x, int incx, float* y, int incy) {
  if (useGPU) return refuseGPU(__func__);
  esCPU_axpy(n, alpha, x, incx, y, incy);
  return 0;
}

int apply_DAXPY(int useGPU, int, int n, double alpha, const double* x, int incx, double* y, int incy) {
  if (useGPU) return refuseGPU(__func__);
  esCPU_daxpy(n, alpha, x, incx, y, incy);
  return 0;
}

int apply_AXPY_DEVMODE(int useGPU, int, int n, const float* alpha, const float* x, int incx, float* y, int incy) {
  if (useGPU) return refuseGPU(__func__);
  esCPU_axpy(n, *alpha, x, incx, y, incy);
  return 0;
}

int apply_SCAL(int useGPU, int, int n, float alpha, float* x, int incx) {
  if (useGPU) return refuseGPU(__func__);
  esCPU_scal(n, alpha, x, incx);
  return 0;
}

int apply_DSCAL(int useGPU, int, int n, double alpha, double* x, int incx) {
  if (useGPU) return refuseGPU(__func__);
  esCPU_dscal(n, alpha, x, incx);
  return 0;
}

int apply_SCAL_DEVMODE(int useGPU, int, int n, const float* alpha, float* x, int incx) {
  if (useGPU) return refuseGPU(__func__);
  esCPU_scal(n, *alpha, x, incx);
  return 0;
}

int apply_COPY(int useGPU, int, int n, const float* x, int incx, float* y, int incy) {
  if (useGPU) return refuseGPU(__func__);
  esCPU_copy(n, x, incx, y, incy);
  return 0;
}

int apply_DCOPY(int useGPU, int, int n, const double* x, int incx, double* y, int incy) {
  if (useGPU) return refuseGPU(__func__);
  esCPU_dcopy(n, x, incx, y, incy);
  return 0;
}

float apply_DOT(int useGPU, int, int n, const float* x, int incx, const float* y, int incy) {
  if (useGPU) return (float)refuseGPUValue(__func__);
  return esCPU_dot(n, x, incx, y, incy);
}

double apply_DDOT(int useGPU, int, int n, const double* x, int incx, const double* y, int incy) {
  if (useGPU) return refuseGPUValue(__func__);
  return esCPU_ddot(n, x, incx, y, incy);
}

int apply_DOT_DEVMODE(int useGPU, int, int n, const float* x, int incx, const float* y, int incy, float* result) {
  if (useGPU) return refuseGPU(__func__);
  *result = esCPU_dot(n, x, incx, y, incy);
  return 0;
}

float apply_NRM2(int useGPU, int, int n, const float* x, int incx) {
  if (useGPU) return (float)refuseGPUValue(__func__);
  return esCPU_nrm2(n, x, incx);
}

int apply_DSPR(int useGPU, int, int n, double alpha, const double* x, int incx, double* Ap) {
  if (useGPU) return refuseGPU(__func__);
  esCPU_dspr(n, alpha, x, incx, Ap);
  return 0;
}

int setZeroFloat(int useGPU, float* p, int rows, int cols) {
  if (useGPU) return refuseGPU(__func__);
  setZeroFloatElem(p, rows, cols);
  return 0;
}

int setZeroDouble(int useGPU, double* p, int rows, int cols) {
  if (useGPU) return refuseGPU(__func__);
  setZeroDoubleElem(p, rows, cols);
  return 0;
}

int setValueFloat(int useGPU, float* p, int rows, int cols, float v) {
  if (useGPU) return refuseGPU(__func__);
  setValueFloatElem(p, rows, cols, v);
  return 0;
}

int setValueDouble(int useGPU, double* p, int rows, int cols, double v) {
  if (useGPU) return refuseGPU(__func__);
  setValueDoubleElem(p, rows, cols, v);
  return 0;
}

int setDiagMat(int useGPU, float* p, int n, float v) {
  if (useGPU) return refuseGPU(__func__);
  setDiagMatElem(p, n, v);
  return 0;
}

int setDiagDMat(int useGPU, double* p, int n, double v) {
  if (useGPU) return refuseGPU(__func__);
  setDiagDMatElem(p, n, v);
  return 0;
}

int applySymMatInverse(int useGPU, float* p, int n) { return useGPU ? refuseGPU(__func__) : invSymMat(p, n); }
int applySymDMatInverse(int useGPU, double* p, int n) { return useGPU ? refuseGPU(__func__) : invSymDMat(p, n); }

float getTraceMatrix(int useGPU, const float* p, int rows, int cols) {
  return useGPU ? (float)refuseGPUValue(__func__) : getTraceMat(p, rows, cols);
}
double getTraceDMatrix(int useGPU, const double* p, int rows, int cols) {
  return useGPU ? refuseGPUValue(__func__) : getTraceDMat(p, rows, cols);
}
float getMaxMatrix(int useGPU, const float* p, int rows, int cols) {
  return useGPU ? (float)refuseGPUValue(__func__) : getMaxElem(p, rows, cols);
}
float getMinMatrix(int useGPU, const float* p, int rows, int cols) {
  return useGPU ? (float)refuseGPUValue(__func__) : getMinElem(p, rows, cols);
}
double getMaxDMatrix(int useGPU, const double* p, int rows, int cols) {
  return useGPU ? refuseGPUValue(__func__) : getDMaxElem(p, rows, cols);
}
double getMinDMatrix(int useGPU, const double* p, int rows, int cols) {
  return useGPU ? refuseGPUValue(__func__) : getDMinElem(p, rows, cols);
}

int transposeMatrix(int useGPU, int, const float* p, float* q, int rows, int cols) {
  if (useGPU) return refuseGPU(__func__);
  transposeMatSys(p, q, rows, cols);
  return 0;
}

int convDMatSp2Full(int useGPU, int, const double* packed, double* full, int n) {
  if (useGPU) return refuseGPU(__func__);
  convDMatspack2full(packed, full, n);
  return 0;
}

int setSubMatrix(int useGPU, float* big, int bigRows, int bigCols, const float* small, int row0, int col0, int rows,
                 int cols) {
  if (useGPU) return refuseGPU(__func__);
  return setSubMat(big, bigRows, bigCols, small, row0, col0, rows, cols);
}

int getSubMatrix(int useGPU, const float* big, int bigRows, int bigCols, float* small, int row0, int col0,
                 int rows, int cols) {
  if (useGPU) return refuseGPU(__func__);
  return getSubMat(big, bigRows, bigCols, small, row0, col0, rows, cols);
}

int repeatCol2Mat(int useGPU, const float* v, float* M, int rows, int cols) {
  if (useGPU) return refuseGPU(__func__);
  repeatCols(v, M, rows, cols);
  return 0;
}

int repeatRow2Mat(int useGPU, const float* v, float* M, int rows, int cols) {
  if (useGPU) return refuseGPU(__func__);
  repeatRows(v, M, rows, cols);
  return 0;
}

int getMeanVarNormFeature(int useGPU, int, float* X, int dim, int frames, const float* mean, const float* div) {
  if (useGPU) return refuseGPU(__func__);
  getMeanVarNormFeat(X, dim, frames, mean, div);
  return 0;
}

int getAffineTransformFeature(int useGPU, int, float* X, int dim, int frames, float* scratch, const float* M,
                              const float* b) {
  if (useGPU) return refuseGPU(__func__);
  getAffineTransFeat(X, dim, frames, scratch, M, b);
  return 0;
}

float getOutputTotalError(int useGPU, int, const float* E, int rows, int cols, const float* ones) {
  return useGPU ? (float)refuseGPUValue(__func__) : elemSumElem(E, rows, cols, ones);
}

int getEvaluationResultDNNoutput(int useGPU, const float* Y, int nOut, int frames, const float* labels,
                                 FILE* segFile, FILE* rawFile, int period) {
  if (useGPU) return refuseGPU(__func__);
  return getEvalResultFromDNNoutput(Y, nOut, frames, labels, segFile, rawFile, period);
}

double getSumLog(const float* p, int n) { return sumLog(p, n); }

int printMatrixDNN(int useGPU, const float* p, int rows, int cols, FILE* fp) {
  if (useGPU) return refuseGPU(__func__);
  printMatDNN(p, rows, cols, fp);
  return 0;
}

int showMatrixDNN(int useGPU, const float* p, int rows, int cols) {
  if (useGPU) return refuseGPU(__func__);
  showMatDNN(p, rows, cols);
  return 0;
}

int showDMatrixDNN(int useGPU, const double* p, int rows, int cols) {
  if (useGPU) return refuseGPU(__func__);
  showDMatDNN(p, rows, cols);
  return 0;
}

int showIntMatrixDNN(int useGPU, const int* p, int rows, int cols) {
  if (useGPU) return refuseGPU(__func__);
  showIntMatDNN(p, rows, cols);
  return 0;
}

int showVectorDNN(int useGPU, const float* p, int n) {
  if (useGPU) return refuseGPU(__func__);
  showVecDNN(p, n);
  return 0;
}

int showDVectorDNN(int useGPU, const double* p, int n) {
  if (useGPU) return refuseGPU(__func__);
  showDVecDNN(p, n);
  return 0;
}

int showIntVectorDNN(int useGPU, const int* p, int n) {
  if (useGPU) return refuseGPU(__func__);
  showIntVecDNN(p, n);
  return 0;
}

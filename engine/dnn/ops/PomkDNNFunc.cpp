// Operation table: memory, devices, dense linear algebra, matrix utilities, feature transforms,
// evaluation output and display.
#include "PomkDNNFunc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "PomkDNNFuncOnGPU.h"

namespace {

int trace = 0;

template <typename T>
T* allocHost(size_t n, const char* name) {
  T* p = new (std::nothrow) T[n];
  if (!p) fprintf(stderr, "%s: cannot allocate %zu elements\n", name, n);
  return p;
}

template <typename T>
int freeHost(T* p) {
  delete[] p;
  return 0;
}

// The direction code of a pair of places; a pair that is not a GPU copy ends the process.
int directionOf(int srcOnGPU, int dstOnGPU) {
  int dir = getDirection4memCopy(srcOnGPU, dstOnGPU);
  if (dir < 0) exit(-1);
  return dir;
}

template <typename T>
int copyHost(const T* src, T* dst, size_t n) {
  if (n) std::memcpy(dst, src, n * sizeof(T));
  return 0;
}

}  // namespace

int refuseGPU(const char* operation) {
  fprintf(stderr, "%s: no GPU back end in this program\n", operation);
  return -1;
}

double refuseGPUValue(const char* operation) {
  refuseGPU(operation);
  return std::nan("");
}

void setTraceDNNFunc(int level) { trace = level; }

float* memAllocFloat(int useGPU, int idGPU, size_t n) {
  return useGPU ? ON_GPU_POINTER(memAllocFloatDev(idGPU, n)) : allocHost<float>(n, __func__);
}
double* memAllocDouble(int useGPU, int idGPU, size_t n) {
  return useGPU ? ON_GPU_POINTER(memAllocDoubleDev(idGPU, n)) : allocHost<double>(n, __func__);
}
int* memAllocInt(int useGPU, int idGPU, size_t n) {
  return useGPU ? ON_GPU_POINTER(memAllocIntDev(idGPU, n)) : allocHost<int>(n, __func__);
}
int memFreeFloat(int useGPU, int idGPU, float* p) { return useGPU ? ON_GPU(memFreeFloatDev(idGPU, p)) : freeHost(p); }
int memFreeDouble(int useGPU, int idGPU, double* p) {
  return useGPU ? ON_GPU(memFreeDoubleDev(idGPU, p)) : freeHost(p);
}
int memFreeInt(int useGPU, int idGPU, int* p) { return useGPU ? ON_GPU(memFreeIntDev(idGPU, p)) : freeHost(p); }

int memCopyFloat(int useGPU, int idGPU, int dir, const float* src, float* dst, size_t n) {
  return useGPU ? ON_GPU(memCopyFloatDev(idGPU, dir, src, dst, n)) : copyHost(src, dst, n);
}
int memCopyDouble(int useGPU, int idGPU, int dir, const double* src, double* dst, size_t n) {
  return useGPU ? ON_GPU(memCopyDoubleDev(idGPU, dir, src, dst, n)) : copyHost(src, dst, n);
}
int memCopyInt(int useGPU, int idGPU, int dir, const int* src, int* dst, size_t n) {
  return useGPU ? ON_GPU(memCopyIntDev(idGPU, dir, src, dst, n)) : copyHost(src, dst, n);
}
int memCopyFloatExt(int srcOnGPU, int idGPU, int dstOnGPU, const float* src, float* dst, size_t n) {
  if (srcOnGPU == 0 && dstOnGPU == 0) return copyHost(src, dst, n);
  int dir = directionOf(srcOnGPU, dstOnGPU);
  return ON_GPU(memCopyFloatDev(idGPU, dir, src, dst, n));
}
int memCopyDoubleExt(int srcOnGPU, int idGPU, int dstOnGPU, const double* src, double* dst, size_t n) {
  if (srcOnGPU == 0 && dstOnGPU == 0) return copyHost(src, dst, n);
  int dir = directionOf(srcOnGPU, dstOnGPU);
  return ON_GPU(memCopyDoubleDev(idGPU, dir, src, dst, n));
}
int memCopyIntExt(int srcOnGPU, int idGPU, int dstOnGPU, const int* src, int* dst, size_t n) {
  if (srcOnGPU == 0 && dstOnGPU == 0) return copyHost(src, dst, n);
  int dir = directionOf(srcOnGPU, dstOnGPU);
  return ON_GPU(memCopyIntDev(idGPU, dir, src, dst, n));
}

int getDirection4memCopy(int srcOnGPU, int dstOnGPU) {
  if (srcOnGPU == 0 && dstOnGPU == 1) return 0;
  if (srcOnGPU == 1 && dstOnGPU == 0) return 1;
  if (srcOnGPU == 1 && dstOnGPU == 1) return 2;
  fprintf(stderr, "getDirection4memCopy: bad direction for memcopy when GPU\n");
  return -1;
}

float** createExtParm(int useGPU, int idGPU, int count, size_t size) {
  if (useGPU) return ON_GPU_POINTER(createExtParmDev(idGPU, count, size));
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
    ON_GPU(deleteExtParmDev(table, idGPU, count));
    return;
  }
  for (int i = 0; i < count; i++) memFreeFloat(0, idGPU, table[i]);
  delete[] table;
}

void* getDNNSamples(int useGPU, int, const void* src, void* dst, size_t nBytes) {
  if (useGPU) return ON_GPU(transferDataSys2Dev(src, dst, nBytes)) < 0 ? nullptr : dst;
  if (nBytes) std::memcpy(dst, src, nBytes);
  return dst;
}

int initDNNBlasFunc(int useGPU, int idGPU) { return useGPU ? ON_GPU(initCublasFuncDev(idGPU)) : 0; }
int closeDNNBlasFunc(int useGPU, int idGPU) { return useGPU ? ON_GPU(closeCublasFuncDev(idGPU)) : 0; }
int initRandGen(int useGPU, int idGPU, int n) { return useGPU ? ON_GPU(initRandDev(idGPU, n)) : 0; }
int closeRandGen(int useGPU, int idGPU) { return useGPU ? ON_GPU(closeRandDev(idGPU)) : 0; }
int showGPUMemUsedInfo(int useGPU, int idGPU) { return useGPU ? ON_GPU(showGPUMemInfo(idGPU)) : 0; }
int showStatGPUDevices(int useGPU) { return useGPU ? ON_GPU(showGPUDevStats()) : 0; }
int resetGPUDev(int useGPU) { return useGPU ? ON_GPU(resetGPUDevice()) : 0; }

#ifdef TOVAN_HAVE_CUDA
int showGPUInUse(int nWanted) {
  if (trace > 0) {
    fprintf(stderr, "\n=================\n");
    fprintf(stderr, " On GPU... \n\n");
    if (trace > 1) showGPUDevInfo();
  }
  int count = getGPUDeviceCount();
  if (count >= nWanted) return 0;
  fprintf(stderr, "Number of Device(%d) is smaller than what you want(%d).\n", count, nWanted);
  return -1;
}
#else
int showGPUInUse(int nWanted);  // named only, in a build without the GPU back end
#endif

int showUseDeviceInfo(int useGPU, int nWanted) {
  if (useGPU) return ON_GPU_STATUS(showGPUInUse(nWanted));
  if (trace > 0) {
    fprintf(stderr, "\n=================\n");
    printf(" On CPU... \n\n");
  }
  return 0;
}

int apply_GEMM(int useGPU, int idGPU, char transA, char transB, int m, int n, int k, float alpha, const float* A,
               int lda, const float* B, int ldb, float beta, float* C, int ldc) {
  if (useGPU) return ON_GPU(esGPU_gemm(idGPU, transA, transB, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc));
  esCPU_gemm(transA, transB, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
  return 0;
}

int apply_DGEMM(int useGPU, int idGPU, char transA, char transB, int m, int n, int k, double alpha, const double* A,
                int lda, const double* B, int ldb, double beta, double* C, int ldc) {
  if (useGPU) return ON_GPU(esGPU_dgemm(idGPU, transA, transB, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc));
  esCPU_dgemm(transA, transB, m, n, k, alpha, A, lda, B, ldb, beta, C, ldc);
  return 0;
}

int apply_GEMV(int useGPU, int idGPU, char trans, int m, int n, float alpha, const float* A, int lda, const float* x,
               int incx, float beta, float* y, int incy) {
  if (useGPU) return ON_GPU(esGPU_gemv(idGPU, trans, m, n, alpha, A, lda, x, incx, beta, y, incy));
  esCPU_gemv(trans, m, n, alpha, A, lda, x, incx, beta, y, incy);
  return 0;
}

int apply_DGEMV(int useGPU, int idGPU, char trans, int m, int n, double alpha, const double* A, int lda,
                const double* x, int incx, double beta, double* y, int incy) {
  if (useGPU) return ON_GPU(esGPU_dgemv(idGPU, trans, m, n, alpha, A, lda, x, incx, beta, y, incy));
  esCPU_dgemv(trans, m, n, alpha, A, lda, x, incx, beta, y, incy);
  return 0;
}

int addRowSumsToHost(int useGPU, int idGPU, const double* A, int rows, int cols, const double* ones,
                     double* hostSums) {
  if (useGPU) return ON_GPU(addRowSums2HostDev(idGPU, A, rows, cols, ones, hostSums));
  esCPU_dgemv('N', rows, cols, 1.0, A, rows, ones, 1, 1.0, hostSums, 1);
  return 0;
}

int apply_AXPY(int useGPU, int idGPU, int n, float alpha, const float* x, int incx, float* y, int incy) {
  if (useGPU) return ON_GPU(esGPU_axpy(idGPU, n, alpha, x, incx, y, incy));
  esCPU_axpy(n, alpha, x, incx, y, incy);
  return 0;
}

int apply_DAXPY(int useGPU, int idGPU, int n, double alpha, const double* x, int incx, double* y, int incy) {
  if (useGPU) return ON_GPU(esGPU_daxpy(idGPU, n, alpha, x, incx, y, incy));
  esCPU_daxpy(n, alpha, x, incx, y, incy);
  return 0;
}

int apply_AXPY_DEVMODE(int useGPU, int idGPU, int n, const float* alpha, const float* x, int incx, float* y, int incy) {
  if (useGPU) return ON_GPU(esGPU_axpy_devmode(idGPU, n, alpha, x, incx, y, incy));
  esCPU_axpy(n, *alpha, x, incx, y, incy);
  return 0;
}

int apply_SCAL(int useGPU, int idGPU, int n, float alpha, float* x, int incx) {
  if (useGPU) return ON_GPU(esGPU_scal(idGPU, n, alpha, x, incx));
  esCPU_scal(n, alpha, x, incx);
  return 0;
}

int apply_DSCAL(int useGPU, int idGPU, int n, double alpha, double* x, int incx) {
  if (useGPU) return ON_GPU(esGPU_dscal(idGPU, n, alpha, x, incx));
  esCPU_dscal(n, alpha, x, incx);
  return 0;
}

int apply_SCAL_DEVMODE(int useGPU, int idGPU, int n, const float* alpha, float* x, int incx) {
  if (useGPU) return ON_GPU(esGPU_scal_devmode(idGPU, n, alpha, x, incx));
  esCPU_scal(n, *alpha, x, incx);
  return 0;
}

int apply_COPY(int useGPU, int idGPU, int n, const float* x, int incx, float* y, int incy) {
  if (useGPU) return ON_GPU(esGPU_copy(idGPU, n, x, incx, y, incy));
  esCPU_copy(n, x, incx, y, incy);
  return 0;
}

int apply_DCOPY(int useGPU, int idGPU, int n, const double* x, int incx, double* y, int incy) {
  if (useGPU) return ON_GPU(esGPU_dcopy(idGPU, n, x, incx, y, incy));
  esCPU_dcopy(n, x, incx, y, incy);
  return 0;
}

float apply_DOT(int useGPU, int idGPU, int n, const float* x, int incx, const float* y, int incy) {
  if (useGPU) return ON_GPU_VALUE(esGPU_dot(idGPU, n, x, incx, y, incy));
  return esCPU_dot(n, x, incx, y, incy);
}

double apply_DDOT(int useGPU, int idGPU, int n, const double* x, int incx, const double* y, int incy) {
  if (useGPU) return ON_GPU_VALUE(esGPU_ddot(idGPU, n, x, incx, y, incy));
  return esCPU_ddot(n, x, incx, y, incy);
}

int apply_DOT_DEVMODE(int useGPU, int idGPU, int n, const float* x, int incx, const float* y, int incy, float* result) {
  if (useGPU) return ON_GPU(esGPU_dot_devmode(idGPU, n, x, incx, y, incy, result));
  *result = esCPU_dot(n, x, incx, y, incy);
  return 0;
}

float apply_NRM2(int useGPU, int idGPU, int n, const float* x, int incx) {
  if (useGPU) return ON_GPU_VALUE(esGPU_nrm2(idGPU, n, x, incx));
  return esCPU_nrm2(n, x, incx);
}

int apply_DSPR(int useGPU, int idGPU, int n, double alpha, const double* x, int incx, double* Ap) {
  if (useGPU) return ON_GPU(esGPU_dspr(idGPU, n, alpha, x, incx, Ap));
  esCPU_dspr(n, alpha, x, incx, Ap);
  return 0;
}

int setZeroFloat(int useGPU, float* p, int rows, int cols) {
  if (useGPU) return ON_GPU(setZeroFloatDev(p, rows, cols));
  setZeroFloatElem(p, rows, cols);
  return 0;
}

int setZeroDouble(int useGPU, double* p, int rows, int cols) {
  if (useGPU) return ON_GPU(setZeroDoubleDev(p, rows, cols));
  setZeroDoubleElem(p, rows, cols);
  return 0;
}

int setValueFloat(int useGPU, float* p, int rows, int cols, float v) {
  if (useGPU) return ON_GPU(setValueFloatDev(p, rows, cols, v));
  setValueFloatElem(p, rows, cols, v);
  return 0;
}

int setValueDouble(int useGPU, double* p, int rows, int cols, double v) {
  if (useGPU) return ON_GPU(setValueDoubleDev(p, rows, cols, v));
  setValueDoubleElem(p, rows, cols, v);
  return 0;
}

int setDiagMat(int useGPU, float* p, int n, float v) {
  if (useGPU) return ON_GPU(setDiagMatDev(p, n, v));
  setDiagMatElem(p, n, v);
  return 0;
}

int setDiagDMat(int useGPU, double* p, int n, double v) {
  if (useGPU) return ON_GPU(setDiagDMatDev(p, n, v));
  setDiagDMatElem(p, n, v);
  return 0;
}

int applySymMatInverse(int useGPU, float* p, int n) {
  return useGPU ? ON_GPU_STATUS(invSymMatDev(p, n)) : invSymMat(p, n);
}
int applySymDMatInverse(int useGPU, double* p, int n) {
  return useGPU ? ON_GPU_STATUS(invSymDMatDev(p, n)) : invSymDMat(p, n);
}

float getTraceMatrix(int useGPU, const float* p, int rows, int cols) {
  return useGPU ? ON_GPU_VALUE(getTraceMatDev(p, rows, cols)) : getTraceMat(p, rows, cols);
}
double getTraceDMatrix(int useGPU, const double* p, int rows, int cols) {
  return useGPU ? ON_GPU_VALUE(getTraceDMatDev(p, rows, cols)) : getTraceDMat(p, rows, cols);
}
float getMaxMatrix(int useGPU, const float* p, int rows, int cols) {
  return useGPU ? ON_GPU_VALUE(getMaxMatDev(p, rows, cols)) : getMaxElem(p, rows, cols);
}
float getMinMatrix(int useGPU, const float* p, int rows, int cols) {
  return useGPU ? ON_GPU_VALUE(getMinMatDev(p, rows, cols)) : getMinElem(p, rows, cols);
}
double getMaxDMatrix(int useGPU, const double* p, int rows, int cols) {
  return useGPU ? ON_GPU_VALUE(getMaxDMatDev(p, rows, cols)) : getDMaxElem(p, rows, cols);
}
double getMinDMatrix(int useGPU, const double* p, int rows, int cols) {
  return useGPU ? ON_GPU_VALUE(getMinDMatDev(p, rows, cols)) : getDMinElem(p, rows, cols);
}

int transposeMatrix(int useGPU, int idGPU, const float* p, float* q, int rows, int cols) {
  if (useGPU) return ON_GPU(transposeMatDev(idGPU, p, q, rows, cols));
  transposeMatSys(p, q, rows, cols);
  return 0;
}

int convDMatSp2Full(int useGPU, int idGPU, const double* packed, double* full, int n) {
  if (useGPU) return ON_GPU(convDMatspack2fullDev(idGPU, packed, full, n));
  convDMatspack2full(packed, full, n);
  return 0;
}

int setSubMatrix(int useGPU, float* big, int bigRows, int bigCols, const float* small, int row0, int col0, int rows,
                 int cols) {
  if (useGPU) return ON_GPU_STATUS(setSubMatDev(big, bigRows, bigCols, small, row0, col0, rows, cols));
  return setSubMat(big, bigRows, bigCols, small, row0, col0, rows, cols);
}

int getSubMatrix(int useGPU, const float* big, int bigRows, int bigCols, float* small, int row0, int col0,
                 int rows, int cols) {
  if (useGPU) return ON_GPU_STATUS(getSubMatDev(big, bigRows, bigCols, small, row0, col0, rows, cols));
  return getSubMat(big, bigRows, bigCols, small, row0, col0, rows, cols);
}

int repeatCol2Mat(int useGPU, const float* v, float* M, int rows, int cols) {
  if (useGPU) return ON_GPU(repeatColsDev(v, M, rows, cols));
  repeatCols(v, M, rows, cols);
  return 0;
}

int repeatRow2Mat(int useGPU, const float* v, float* M, int rows, int cols) {
  if (useGPU) return ON_GPU(repeatRowsDev(v, M, rows, cols));
  repeatRows(v, M, rows, cols);
  return 0;
}

int getMeanVarNormFeature(int useGPU, int, float* X, int dim, int frames, const float* mean, const float* div) {
  if (useGPU) return ON_GPU(getMeanVarNormFeatDev(X, dim, frames, mean, div));
  getMeanVarNormFeat(X, dim, frames, mean, div);
  return 0;
}

int getAffineTransformFeature(int useGPU, int idGPU, float* X, int dim, int frames, float* scratch, const float* M,
                              const float* b) {
  if (useGPU) return ON_GPU(getAffineTransFeatDev(idGPU, X, dim, frames, scratch, M, b));
  getAffineTransFeat(X, dim, frames, scratch, M, b);
  return 0;
}

float getOutputTotalError(int useGPU, int idGPU, const float* E, int rows, int cols, const float* ones) {
  return useGPU ? ON_GPU_VALUE(elemSumDev(idGPU, E, rows, cols, ones)) : elemSumElem(E, rows, cols, ones);
}

int getEvaluationResultDNNoutput(int useGPU, const float* Y, int nOut, int frames, const float* labels,
                                 FILE* segFile, FILE* rawFile, int period) {
  if (useGPU) return ON_GPU_STATUS(getEvalResultFromDNNoutputDev(Y, nOut, frames, labels, segFile, rawFile, period));
  return getEvalResultFromDNNoutput(Y, nOut, frames, labels, segFile, rawFile, period);
}

double getSumLog(const float* p, int n) { return sumLog(p, n); }

int printMatrixDNN(int useGPU, const float* p, int rows, int cols, FILE* fp) {
  if (useGPU) return ON_GPU(printMatDNNDev(p, rows, cols, fp));
  printMatDNN(p, rows, cols, fp);
  return 0;
}

int showMatrixDNN(int useGPU, const float* p, int rows, int cols) {
  if (useGPU) return ON_GPU(showMatDNNDev(p, rows, cols));
  showMatDNN(p, rows, cols);
  return 0;
}

int showDMatrixDNN(int useGPU, const double* p, int rows, int cols) {
  if (useGPU) return ON_GPU(showDMatDNNDev(p, rows, cols));
  showDMatDNN(p, rows, cols);
  return 0;
}

int showIntMatrixDNN(int useGPU, const int* p, int rows, int cols) {
  if (useGPU) return ON_GPU(showIntMatDNNDev(p, rows, cols));
  showIntMatDNN(p, rows, cols);
  return 0;
}

int showVectorDNN(int useGPU, const float* p, int n) {
  if (useGPU) return ON_GPU(showVecDNNDev(p, n));
  showVecDNN(p, n);
  return 0;
}

int showDVectorDNN(int useGPU, const double* p, int n) {
  if (useGPU) return ON_GPU(showDVecDNNDev(p, n));
  showDVecDNN(p, n);
  return 0;
}

int showIntVectorDNN(int useGPU, const int* p, int n) {
  if (useGPU) return ON_GPU(showIntVecDNNDev(p, n));
  showIntVecDNN(p, n);
  return 0;
}

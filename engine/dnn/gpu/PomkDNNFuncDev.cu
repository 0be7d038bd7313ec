// GPU back end, host side: error checks, device queries, cuBLAS handles and wrappers, device memory
// and the host round trips that run a CPU routine on device data.
#include <cublas_v2.h>
#include <cuda_runtime.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "PomkDNNFuncDev.h"
#include "cpu/PomkDNNFuncSys.h"

namespace {

const int kMaxGPU = 10;
cublasHandle_t handleArr[kMaxGPU] = {};

const char* baseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// A GPU index outside the handle table would address memory beyond it.
int gpuSlot(int gpu) {
  if (gpu >= 0 && gpu < kMaxGPU) return gpu;
  fprintf(stderr, "GPU index %d is outside 0-%d\n", gpu, kMaxGPU - 1);
  exit(-1);
}

cublasHandle_t handleOf(int gpu) { return handleArr[gpuSlot(gpu)]; }

cublasOperation_t opOf(char trans) { return trans == 'T' ? CUBLAS_OP_T : CUBLAS_OP_N; }

void selectDev(int gpu, const char* message, int line) {
  cudaSetDevice(gpu);
  checkDEV(message, __FILE__, line);
}

template <typename T>
T* allocDev(int gpu, size_t n, const char* selectMessage, const char* allocMessage) {
  selectDev(gpu, selectMessage, __LINE__);
  T* p = nullptr;
  cudaMalloc((void**)&p, n * sizeof(T));
  CHECK_DEV(allocMessage);
  return p;
}

template <typename T>
void freeDev(int gpu, T* p, const char* selectMessage, const char* freeMessage) {
  selectDev(gpu, selectMessage, __LINE__);
  cudaFree(p);
  CHECK_DEV(freeMessage);
}

cudaMemcpyKind kindOf(int dir) {
  if (dir == 0) return cudaMemcpyHostToDevice;
  if (dir == 1) return cudaMemcpyDeviceToHost;
  return cudaMemcpyDeviceToDevice;
}

template <typename T>
void copyDev(int gpu, int dir, const T* src, T* dst, size_t n, const char* selectMessage, const char* copyMessage) {
  selectDev(gpu, selectMessage, __LINE__);
  cudaMemcpy(dst, src, n * sizeof(T), kindOf(dir));
  CHECK_DEV(copyMessage);
}

template <typename T>
void zeroDev(T* p, int m, int n, const char* message) {
  cudaMemset(p, 0, (size_t)m * n * sizeof(T));
  CHECK_DEV(message);
}

// Device array to a new host buffer.
template <typename T>
std::vector<T> download(const T* p, size_t n, const char* message) {
  std::vector<T> host(n);
  cudaMemcpy(host.data(), p, n * sizeof(T), cudaMemcpyDeviceToHost);
  CHECK_DEV(message);
  return host;
}

template <typename T>
void upload(const std::vector<T>& host, T* p, const char* message) {
  cudaMemcpy(p, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice);
  CHECK_DEV(message);
}

// The two display copies that go unchecked.
std::vector<float> downloadUnchecked(const float* p, size_t n) {
  std::vector<float> host(n);
  cudaMemcpy(host.data(), p, n * sizeof(float), cudaMemcpyDeviceToHost);
  return host;
}

}  // namespace

int checkDEV(const char* message, const char* file, int line) {
  cudaDeviceSynchronize();
  cudaError_t err = cudaGetLastError();
  if (err == cudaSuccess) return 0;
  fprintf(stderr, "Dev Error\t FILE %s (%d)\n", baseName(file), line);
  fprintf(stderr, "%s: %s.\n\n", message, cudaGetErrorString(err));
  exit(-1);
}

void checkDEVB(int status) {
  if (status == CUBLAS_STATUS_SUCCESS) return;
  switch (status) {
    case CUBLAS_STATUS_NOT_INITIALIZED: fprintf(stderr, "'CUBLAS_STATUS_NOT_INITIALIZED'\n"); break;
    case CUBLAS_STATUS_ALLOC_FAILED: fprintf(stderr, "'CUBLAS_STATUS_ALLOC_FAILED'\n"); break;
    case CUBLAS_STATUS_INVALID_VALUE: fprintf(stderr, "'CUBLAS_STATUS_INVALID_VALUE'\n"); break;
    case CUBLAS_STATUS_ARCH_MISMATCH: fprintf(stderr, "'CUBLAS_STATUS_ARCH_MISMATCH'\n"); break;
    case CUBLAS_STATUS_MAPPING_ERROR: fprintf(stderr, "'CUBLAS_STATUS_MAPPING_ERROR'\n"); break;
    case CUBLAS_STATUS_EXECUTION_FAILED: fprintf(stderr, "'CUBLAS_STATUS_EXECUTION_FAILED'\n"); break;
    case CUBLAS_STATUS_INTERNAL_ERROR: fprintf(stderr, "'CUBLAS_STATUS_INTERNAL_ERROR'\n"); break;
    default: fprintf(stderr, "Unknown Cublas Error\n"); break;
  }
  exit(-1);
}

// ---- Device information ----

// No driver or no device counts as no device; the failed query must not reach the next check.
int getGPUDeviceCount() {
  int count = 0;
  if (cudaGetDeviceCount(&count) != cudaSuccess) count = 0;
  cudaGetLastError();
  return count;
}

void showGPUDeviceSpec(int device) {
  cudaDeviceProp prop;
  if (cudaGetDeviceProperties(&prop, device) != cudaSuccess) {
    cudaGetLastError();
    return;
  }
  fprintf(stderr, "< dev:%d > %s : %d.%d\n", device, prop.name, prop.major, prop.minor);
  fprintf(stderr, " - Global memory             : %d mb\n", (int)(prop.totalGlobalMem >> 20));
  fprintf(stderr, " - Shared memory             : %d kb\n", (int)(prop.sharedMemPerBlock >> 10));
  fprintf(stderr, " - Constant memory           : %d kb\n", (int)(prop.totalConstMem >> 10));
  fprintf(stderr, " - Block registers           : %d\n", prop.regsPerBlock);
  fprintf(stderr, " - Warp size                 : %d\n", prop.warpSize);
  fprintf(stderr, " - Multiprocessor            : %d\n", prop.multiProcessorCount);
  fprintf(stderr, " - Threads per multiprocessor: %d\n", prop.maxThreadsPerMultiProcessor);
  fprintf(stderr, " - Threads per block         : %d\n", prop.maxThreadsPerBlock);
  fprintf(stderr, " - Max block dimensions      : [ %d, %d, %d ]\n", prop.maxThreadsDim[0], prop.maxThreadsDim[1],
          prop.maxThreadsDim[2]);
  fprintf(stderr, " - Max grid dimensions       : [ %d, %d, %d ]\n", prop.maxGridSize[0], prop.maxGridSize[1],
          prop.maxGridSize[2]);
  fprintf(stderr, "\n");
}

void showGPUMemInfo(int device) {
  selectDev(device, "showGPUMemInfo: CUDA Set Device Fail !", __LINE__);
  size_t freeBytes = 0, totalBytes = 0;
  cudaMemGetInfo(&freeBytes, &totalBytes);
  CHECK_DEV("showGPUMemInfo: CUDA Fail !");
  double mb = 1024.0 * 1024.0;
  fprintf(stderr, "GPU Memory Usage Info: used=%f MB, free=%f MB, totol = %f MB\n\n",
          (double)(totalBytes - freeBytes) / mb, (double)freeBytes / mb, (double)totalBytes / mb);
}

static void showDevices(bool withMemory) {
  int count = getGPUDeviceCount();
  fprintf(stderr, "CUDA version: v%d\n", CUDART_VERSION);
  fprintf(stderr, "CUDA Devices: %d\n", count);
  for (int d = 0; d < count; d++) {
    showGPUDeviceSpec(d);
    if (withMemory) showGPUMemInfo(d);
  }
}

void showGPUDevStats() { showDevices(true); }
void showGPUDevInfo() { showDevices(false); }
void resetGPUDevice() { cudaDeviceReset(); }

// ---- cuBLAS handles ----

void initCublasFuncDev(int gpu) {
  int slot = gpuSlot(gpu);
  if (handleArr[slot]) return;
  selectDev(gpu, "initCublasFuncDev: CUDA Set Device Fail !", __LINE__);
  checkDEVB(cublasCreate(&handleArr[slot]));
}

void closeCublasFuncDev(int gpu) {
  int slot = gpuSlot(gpu);
  if (!handleArr[slot]) return;
  cublasStatus_t status = cublasDestroy(handleArr[slot]);
  if (status != CUBLAS_STATUS_SUCCESS) {
    fprintf(stderr, "closeCublasFuncDev: cublas destroy error\n");
    checkDEVB(status);
  }
  handleArr[slot] = nullptr;
}

// ---- Device memory ----

int* memAllocIntDev(int gpu, size_t n) {
  return allocDev<int>(gpu, n, "memAllocIntDev: CUDA Set Device Fail !", "memAllocIntDev: CUDA Malloc Fail !");
}
float* memAllocFloatDev(int gpu, size_t n) {
  return allocDev<float>(gpu, n, "memAllocFloatDev: CUDA Set Device Fail !", "memAllocFloatDev: CUDA Malloc Fail !");
}
double* memAllocDoubleDev(int gpu, size_t n) {
  return allocDev<double>(gpu, n, "memAllocDoubleDev: CUDA Set Device Fail !", "memAllocDoubleDev: CUDA Malloc Fail !");
}

void memFreeIntDev(int gpu, int* p) {
  freeDev(gpu, p, "memFreeIntDev: CUDA Set Device Fail !", "memFreeIntDev: CUDA Free Fail !");
}
void memFreeFloatDev(int gpu, float* p) {
  freeDev(gpu, p, "memFreeFloatDev: CUDA Set Device Fail !", "memFreeFloatDev: CUDA Free Fail !");
}
void memFreeDoubleDev(int gpu, double* p) {
  freeDev(gpu, p, "memFreeDoubleDev: CUDA Set Device Fail !", "memFreeDoubleDev: CUDA Free Fail !");
}

void memCopyIntDev(int gpu, int dir, const int* src, int* dst, size_t n) {
  copyDev(gpu, dir, src, dst, n, "memCopyIntDev: CUDA Set Device Fail !", "memCopyIntDev: CUDA Memcpy Fail !");
}
void memCopyFloatDev(int gpu, int dir, const float* src, float* dst, size_t n) {
  copyDev(gpu, dir, src, dst, n, "memCopyFloatDev: CUDA Set Device Fail !", "memCopyFloatDev: CUDA Memcpy Fail !");
}
void memCopyDoubleDev(int gpu, int dir, const double* src, double* dst, size_t n) {
  copyDev(gpu, dir, src, dst, n, "memCopyDoubleDev: CUDA Set Device Fail !", "memCopyDoubleDev: CUDA Memcpy Fail !");
}

void transferDataSys2Dev(const void* src, void* dst, size_t bytes) {
  cudaMemcpy(dst, src, bytes, cudaMemcpyHostToDevice);
  CHECK_DEV("transferDataSys2Dev: CUDA Memcpy Fail !");
}

void setZeroDoubleDev(double* p, int m, int n) { zeroDev(p, m, n, "setZeroDoubleDev: CUDA Memset Fail !"); }
void setZeroFloatDev(float* p, int m, int n) { zeroDev(p, m, n, "setZeroFloatDev: CUDA Memset Fail !"); }
void setZeroIntDev(int* p, int m, int n) { zeroDev(p, m, n, "setZeroIntDev: CUDA Memset Fail !"); }

float** createExtParmDev(int gpu, int k, size_t n) {
  selectDev(gpu, "createExtParmDev: CUDA Set Device Fail !", __LINE__);
  float** array = new float*[k];
  for (int i = 0; i < k; i++) {
    array[i] = nullptr;
    cudaMalloc((void**)&array[i], n * sizeof(float));
    CHECK_DEV("createExtParmDev: CUDA Malloc Fail !");
    cudaMemset(array[i], 0, n * sizeof(float));
    CHECK_DEV("createExtParmDev: CUDA Memset Fail !");
  }
  return array;
}

void deleteExtParmDev(float** array, int gpu, int k) {
  selectDev(gpu, "deleteExtParmDev: CUDA Set Device Fail !", __LINE__);
  for (int i = 0; i < k; i++) {
    cudaFree(array[i]);
    CHECK_DEV("deleteExtParmDev: CUDA MemFree Fail !");
  }
  delete[] array;
}

size_t saveDataDev(const float* p, int m, int n, FILE* fp) {
  std::vector<float> host = download(p, (size_t)m * n, "saveDataDev: CUDA Memcpy Fail !");
  return fwrite(host.data(), sizeof(float), host.size(), fp);
}

// ---- cuBLAS wrappers ----

void esGPU_gemm(int gpu, char transA, char transB, int m, int n, int k, float alpha, const float* A, int lda,
                const float* B, int ldb, float beta, float* D, int ldd) {
  checkDEVB(cublasSgemm(handleOf(gpu), opOf(transA), opOf(transB), m, n, k, &alpha, A, lda, B, ldb, &beta, D, ldd));
}

void esGPU_dgemm(int gpu, char transA, char transB, int m, int n, int k, double alpha, const double* A, int lda,
                 const double* B, int ldb, double beta, double* D, int ldd) {
  checkDEVB(cublasDgemm(handleOf(gpu), opOf(transA), opOf(transB), m, n, k, &alpha, A, lda, B, ldb, &beta, D, ldd));
}

void esGPU_gemv(int gpu, char trans, int m, int n, float alpha, const float* A, int lda, const float* x, int incx,
                float beta, float* y, int incy) {
  checkDEVB(cublasSgemv(handleOf(gpu), opOf(trans), m, n, &alpha, A, lda, x, incx, &beta, y, incy));
}

void esGPU_dgemv(int gpu, char trans, int m, int n, double alpha, const double* A, int lda, const double* x, int incx,
                 double beta, double* y, int incy) {
  checkDEVB(cublasDgemv(handleOf(gpu), opOf(trans), m, n, &alpha, A, lda, x, incx, &beta, y, incy));
}

void esGPU_copy(int gpu, int n, const float* x, int incx, float* y, int incy) {
  checkDEVB(cublasScopy(handleOf(gpu), n, x, incx, y, incy));
}

void esGPU_dcopy(int gpu, int n, const double* x, int incx, double* y, int incy) {
  checkDEVB(cublasDcopy(handleOf(gpu), n, x, incx, y, incy));
}

void esGPU_axpy(int gpu, int n, float alpha, const float* x, int incx, float* y, int incy) {
  checkDEVB(cublasSaxpy(handleOf(gpu), n, &alpha, x, incx, y, incy));
}

void esGPU_daxpy(int gpu, int n, double alpha, const double* x, int incx, double* y, int incy) {
  checkDEVB(cublasDaxpy(handleOf(gpu), n, &alpha, x, incx, y, incy));
}

// The handle reads scalars from device memory only for the one call.
static void setPointerMode(cublasHandle_t h, cublasPointerMode_t mode) { checkDEVB(cublasSetPointerMode(h, mode)); }

void esGPU_axpy_devmode(int gpu, int n, const float* alpha, const float* x, int incx, float* y, int incy) {
  cublasHandle_t h = handleOf(gpu);
  setPointerMode(h, CUBLAS_POINTER_MODE_DEVICE);
  checkDEVB(cublasSaxpy(h, n, alpha, x, incx, y, incy));
  setPointerMode(h, CUBLAS_POINTER_MODE_HOST);
}

void esGPU_scal(int gpu, int n, float alpha, float* x, int incx) {
  checkDEVB(cublasSscal(handleOf(gpu), n, &alpha, x, incx));
}

void esGPU_dscal(int gpu, int n, double alpha, double* x, int incx) {
  checkDEVB(cublasDscal(handleOf(gpu), n, &alpha, x, incx));
}

void esGPU_scal_devmode(int gpu, int n, const float* alpha, float* x, int incx) {
  cublasHandle_t h = handleOf(gpu);
  setPointerMode(h, CUBLAS_POINTER_MODE_DEVICE);
  checkDEVB(cublasSscal(h, n, alpha, x, incx));
  setPointerMode(h, CUBLAS_POINTER_MODE_HOST);
}

float esGPU_nrm2(int gpu, int n, const float* x, int incx) {
  float r = 0.0f;
  checkDEVB(cublasSnrm2(handleOf(gpu), n, x, incx, &r));
  return r;
}

float esGPU_dot(int gpu, int n, const float* x, int incx, const float* y, int incy) {
  float r = 0.0f;
  checkDEVB(cublasSdot(handleOf(gpu), n, x, incx, y, incy, &r));
  return r;
}

double esGPU_ddot(int gpu, int n, const double* x, int incx, const double* y, int incy) {
  double r = 0.0;
  checkDEVB(cublasDdot(handleOf(gpu), n, x, incx, y, incy, &r));
  return r;
}

void esGPU_dot_devmode(int gpu, int n, const float* x, int incx, const float* y, int incy, float* result) {
  cublasHandle_t h = handleOf(gpu);
  setPointerMode(h, CUBLAS_POINTER_MODE_DEVICE);
  checkDEVB(cublasSdot(h, n, x, incx, y, incy, result));
  setPointerMode(h, CUBLAS_POINTER_MODE_HOST);
}

float esGPU_dotExt_devmode(int gpu, int n, const float* x, int incx, const float* y, int incy, float* result) {
  esGPU_dot_devmode(gpu, n, x, incx, y, incy, result);
  return download(result, 1, "esGPU_dotExt_devmode: CUDA Memcpy Fail !")[0];
}

void esGPU_dspr(int gpu, int n, double alpha, const double* x, int incx, double* AP) {
  checkDEVB(cublasDspr(handleOf(gpu), CUBLAS_FILL_MODE_UPPER, n, &alpha, x, incx, AP));
}

void transposeMatDev(int gpu, const float* A, float* B, int m, int n) {
  float one = 1.0f, zero = 0.0f;
  checkDEVB(cublasSgeam(handleOf(gpu), CUBLAS_OP_T, CUBLAS_OP_N, n, m, &one, A, m, &zero, B, n, B, n));
}

float elemSumDev(int gpu, const float* A, int m, int n, const float* B) { return esGPU_dot(gpu, m * n, A, 1, B, 1); }

void convDMatspack2fullDev(int gpu, const double* AP, double* A, int n) {
  cublasHandle_t h = handleOf(gpu);
  for (int i = 0; i < n; i++) {
    const double* col = AP + (size_t)i * (i + 1) / 2;
    checkDEVB(cublasDcopy(h, i + 1, col, 1, A + (size_t)i * n, 1));
    if (i > 0) checkDEVB(cublasDcopy(h, i, col, 1, A + i, n));
  }
}

void getAffineTransFeatDev(int gpu, float* X, int m, int n, float* T, const float* M, const float* b) {
  esGPU_copy(gpu, m * n, X, 1, T, 1);
  getAffineTransformDev(gpu, T, M, b, X, m, n);
}

void getAffineTransformDev(int gpu, const float* X, const float* M, const float* b, float* Y, int m, int n) {
  repeatColsDev(b, Y, m, n);
  esGPU_gemm(gpu, 'N', 'N', m, n, m, 1.0f, M, m, X, m, 1.0f, Y, m);
}

// ---- Host round trips ----

template <typename T>
static int invertOnHost(T* A, int n, int (*invert)(T*, int), const char* message) {
  std::vector<T> host = download(A, (size_t)n * n, message);
  int rc = invert(host.data(), n);
  upload(host, A, message);
  return rc;
}

int invSymMatDev(float* A, int n) { return invertOnHost(A, n, invSymMat, "invSymMatDev: CUDA Memcpy Fail !"); }
int invSymDMatDev(double* A, int n) { return invertOnHost(A, n, invSymDMat, "invSymDMatDev: CUDA Memcpy Fail !"); }

int getResultFromDNNoutputDev(const float* out, int m, int n, const int* labels, FILE* file1, FILE* file2, int flag) {
  const char* message = "getResultFromDNNoutputDev: CUDA Memcpy Fail !";
  std::vector<float> host = download(out, (size_t)m * n, message);
  std::vector<int> hostLabels;
  if (labels) hostLabels = download(labels, n, message);
  return getResultFromDNNoutput(host.data(), m, n, labels ? hostLabels.data() : nullptr, file1, file2, flag);
}

int getEvalResultFromDNNoutputDev(const float* out, int m, int n, const float* targets, FILE* file1, FILE* file2,
                                  int flag) {
  const char* message = "getEvalResultFromDNNoutputDev: CUDA Memcpy Fail !";
  std::vector<float> host = download(out, (size_t)m * n, message);
  std::vector<float> hostTargets;
  if (targets) hostTargets = download(targets, n, message);
  return getEvalResultFromDNNoutput(host.data(), m, n, targets ? hostTargets.data() : nullptr, file1, file2, flag);
}

void makeMask4PatchDev(float* mask, int c1, int c2, int h, int w, int hStep, int wStep, int hFilter, int wFilter) {
  size_t count = (size_t)c1 * c2 * hFilter * wFilter * ((w - wFilter) / wStep + 1) * ((h - hFilter) / hStep + 1);
  std::vector<float> host(count);
  makeMask4PatchElem(host.data(), c1, c2, h, w, hStep, wStep, hFilter, wFilter);
  upload(host, mask, "makeMask4PatchDev: CUDA Memcpy Fail !");
}

void makeMask4PatchAvgDev(float* maskAvg, const float* mask, int a, int b, int c) {
  std::vector<float> hostMask = download(mask, (size_t)a * b, "makeMask4PatchDev: CUDA Memcpy Fail-mask4patch !");
  std::vector<float> host((size_t)a * c);
  makeMask4PatchAvgElem(host.data(), hostMask.data(), a, b, c);
  upload(host, maskAvg, "makeMask4PatchDev: CUDA Memcpy Fail-mask4patchavg !");
}

void makeMask4MaxPoolingDev(float* mask, int a, int b, int c, int d, int e, int f, int g, int h) {
  std::vector<float> host((size_t)a * b * e * f);
  makeMask4MaxPoolingElem(host.data(), a, b, c, d, e, f, g, h);
  upload(host, mask, "makeMask4MaxPoolingDev: CUDA Memcpy Fail !");
}

void makeMaskQueue4PatchDev(int* maskQueue, const float* mask, int a, int b, int c, int d, int e) {
  size_t count = (size_t)a * b * c * d;
  std::vector<float> hostMask = download(mask, count, "makeMaskQueue4PatchDev: CUDA Memcpy Fail-mask4patch !");
  std::vector<int> host(count);
  makeMaskQueue4PatchElem(host.data(), hostMask.data(), a, b, c, d, e);
  upload(host, maskQueue, "makeMaskQueue4PatchDev: CUDA Memcpy Fail !");
}

void printMatDNNDev(const float* A, int m, int n, FILE* fp) {
  printMatDNN(download(A, (size_t)m * n, "printMatDNNDev: CUDA Memcpy Fail !").data(), m, n, fp);
}

void showVecDNNDev(const float* v, int n) { showVecDNN(download(v, n, "showVecDNNDev: CUDA Memcpy Fail !").data(), n); }
void showIntVecDNNDev(const int* v, int n) {
  showIntVecDNN(download(v, n, "showIntVecDNNDev: CUDA Memcpy Fail !").data(), n);
}
void showDVecDNNDev(const double* v, int n) {
  showDVecDNN(download(v, n, "showDVecDNNDev: CUDA Memcpy Fail !").data(), n);
}

void showMatDNNDev(const float* A, int m, int n) {
  showMatDNN(download(A, (size_t)m * n, "showMatDNNDev: CUDA Memcpy Fail !").data(), m, n);
}
void showIntMatDNNDev(const int* A, int m, int n) {
  showIntMatDNN(download(A, (size_t)m * n, "showIntMatDNNDev: CUDA Memcpy Fail !").data(), m, n);
}
void showDMatDNNDev(const double* A, int m, int n) {
  showDMatDNN(download(A, (size_t)m * n, "showDMatDNNDev: CUDA Memcpy Fail !").data(), m, n);
}

void showPatchesDev(const float* A, const float* B, int a, int b, int c, int d) {
  size_t count = (size_t)a * b * c * d;
  const char* message = "showPatchesDev: CUDA Memcpy Fail !";
  showPatchesElem(download(A, count, message).data(), download(B, count, message).data(), a, b, c, d);
}

void showMask4MaxPoolingDev(const float* A, int a, int b, int c) {
  showMask4MaxPoolingElem(download(A, (size_t)a * b * c, "showMask4MaxPoolingDev: CUDA Memcpy Fail !").data(), a, b, c);
}

void showMaxPoolingDev(const float* A, int a, int b, int c, int d, int e) {
  showMaxPoolingElem(download(A, (size_t)a * b * c * d * e, "showMaxPoolingDev: CUDA Memcpy Fail !").data(), a, b, c, d,
                     e);
}

void showConvOutputDev(const float* A, int a, int b, int c) {
  showConvOutputElem(downloadUnchecked(A, (size_t)a * b * c).data(), a, b, c);
}

void show2DDataSeqDev(const float* A, int a, int b, int c, int d) {
  show2DDataSeqElem(downloadUnchecked(A, (size_t)a * b * c * d).data(), a, b, c, d);
}

// Normal draws are made on the host and copied up.
void normRandDev(int gpu, float* p, int m, int n) {
  std::vector<float> host((size_t)m * n);
  normRandElem(host.data(), m, n);
  memCopyFloatDev(gpu, 0, host.data(), p, host.size());
}

// GPU back end, launch side: the launchers of the kernels, the reductions that return a host value,
// the GPU random state and the composite operations built from several launches.
#include <cuda_runtime.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PomkDNNFuncDev.h"
#include "PomkDNNFuncDevKernels.cuh"

namespace {

// GPU random state: four words per element, on the device selected when it was allocated.
unsigned* dev_z1 = nullptr;
unsigned* dev_z2 = nullptr;
unsigned* dev_z3 = nullptr;
unsigned* dev_z4 = nullptr;
int randStateSize = 0;

const dim3 kElemBlock(32, 32);

dim3 elemGrid(int m, int n) { return dim3(nBlockDev(n, 32), nBlockDev(m, 32)); }

int columnThreads(int len) { return len < kColumnThreads ? len : kColumnThreads; }

// Empty matrices launch nothing: the runtime would refuse a grid or block without threads.
template <typename... Params, typename... Args>
void launchBlocks(void (*kernel)(Params...), int blocks, int threads, const char* message, Args... args) {
  if (blocks <= 0 || threads <= 0) return;
  kernel<<<blocks, threads>>>(args...);
  CHECK_DEV(message);
}

template <typename... Params, typename... Args>
void launchElem(void (*kernel)(Params...), int m, int n, const char* message, Args... args) {
  if (m <= 0 || n <= 0) return;
  kernel<<<elemGrid(m, n), kElemBlock>>>(args...);
  CHECK_DEV(message);
}

// Sampling needs one generator per element; a smaller state would be read past its end.
void requireRandState(int m, int n, const char* launcher) {
  if (dev_z1 && (long long)m * n <= randStateSize) return;
  fprintf(stderr, "%s: GPU random state of %d entries is smaller than %lld\n", launcher, randStateSize,
          (long long)m * n);
  exit(-1);
}

// One device value reduced by a single-block kernel, brought to the host; messages start with name.
template <typename T, typename Launch>
T reduceToHost(const char* name, Launch launch) {
  std::string op(name);
  T* result = nullptr;
  cudaMalloc((void**)&result, sizeof(T));
  CHECK_DEV((op + ": CUDA Malloc Fail !").c_str());
  launch(result);
  CHECK_DEV((op + ": CUDA kernel Fail !").c_str());
  T host = 0;
  cudaMemcpy(&host, result, sizeof(T), cudaMemcpyDeviceToHost);
  CHECK_DEV((op + ": CUDA Memcpy Fail !").c_str());
  cudaFree(result);
  CHECK_DEV((op + ": CUDA Free Fail !").c_str());
  return host;
}

}  // namespace

// ---- GPU random state ----

void initRandDev(int gpu, int n) {
  cudaSetDevice(gpu);
  CHECK_DEV("initRandDev: CUDA Set Device Fail !");
  unsigned** state[4] = {&dev_z1, &dev_z2, &dev_z3, &dev_z4};
  for (unsigned** z : state)
    if (!*z) {
      cudaMalloc((void**)z, (size_t)n * sizeof(unsigned));
      CHECK_DEV("initRandDev: CUDA Malloc Fail !");
      randStateSize = n;
    }
  // Reseeding keeps the arrays of the first allocation, so never more entries than they hold.
  int fill = n < randStateSize ? n : randStateSize;
  std::vector<unsigned> host(fill);
  for (unsigned** z : state) {
    for (unsigned& v : host) v = (unsigned)rand();
    cudaMemcpy(*z, host.data(), host.size() * sizeof(unsigned), cudaMemcpyHostToDevice);
    CHECK_DEV("initRandDev: CUDA Memcpy Fail !");
  }
}

void closeRandDev(int gpu) {
  cudaSetDevice(gpu);
  CHECK_DEV("closeRandDev: CUDA Set Device Fail !");
  for (unsigned** z : {&dev_z1, &dev_z2, &dev_z3, &dev_z4}) {
    if (*z) {
      cudaFree(*z);
      CHECK_DEV("closeRandDev: CUDA Free Fail !");
    }
    *z = nullptr;
  }
  randStateSize = 0;
}

void bernoulliSamplingDev(const float* prob, float* sample, int m, int n) {
  requireRandState(m, n, "bernoulliSamplingDev");
  launchElem(bernoulliSampling, m, n, "bernoulliSamplingDev: CUDA Kernel Fail !", prob, sample, m, n, dev_z1, dev_z2,
             dev_z3, dev_z4);
}

void bernoulliSamplingDevExt(const float* prob, float* sample, int m, int n, float low, float high) {
  requireRandState(m, n, "bernoulliSamplingDevExt");
  launchElem(bernoulliSamplingExt, m, n, "bernoulliSamplingDevExt: CUDA Kernel Fail !", prob, sample, m, n, low, high,
             dev_z1, dev_z2, dev_z3, dev_z4);
}

void genUniRandDev(float* A, int m, int n) {
  requireRandState(m, n, "genUniRandDev");
  launchElem(uniRandDev, m, n, "genUniRandDev: CUDA Kernel Fail !", A, m, n, dev_z1, dev_z2, dev_z3, dev_z4);
}

// ---- Reductions returning a host value ----

float getMinMatDev(const float* A, int m, int n) {
  return reduceToHost<float>(__func__, [=](float* r) { getVecMinReduce<<<1, kGlobalThreads>>>(A, m * n, r); });
}

double getMinDMatDev(const double* A, int m, int n) {
  return reduceToHost<double>(__func__, [=](double* r) { getDVecMinReduce<<<1, kGlobalThreads>>>(A, m * n, r); });
}

float getMaxMatDev(const float* A, int m, int n) {
  return reduceToHost<float>(__func__, [=](float* r) { getVecMaxReduce<<<1, kGlobalThreads>>>(A, m * n, r); });
}

double getMaxDMatDev(const double* A, int m, int n) {
  return reduceToHost<double>(__func__, [=](double* r) { getDVecMaxReduce<<<1, kGlobalThreads>>>(A, m * n, r); });
}

// The diagonal is every (m + 1)-th element from A(0, 0).
float getTraceMatDev(const float* A, int m, int n) {
  int dim = m < n ? m : n;
  return reduceToHost<float>(__func__, [=](float* r) { getVecSumReduce<<<1, kGlobalThreads>>>(A, dim, m + 1, r); });
}

double getTraceDMatDev(const double* A, int m, int n) {
  int dim = m < n ? m : n;
  return reduceToHost<double>(__func__, [=](double* r) { getDVecSumReduce<<<1, kGlobalThreads>>>(A, dim, m + 1, r); });
}

// ---- Training error, back-propagation and element-wise launchers ----

void getEBPTrainErrorAndDerivDev(const float* output, const float* target, const float* reg, float alpha,
                                 float* derivOut, float* nodeErr, int m, int n, int errKind, int enGenTarget) {
  launchElem(getTrainErrorAndDerivDev, m, n, "getTrainErrorAndderivDev: CUDA Kernel Fail !", output, target, reg, alpha,
             derivOut, nodeErr, m, n, errKind, enGenTarget);
}

void getEBPTrainErrorAndDerivBasedOnCrossEntropyDev(const float* output, const float* target, const float* reg,
                                                    float alpha, float* derivOut, float* nodeErr, double* derivAct,
                                                    int m, int n, int outActKind, int enGenTarget) {
  launchElem(getTrainErrorAndDerivBasedOnCrossEntropyDev, m, n,
             "getTrainErrorAndDerivBasedOnCrossEntropyDev: CUDA Kernel Fail !", output, target, reg, alpha, derivOut,
             nodeErr, derivAct, m, n, outActKind, enGenTarget);
}

void getEBPTrainErrorAndDerivBasedOnMeanSquareErrorDev(const float* output, const float* target, const float* reg,
                                                       float alpha, float* derivOut, float* nodeErr, double* derivAct,
                                                       int m, int n, int outActKind, int enGenTarget) {
  launchElem(getTrainErrorAndDerivBasedOnMeanSquareErrorDev, m, n,
             "getTrainErrorAndDerivBasedOnMeanSquareErrorDev: CUDA Kernel Fail !", output, target, reg, alpha, derivOut,
             nodeErr, derivAct, m, n, outActKind, enGenTarget);
}

void getMeanVarNormFeatDev(float* A, int m, int n, const float* mean, const float* divisor) {
  launchElem(getMVNormDev, m, n, "getMVNormDev: CUDA kernel Fail !", A, mean, divisor, m, n);
}

void copyMatupper2lowerDev(float* A, int n) {
  launchElem(copyMatupp2low, n, n, "copyMatupper2lowerDev: CUDA kernel Fail !", A, n);
}

void getReLUDev(float* A, int m, int n) { launchElem(reluDev, m, n, "getReLUDev: CUDA kernel Fail !", A, m, n); }

void getSigmoidDev(float* A, int m, int n) {
  launchElem(sigmoidDev, m, n, "getSigmoidDev: CUDA kernel Fail !", A, m, n);
}

void getTanhDev(float* A, int m, int n) { launchElem(tanhDev, m, n, "getTanhDev: CUDA kernel Fail !", A, m, n); }

void getTanh2Dev(float* A, int m, int n) { launchElem(tanh2Dev, m, n, "getTanh2Dev: CUDA kernel Fail !", A, m, n); }

// The floor keeps the logarithm of every probability finite; the column is not renormalised after it.
void getSoftmaxDev(float* A, int m, int n) {
  launchBlocks(getSoftmaxReduce, n, columnThreads(m), "getSoftmaxReduce: CUDA kernel Fail !", A, m, n);
  applyFloorDev(A, m, n, 1e-20f);
}

// When inDim is not a multiple of outDim the last group also takes the remainder rows.
void getMaxOutDev(const float* A, float* B, int inDim, int outDim, int nBatch) {
  if (nBatch <= 0) return;
  int g = inDim / outDim, h = inDim % outDim;
  if (h == 0) {
    getMaxOutFastReduce<<<outDim * nBatch, columnThreads(g)>>>(A, B, inDim, outDim, nBatch, g, g);
    CHECK_DEV("getMaxOutFastReduce: CUDA kernel Fail !");
  } else {
    for (int k = 0; k < outDim - 1; k++)
      getMaxOutReduce<<<nBatch, columnThreads(g)>>>(A, B, inDim, outDim, nBatch, k, g, g);
    getMaxOutReduce<<<nBatch, columnThreads(g + h)>>>(A, B, inDim, outDim, nBatch, outDim - 1, g, g + h);
    CHECK_DEV("getMaxOutReduce: CUDA kernel Fail !");
  }
  CHECK_DEV("getMaxOutDev: CUDA kernel Fail !");
  applyFloorDev(B, outDim, nBatch, -1e20f);
}

void getArgMaxOutDev(const float* A, float* B, float* mask, int inDim, int outDim, int nBatch) {
  if (nBatch <= 0) return;
  getMaxOutDev(A, B, inDim, outDim, nBatch);
  setZeroFloatDev(mask, inDim, nBatch);
  int g = inDim / outDim, h = inDim % outDim;
  if (h == 0) {
    getMaskMaxFastDev<<<outDim * nBatch, columnThreads(g)>>>(A, B, mask, inDim, outDim, nBatch, g, g);
  } else {
    for (int k = 0; k < outDim - 1; k++)
      getMaskMaxDev<<<nBatch, columnThreads(g)>>>(A, B, mask, inDim, outDim, nBatch, k, g, g);
    getMaskMaxDev<<<nBatch, columnThreads(g + h)>>>(A, B, mask, inDim, outDim, nBatch, outDim - 1, g, g + h);
  }
  CHECK_DEV("getArgMaxOutDev: CUDA kernel Fail !");
}

void getErrBackMaxOutDev(const float* derivOut, const float* mask, float* errB, int inDim, int outDim, int nBatch) {
  if (nBatch <= 0) return;
  setZeroFloatDev(errB, inDim, nBatch);
  int g = inDim / outDim;
  if (inDim % outDim == 0)
    errBackMaxOutFastDev<<<outDim * nBatch, columnThreads(g)>>>(derivOut, mask, errB, inDim, outDim, nBatch, g);
  else
    errBackMaxOutDev<<<elemGrid(outDim, nBatch), kElemBlock>>>(derivOut, mask, errB, inDim, outDim, nBatch, g);
  CHECK_DEV("getErrBackMaxOutDev: CUDA kernel Fail !");
}

void getErrBackDropOutDev(const float* derivOut, const float* mask, float* errB, int dim, int nBatch) {
  launchElem(errBackDropOutDev, dim, nBatch, "getErrBackDropOutDev: CUDA kernel Fail !", derivOut, mask, errB, dim,
             nBatch);
}

void getSqrtVec2Dev(float* a, float* b, int n) {
  launchBlocks(getSqrtVec2, n, 1, "getSqrtVec2Dev: CUDA kernel Fail !", a, b, n);
}

void getRescaleCorrVecDev(float* s, int n) {
  launchBlocks(getRescaleCorrVec, n, 1, "getRecaleCorrVecDev: CUDA kernel Fail !", s, n);
}

void getCorrMatDev(const float* A, const float* B, int m, int n, float* sums) {
  launchBlocks(getCorrMatReduce, n, columnThreads(m), "getCorrMatReduce: CUDA kernel Fail !", A, B, m, n, sums);
}

void getCorrMatSubDev(const float* A, const float* B, int m, int n, float* sums) {
  const int chunk = 256;
  int c = 0;
  for (; (c + 1) * chunk <= n; c++) {
    size_t at = (size_t)c * chunk;
    getCorrMatDev(A + at * m, B + at * m, m, chunk, sums + at);
  }
  if (n % chunk > 0) {
    size_t at = (size_t)c * chunk;
    getCorrMatDev(A + at * m, B + at * m, m, n % chunk, sums + at);
  }
}

void convOneHotDataDev(const float* labels, float* oneHot, int nInNode, int nBatch) {
  launchBlocks(convIdx2OneHotDataDev, nBatch, 1, "convOneHotDataDev: CUDA kernel Fail !", labels, oneHot, nInNode,
               nBatch);
}

void getDNNLogLikelihoodDev(float* outPr, const float* logPrior, int nOut, int nBatch) {
  launchElem(getLogLikelihoodDev, nOut, nBatch, "getDNNLikelihoodDev: CUDA kernel Fail !", outPr, logPrior, nOut,
             nBatch);
}

void repeatColsDev(const float* v, float* B, int m, int n) {
  launchElem(repColsDev, m, n, "repeatColsDev: CUDA kernel Fail !", v, B, m, n);
}

void repeatRowsDev(const float* v, float* B, int m, int n) {
  launchElem(repRowsDev, m, n, "repeatRowsDev: CUDA kernel Fail !", v, B, m, n);
}

void applyFloorDev(float* A, int m, int n, float floor) {
  launchElem(applyFloor, m, n, "applyFloorDev: CUDA Kernel Fail !", A, m, n, floor);
}

void mulElementsWiseDev(const float* A, const float* B, float* Y, int m, int n) {
  launchElem(mulElementsDev, m, n, "mulElementsWiseDev: CUDA Kernel Fail !", A, B, Y, m, n);
}

void divElementsWiseDev(const float* A, const float* B, float* Y, int m, int n) {
  launchElem(divElementsDev, m, n, "divElementsWiseDev: CUDA Kernel Fail !", A, B, Y, m, n);
}

void applyUnitStepDev(float* A, int m, int n) {
  launchElem(getUnitStepDev, m, n, "applyUnitStepDev: CUDA Kernel Fail !", A, m, n);
}

void applyReciprocalDev(float* A, int m, int n) {
  launchElem(getReciprocalDev, m, n, "applyReciprocalDev: CUDA Kernel Fail !", A, m, n);
}

void applyDReciprocalDev(double* A, int m, int n) {
  launchElem(getDReciprocalDev, m, n, "applyDReciprocalDev: CUDA Kernel Fail !", A, m, n);
}

void applyAddScalarDev(float alpha, float* A, int m, int n) {
  launchElem(addScalarDev, m, n, "addScalarDev: CUDA kernel Fail !", alpha, A, m, n);
}

void averageTiedWeights4AEDev(float* A, float* B, int m, int n) {
  launchElem(averageTiedWgt4AEDev, m, n, "averageTiedWeights4AEDev: CUDA kernel Fail !", A, B, m, n);
}

void getBackwardErrExtDev(float* errBackward, const float* derivHid, const float* actIn, int m, int n, int actKind,
                          double* derivAct) {
  launchElem(getBackwardErr, m, n, "getBackwardErrExtDev: CUDA Kernel Fail !", errBackward, derivHid, actIn, m, n,
             actKind, derivAct);
}

void getBackwardErrDev(float* err, const float* actIn, int m, int n, int actKind, double* derivAct) {
  getBackwardErrExtDev(err, err, actIn, m, n, actKind, derivAct);
}

void setValueFloatDev(float* A, int m, int n, float v) {
  launchElem(setValueFltDev, m, n, "setValueFloatDev: CUDA Kernel Fail !", A, m, n, v);
}

void setValueDoubleDev(double* A, int m, int n, double v) {
  launchElem(setValueDblDev, m, n, "setValueDoubleDev: CUDA Kernel Fail !", A, m, n, v);
}

// A block reaching past the matrix is refused before anything is launched.
static int subMatInRange(int m, int n, int r0, int c0, int rows, int cols) {
  if (r0 + rows > m) {
    fprintf(stderr, "out of row range (refNumRow:%d, idxFinalRow:%d)\n", m, r0 + rows);
    return 0;
  }
  if (c0 + cols > n) {
    fprintf(stderr, "out of col range (refNumCol:%d, idxFinalCol:%d)\n", n, c0 + cols);
    return 0;
  }
  return 1;
}

int getSubMatDev(const float* A, int m, int n, float* S, int r0, int c0, int rows, int cols) {
  if (!subMatInRange(m, n, r0, c0, rows, cols)) return -1;
  launchElem(getSubMatrixDev, rows, cols, "getSubMatDev: CUDA Kernel Fail !", A, m, n, S, r0, c0, rows, cols);
  return 0;
}

int setSubMatDev(float* A, int m, int n, const float* S, int r0, int c0, int rows, int cols) {
  if (!subMatInRange(m, n, r0, c0, rows, cols)) return -1;
  launchElem(setSubMatrixDev, rows, cols, "setSubMatDev: CUDA Kernel Fail !", A, m, n, S, r0, c0, rows, cols);
  return 0;
}

void setDiagMatDev(float* A, int n, float v) {
  launchElem(setMatDiag, n, n, "setDiagMatDev: CUDA Kernel Fail !", A, n, v);
}

void setDiagDMatDev(double* A, int n, double v) {
  launchElem(setDMatDiag, n, n, "setDiagDMatDev: CUDA Kernel Fail !", A, n, v);
}

void rescaleColsDev(const float* scale, float* A, int m, int n) {
  launchElem(rescaleCols, m, n, "rescaleColsDev: CUDA Kernel Fail !", scale, A, m, n);
}

void addBiasTerm2MatDev(const float* A, const float* bias, float* extA, int m, int n) {
  launchElem(setExtMat, m, n, "addBiasTerm2MatDev: CUDA Kernel Fail !", A, bias, extA, m, n);
}

void splitExtMat2RotnBiasDev(const float* extA, float* A, float* bias, int m, int n) {
  launchElem(splitExtMat, m, n, "splitExtMat2RotnBiasDev: CUDA Kernel Fail !", extA, A, bias, m, n);
}

// ---- Convolutional gathers and scatters ----

void makeInData2PatchesDev(const float* mask, const float* in, float* patched, int batSize, int inDimPatch) {
  launchElem(getInData2PatchesDev, inDimPatch, batSize, "makeInData2PatchesDev: CUDA kernel Fail !", mask, in, patched,
             batSize, inDimPatch);
}

void makeConvOut2MaxPoolDev(float* data4maxpool, const float* outConv, const float* mask, int a, int b,
                            int numFmapOut) {
  launchElem(getConvOut2MaxPoolDev, numFmapOut, a * b, "makeConvOut2MaxPoolDev: CUDA kernel Fail !", data4maxpool,
             outConv, mask, a * b, numFmapOut);
}

void makePatches2InDataDev(const float* mask, float* in, const float* patched, double* extraIn,
                           const double* extraPatch, int batSize, int inDimPatch) {
  launchBlocks(getPatches2InDataDev, batSize, columnThreads(inDimPatch), "makePatches2InDataDev: CUDA kernel Fail !",
               mask, in, patched, extraIn, extraPatch, batSize, inDimPatch);
}

void makeMaxPool2ConvOutDev(float* outConv, const float* data4maxpool, const float* mask, double* extraConvOut,
                            const double* extraOut, int a, int b, int numFmapOut) {
  launchElem(getMaxPool2ConvOutDev, numFmapOut, a * b, "convertMaxPool4ConvOutDev: CUDA kernel Fail !", outConv,
             data4maxpool, mask, extraConvOut, extraOut, a * b, numFmapOut);
}

void rescaleBPInfoFromCNNDev(float* in, const float* maskAvg, double* extraIn, int batSize, int dimIn) {
  launchElem(getRescaledBPInfoFromCNNDev, dimIn, batSize, "rescaleBPInfoFromCNNDev: CUDA Kernel Fail !", in, maskAvg,
             extraIn, batSize, dimIn);
}

void makePatchData2QueuePatchDataDev(const int* maskQueue, const float* patched, float* queue, const double* derivAct,
                                     double* queueDerivAct, int batSize, int inDimPatch) {
  launchElem(getPatchData2QueuePatchDataDev, inDimPatch, batSize, "makePatchData2QueuePatchDataDev: CUDA kernel Fail !",
             maskQueue, patched, queue, derivAct, queueDerivAct, batSize, inDimPatch);
}

// ---- Composite operations ----

// out = errIn * Y - Y * (Y'errIn per column); the column products are taken before out is written.
void getSoftmaxBackwardErrExtDev(int gpu, float* out, const float* errIn, const float* Y, int m, int n, double* S) {
  float* d = memAllocFloatDev(gpu, n);
  float* scaledY = memAllocFloatDev(gpu, (size_t)m * n);
  getCorrMatSubDev(Y, errIn, m, n, d);
  memCopyFloatDev(gpu, 2, Y, scaledY, (size_t)m * n);
  rescaleColsDev(d, scaledY, m, n);
  mulElementsWiseDev(errIn, Y, out, m, n);
  esGPU_axpy(gpu, m * n, -1.0f, scaledY, 1, out, 1);
  if (S) setValueDoubleDev(S, m, n, 1.0);
  memFreeFloatDev(gpu, scaledY);
  memFreeFloatDev(gpu, d);
}

void rescalePreConditionDev(int m, int n, const float* A, float* B) {
  float* s = nullptr;
  cudaMalloc((void**)&s, (size_t)n * sizeof(float));
  CHECK_DEV("rescalePreConditionDev: CUDA Malloc Fail !");
  getCorrMatDev(A, B, m, n, s);
  getRescaleCorrVecDev(s, n);
  rescaleColsDev(s, B, m, n);
  cudaFree(s);
  CHECK_DEV("rescalePreConditionDev: CUDA Free Fail !");
}

void addRowSums2HostDev(int gpu, const double* A, int m, int n, const double* ones, double* hostSums) {
  double* d = nullptr;
  cudaMalloc((void**)&d, (size_t)m * sizeof(double));
  CHECK_DEV("addRowSums2HostDev: CUDA Malloc Fail !");
  esGPU_dgemv(gpu, 'N', m, n, 1.0, A, m, ones, 1, 0.0, d, 1);
  std::vector<double> sums(m);
  cudaMemcpy(sums.data(), d, (size_t)m * sizeof(double), cudaMemcpyDeviceToHost);
  CHECK_DEV("addRowSums2HostDev: CUDA Memcpy Fail !");
  cudaFree(d);
  CHECK_DEV("addRowSums2HostDev: CUDA Free Fail !");
  for (int i = 0; i < m; i++) hostSums[i] += sums[i];
}

float getScalingFactor4LRateDev(int gpu, int n, const float* A, int mA, const float* B, int mB, float scale,
                                float limit) {
  float *a = nullptr, *b = nullptr;
  cudaMalloc((void**)&a, (size_t)n * sizeof(float));
  CHECK_DEV("getScalingFactor4LRateDev: CUDA Malloc Fail !");
  cudaMalloc((void**)&b, (size_t)n * sizeof(float));
  CHECK_DEV("getScalingFactor4LRateDev: CUDA Malloc Fail !");
  getCorrMatDev(A, A, mA, n, a);
  getCorrMatDev(B, B, mB, n, b);
  getSqrtVec2Dev(a, b, n);
  float v = scale * esGPU_dot(gpu, n, a, 1, b, 1);
  cudaFree(a);
  CHECK_DEV("getScalingFactor4LRateDev: CUDA Free Fail !");
  cudaFree(b);
  CHECK_DEV("getScalingFactor4LRateDev: CUDA Free Fail !");
  return v <= limit ? 1.0f : limit / v;
}

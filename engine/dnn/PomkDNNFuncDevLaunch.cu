// GPU back end, launch side: the launchers of the kernels, the reductions that return a host value,
// the GPU random state and the composite operations built from several launches.
#include <cuda_runtime.h>

#include <cstdlib>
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

// Sampling needs one generator per element; a smaller state would be read past its end.
void requireRandState(int m, int n, const char* launcher) {
  if (dev_z1 && (long long)m * n <= randStateSize) return;
  fprintf(stderr, "%s: GPU random state of %d entries is smaller than %lld\n", launcher, randStateSize,
          (long long)m * n);
  exit(-1);
}

template <typename T, typename Kernel>
T reduceToHost(Kernel kernel, const T* A, int dim, const char* mallocMessage, const char* kernelMessage,
               const char* copyMessage, const char* freeMessage) {
  T* result = nullptr;
  cudaMalloc((void**)&result, sizeof(T));
  CHECK_DEV(mallocMessage);
  kernel(A, dim, result);
  CHECK_DEV(kernelMessage);
  T host = 0;
  cudaMemcpy(&host, result, sizeof(T), cudaMemcpyDeviceToHost);
  CHECK_DEV(copyMessage);
  cudaFree(result);
  CHECK_DEV(freeMessage);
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
  bernoulliSampling<<<elemGrid(m, n), kElemBlock>>>(prob, sample, m, n, dev_z1, dev_z2, dev_z3, dev_z4);
  CHECK_DEV("bernoulliSamplingDev: CUDA Kernel Fail !");
}

void bernoulliSamplingDevExt(const float* prob, float* sample, int m, int n, float low, float high) {
  requireRandState(m, n, "bernoulliSamplingDevExt");
  bernoulliSamplingExt<<<elemGrid(m, n), kElemBlock>>>(prob, sample, m, n, low, high, dev_z1, dev_z2, dev_z3, dev_z4);
  CHECK_DEV("bernoulliSamplingDevExt: CUDA Kernel Fail !");
}

void genUniRandDev(float* A, int m, int n) {
  requireRandState(m, n, "genUniRandDev");
  uniRandDev<<<elemGrid(m, n), kElemBlock>>>(A, m, n, dev_z1, dev_z2, dev_z3, dev_z4);
  CHECK_DEV("genUniRandDev: CUDA Kernel Fail !");
}

// ---- Reductions returning a host value ----

float getMinMatDev(const float* A, int m, int n) {
  return reduceToHost<float>(
      [](const float* a, int dim, float* r) { getVecMinReduce<<<1, kGlobalThreads>>>(a, dim, r); }, A, m * n,
      "getMinMatDev: CUDA Malloc Fail !", "getMinMatDev: CUDA kernel Fail !", "getMinMatDev: CUDA Memcpy Fail !",
      "getMinMatDev: CUDA Free Fail !");
}

double getMinDMatDev(const double* A, int m, int n) {
  return reduceToHost<double>(
      [](const double* a, int dim, double* r) { getDVecMinReduce<<<1, kGlobalThreads>>>(a, dim, r); }, A, m * n,
      "getMinDMatDev: CUDA Malloc Fail !", "getMinDMatDev: CUDA kernel Fail !", "getMinDMatDev: CUDA Memcpy Fail !",
      "getMinDMatDev: CUDA Free Fail !");
}

float getMaxMatDev(const float* A, int m, int n) {
  return reduceToHost<float>(
      [](const float* a, int dim, float* r) { getVecMaxReduce<<<1, kGlobalThreads>>>(a, dim, r); }, A, m * n,
      "getMaxMatDev: CUDA Malloc Fail !", "getMaxMatDev: CUDA kernel Fail !", "getMaxMatDev: CUDA Memcpy Fail !",
      "getMaxMatDev: CUDA Free Fail !");
}

double getMaxDMatDev(const double* A, int m, int n) {
  return reduceToHost<double>(
      [](const double* a, int dim, double* r) { getDVecMaxReduce<<<1, kGlobalThreads>>>(a, dim, r); }, A, m * n,
      "getMaxDMatDev: CUDA Malloc Fail !", "getMaxDMatDev: CUDA kernel Fail !", "getMaxDMatDev: CUDA Memcpy Fail !",
      "getMaxDMatDev: CUDA Free Fail !");
}

// The diagonal is every (m + 1)-th element from A(0, 0).
float getTraceMatDev(const float* A, int m, int n) {
  int inc = m + 1;
  return reduceToHost<float>(
      [inc](const float* a, int dim, float* r) { getVecSumReduce<<<1, kGlobalThreads>>>(a, dim, inc, r); }, A,
      m < n ? m : n, "getTraceMatDev: CUDA Malloc Fail !", "getTraceMatDev: CUDA kernel Fail !",
      "getTraceMatDev: CUDA Memcpy Fail !", "getTraceMatDev: CUDA Free Fail !");
}

double getTraceDMatDev(const double* A, int m, int n) {
  int inc = m + 1;
  return reduceToHost<double>(
      [inc](const double* a, int dim, double* r) { getDVecSumReduce<<<1, kGlobalThreads>>>(a, dim, inc, r); }, A,
      m < n ? m : n, "getTraceDMatDev: CUDA Malloc Fail !", "getTraceDMatDev: CUDA kernel Fail !",
      "getTraceDMatDev: CUDA Memcpy Fail !", "getTraceDMatDev: CUDA Free Fail !");
}

// ---- Training error, back-propagation and element-wise launchers ----

void getEBPTrainErrorAndDerivDev(const float* output, const float* target, const float* reg, float alpha,
                                 float* derivOut, float* nodeErr, int m, int n, int errKind, int enGenTarget) {
  getTrainErrorAndDerivDev<<<elemGrid(m, n), kElemBlock>>>(output, target, reg, alpha, derivOut, nodeErr, m, n, errKind,
                                                           enGenTarget);
  CHECK_DEV("getTrainErrorAndderivDev: CUDA Kernel Fail !");
}

void getEBPTrainErrorAndDerivBasedOnCrossEntropyDev(const float* output, const float* target, const float* reg,
                                                    float alpha, float* derivOut, float* nodeErr, double* derivAct,
                                                    int m, int n, int outActKind, int enGenTarget) {
  getTrainErrorAndDerivBasedOnCrossEntropyDev<<<elemGrid(m, n), kElemBlock>>>(
      output, target, reg, alpha, derivOut, nodeErr, derivAct, m, n, outActKind, enGenTarget);
  CHECK_DEV("getTrainErrorAndDerivBasedOnCrossEntropyDev: CUDA Kernel Fail !");
}

void getEBPTrainErrorAndDerivBasedOnMeanSquareErrorDev(const float* output, const float* target, const float* reg,
                                                       float alpha, float* derivOut, float* nodeErr, double* derivAct,
                                                       int m, int n, int outActKind, int enGenTarget) {
  getTrainErrorAndDerivBasedOnMeanSquareErrorDev<<<elemGrid(m, n), kElemBlock>>>(
      output, target, reg, alpha, derivOut, nodeErr, derivAct, m, n, outActKind, enGenTarget);
  CHECK_DEV("getTrainErrorAndDerivBasedOnMeanSquareErrorDev: CUDA Kernel Fail !");
}

void getMeanVarNormFeatDev(float* A, int m, int n, const float* mean, const float* divisor) {
  getMVNormDev<<<elemGrid(m, n), kElemBlock>>>(A, mean, divisor, m, n);
  CHECK_DEV("getMVNormDev: CUDA kernel Fail !");
}

void copyMatupper2lowerDev(float* A, int n) {
  copyMatupp2low<<<elemGrid(n, n), kElemBlock>>>(A, n);
  CHECK_DEV("copyMatupper2lowerDev: CUDA kernel Fail !");
}

void getReLUDev(float* A, int m, int n) {
  reluDev<<<elemGrid(m, n), kElemBlock>>>(A, m, n);
  CHECK_DEV("getReLUDev: CUDA kernel Fail !");
}

void getSigmoidDev(float* A, int m, int n) {
  sigmoidDev<<<elemGrid(m, n), kElemBlock>>>(A, m, n);
  CHECK_DEV("getSigmoidDev: CUDA kernel Fail !");
}

void getTanhDev(float* A, int m, int n) {
  tanhDev<<<elemGrid(m, n), kElemBlock>>>(A, m, n);
  CHECK_DEV("getTanhDev: CUDA kernel Fail !");
}

void getTanh2Dev(float* A, int m, int n) {
  tanh2Dev<<<elemGrid(m, n), kElemBlock>>>(A, m, n);
  CHECK_DEV("getTanh2Dev: CUDA kernel Fail !");
}

// The floor keeps the logarithm of every probability finite; the column is not renormalised after it.
void getSoftmaxDev(float* A, int m, int n) {
  getSoftmaxReduce<<<n, columnThreads(m)>>>(A, m, n);
  CHECK_DEV("getSoftmaxReduce: CUDA kernel Fail !");
  applyFloorDev(A, m, n, 1e-20f);
}

// When inDim is not a multiple of outDim the last group also takes the remainder rows.
void getMaxOutDev(const float* A, float* B, int inDim, int outDim, int nBatch) {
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
  setZeroFloatDev(errB, inDim, nBatch);
  int g = inDim / outDim;
  if (inDim % outDim == 0)
    errBackMaxOutFastDev<<<outDim * nBatch, columnThreads(g)>>>(derivOut, mask, errB, inDim, outDim, nBatch, g);
  else
    errBackMaxOutDev<<<elemGrid(outDim, nBatch), kElemBlock>>>(derivOut, mask, errB, inDim, outDim, nBatch, g);
  CHECK_DEV("getErrBackMaxOutDev: CUDA kernel Fail !");
}

void getErrBackDropOutDev(const float* derivOut, const float* mask, float* errB, int dim, int nBatch) {
  errBackDropOutDev<<<elemGrid(dim, nBatch), kElemBlock>>>(derivOut, mask, errB, dim, nBatch);
  CHECK_DEV("getErrBackDropOutDev: CUDA kernel Fail !");
}

void getSqrtVec2Dev(float* a, float* b, int n) {
  getSqrtVec2<<<n, 1>>>(a, b, n);
  CHECK_DEV("getSqrtVec2Dev: CUDA kernel Fail !");
}

void getRescaleCorrVecDev(float* s, int n) {
  getRescaleCorrVec<<<n, 1>>>(s, n);
  CHECK_DEV("getRecaleCorrVecDev: CUDA kernel Fail !");
}

void getCorrMatDev(const float* A, const float* B, int m, int n, float* sums) {
  getCorrMatReduce<<<n, columnThreads(m)>>>(A, B, m, n, sums);
  CHECK_DEV("getCorrMatReduce: CUDA kernel Fail !");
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
  convIdx2OneHotDataDev<<<nBatch, 1>>>(labels, oneHot, nInNode, nBatch);
  CHECK_DEV("convOneHotDataDev: CUDA kernel Fail !");
}

void getDNNLogLikelihoodDev(float* outPr, const float* logPrior, int nOut, int nBatch) {
  getLogLikelihoodDev<<<elemGrid(nOut, nBatch), kElemBlock>>>(outPr, logPrior, nOut, nBatch);
  CHECK_DEV("getDNNLikelihoodDev: CUDA kernel Fail !");
}

void repeatColsDev(const float* v, float* B, int m, int n) {
  repColsDev<<<elemGrid(m, n), kElemBlock>>>(v, B, m, n);
  CHECK_DEV("repeatColsDev: CUDA kernel Fail !");
}

void repeatRowsDev(const float* v, float* B, int m, int n) {
  repRowsDev<<<elemGrid(m, n), kElemBlock>>>(v, B, m, n);
  CHECK_DEV("repeatRowsDev: CUDA kernel Fail !");
}

void applyFloorDev(float* A, int m, int n, float floor) {
  applyFloor<<<elemGrid(m, n), kElemBlock>>>(A, m, n, floor);
  CHECK_DEV("applyFloorDev: CUDA Kernel Fail !");
}

void mulElementsWiseDev(const float* A, const float* B, float* Y, int m, int n) {
  mulElementsDev<<<elemGrid(m, n), kElemBlock>>>(A, B, Y, m, n);
  CHECK_DEV("mulElementsWiseDev: CUDA Kernel Fail !");
}

void divElementsWiseDev(const float* A, const float* B, float* Y, int m, int n) {
  divElementsDev<<<elemGrid(m, n), kElemBlock>>>(A, B, Y, m, n);
  CHECK_DEV("divElementsWiseDev: CUDA Kernel Fail !");
}

void applyUnitStepDev(float* A, int m, int n) {
  getUnitStepDev<<<elemGrid(m, n), kElemBlock>>>(A, m, n);
  CHECK_DEV("applyUnitStepDev: CUDA Kernel Fail !");
}

void applyReciprocalDev(float* A, int m, int n) {
  getReciprocalDev<<<elemGrid(m, n), kElemBlock>>>(A, m, n);
  CHECK_DEV("applyReciprocalDev: CUDA Kernel Fail !");
}

void applyDReciprocalDev(double* A, int m, int n) {
  getDReciprocalDev<<<elemGrid(m, n), kElemBlock>>>(A, m, n);
  CHECK_DEV("applyDReciprocalDev: CUDA Kernel Fail !");
}

void applyAddScalarDev(float alpha, float* A, int m, int n) {
  addScalarDev<<<elemGrid(m, n), kElemBlock>>>(alpha, A, m, n);
  CHECK_DEV("addScalarDev: CUDA kernel Fail !");
}

void averageTiedWeights4AEDev(float* A, float* B, int m, int n) {
  averageTiedWgt4AEDev<<<elemGrid(m, n), kElemBlock>>>(A, B, m, n);
  CHECK_DEV("averageTiedWeights4AEDev: CUDA kernel Fail !");
}

void getBackwardErrExtDev(float* errBackward, const float* derivHid, const float* actIn, int m, int n, int actKind,
                          double* derivAct) {
  getBackwardErr<<<elemGrid(m, n), kElemBlock>>>(errBackward, derivHid, actIn, m, n, actKind, derivAct);
  CHECK_DEV("getBackwardErrExtDev: CUDA Kernel Fail !");
}

void getBackwardErrDev(float* err, const float* actIn, int m, int n, int actKind, double* derivAct) {
  getBackwardErrExtDev(err, err, actIn, m, n, actKind, derivAct);
}

void setValueFloatDev(float* A, int m, int n, float v) {
  setValueFltDev<<<elemGrid(m, n), kElemBlock>>>(A, m, n, v);
  CHECK_DEV("setValueFloatDev: CUDA Kernel Fail !");
}

void setValueDoubleDev(double* A, int m, int n, double v) {
  setValueDblDev<<<elemGrid(m, n), kElemBlock>>>(A, m, n, v);
  CHECK_DEV("setValueDoubleDev: CUDA Kernel Fail !");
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
  getSubMatrixDev<<<elemGrid(rows, cols), kElemBlock>>>(A, m, n, S, r0, c0, rows, cols);
  CHECK_DEV("getSubMatDev: CUDA Kernel Fail !");
  return 0;
}

int setSubMatDev(float* A, int m, int n, const float* S, int r0, int c0, int rows, int cols) {
  if (!subMatInRange(m, n, r0, c0, rows, cols)) return -1;
  setSubMatrixDev<<<elemGrid(rows, cols), kElemBlock>>>(A, m, n, S, r0, c0, rows, cols);
  CHECK_DEV("setSubMatDev: CUDA Kernel Fail !");
  return 0;
}

void setDiagMatDev(float* A, int n, float v) {
  setMatDiag<<<elemGrid(n, n), kElemBlock>>>(A, n, v);
  CHECK_DEV("setDiagMatDev: CUDA Kernel Fail !");
}

void setDiagDMatDev(double* A, int n, double v) {
  setDMatDiag<<<elemGrid(n, n), kElemBlock>>>(A, n, v);
  CHECK_DEV("setDiagDMatDev: CUDA Kernel Fail !");
}

void rescaleColsDev(const float* scale, float* A, int m, int n) {
  rescaleCols<<<elemGrid(m, n), kElemBlock>>>(scale, A, m, n);
  CHECK_DEV("rescaleColsDev: CUDA Kernel Fail !");
}

void addBiasTerm2MatDev(const float* A, const float* bias, float* extA, int m, int n) {
  setExtMat<<<elemGrid(m, n), kElemBlock>>>(A, bias, extA, m, n);
  CHECK_DEV("addBiasTerm2MatDev: CUDA Kernel Fail !");
}

void splitExtMat2RotnBiasDev(const float* extA, float* A, float* bias, int m, int n) {
  splitExtMat<<<elemGrid(m, n), kElemBlock>>>(extA, A, bias, m, n);
  CHECK_DEV("splitExtMat2RotnBiasDev: CUDA Kernel Fail !");
}

// ---- Convolutional gathers and scatters ----

void makeInData2PatchesDev(const float* mask, const float* in, float* patched, int batSize, int inDimPatch) {
  getInData2PatchesDev<<<elemGrid(inDimPatch, batSize), kElemBlock>>>(mask, in, patched, batSize, inDimPatch);
  CHECK_DEV("makeInData2PatchesDev: CUDA kernel Fail !");
}

void makeConvOut2MaxPoolDev(float* data4maxpool, const float* outConv, const float* mask, int a, int b,
                            int numFmapOut) {
  getConvOut2MaxPoolDev<<<elemGrid(numFmapOut, a * b), kElemBlock>>>(data4maxpool, outConv, mask, a * b, numFmapOut);
  CHECK_DEV("makeConvOut2MaxPoolDev: CUDA kernel Fail !");
}

void makePatches2InDataDev(const float* mask, float* in, const float* patched, double* extraIn,
                           const double* extraPatch, int batSize, int inDimPatch) {
  getPatches2InDataDev<<<batSize, columnThreads(inDimPatch)>>>(mask, in, patched, extraIn, extraPatch, batSize,
                                                               inDimPatch);
  CHECK_DEV("makePatches2InDataDev: CUDA kernel Fail !");
}

void makeMaxPool2ConvOutDev(float* outConv, const float* data4maxpool, const float* mask, double* extraConvOut,
                            const double* extraOut, int a, int b, int numFmapOut) {
  getMaxPool2ConvOutDev<<<elemGrid(numFmapOut, a * b), kElemBlock>>>(outConv, data4maxpool, mask, extraConvOut,
                                                                     extraOut, a * b, numFmapOut);
  CHECK_DEV("convertMaxPool4ConvOutDev: CUDA kernel Fail !");
}

void rescaleBPInfoFromCNNDev(float* in, const float* maskAvg, double* extraIn, int batSize, int dimIn) {
  getRescaledBPInfoFromCNNDev<<<elemGrid(dimIn, batSize), kElemBlock>>>(in, maskAvg, extraIn, batSize, dimIn);
  CHECK_DEV("rescaleBPInfoFromCNNDev: CUDA Kernel Fail !");
}

void makePatchData2QueuePatchDataDev(const int* maskQueue, const float* patched, float* queue, const double* derivAct,
                                     double* queueDerivAct, int batSize, int inDimPatch) {
  getPatchData2QueuePatchDataDev<<<elemGrid(inDimPatch, batSize), kElemBlock>>>(maskQueue, patched, queue, derivAct,
                                                                                queueDerivAct, batSize, inDimPatch);
  CHECK_DEV("makePatchData2QueuePatchDataDev: CUDA kernel Fail !");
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

// Kernels of the GPU back end: element-wise work, column and global reductions, training errors,
// layout copies, sampling and the convolutional gathers and scatters. Included by the launchers only.
#pragma once

#include "PomkDNNFuncDevMath.h"

using namespace devmath;

// Element kernels: x runs over the columns, y over the rows; k is the column-major index.
__device__ inline bool elemIndex(int m, int n, int* i, int* j, int* k) {
  *j = blockIdx.x * blockDim.x + threadIdx.x;
  *i = blockIdx.y * blockDim.y + threadIdx.y;
  *k = *j * m + *i;
  return *i < m && *j < n;
}

__device__ inline int pointIndex() { return blockIdx.x * blockDim.x + threadIdx.x; }

#define ELEMENT_KERNEL_BODY(m, n) \
  int i, j, k;                    \
  if (!elemIndex(m, n, &i, &j, &k)) return

// ---- Element-wise kernels and activations ----

__global__ void reluDev(float* A, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  if (A[k] < 0) A[k] = 0.0f;
}

__global__ void sigmoidDev(float* A, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  A[k] = sigmoidOf(A[k]);
}

__global__ void tanhDev(float* A, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  A[k] = tanhOf(A[k]);
}

__global__ void tanh2Dev(float* A, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  A[k] = tanh2Of(A[k]);
}

__global__ void expDev(float* A, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  A[k] = expf(A[k]);
}

__global__ void getReciprocalDev(float* A, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  A[k] = (float)(1.0 / (double)A[k]);
}

__global__ void getDReciprocalDev(double* A, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  A[k] = 1.0 / A[k];
}

__global__ void applyFloor(float* A, int m, int n, float val) {
  ELEMENT_KERNEL_BODY(m, n);
  if (A[k] < val) A[k] = val;
}

__global__ void setValueFltDev(float* A, int m, int n, float val) {
  ELEMENT_KERNEL_BODY(m, n);
  A[k] = val;
}

__global__ void setValueDblDev(double* A, int m, int n, double val) {
  ELEMENT_KERNEL_BODY(m, n);
  A[k] = val;
}

__global__ void mulElementsDev(const float* A, const float* B, float* C, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  C[k] = A[k] * B[k];
}

__global__ void divElementsDev(const float* A, const float* B, float* C, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  C[k] = A[k] / B[k];
}

__global__ void getUnitStepDev(float* A, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  A[k] = A[k] > 0 ? 1.0f : 0.0f;
}

__global__ void addScalarDev(float alpha, float* A, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  A[k] += alpha;
}

__global__ void getMVNormDev(float* A, const float* mean, const float* var, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  A[k] = (A[k] - mean[i]) / var[i];
}

__global__ void getLogLikelihoodDev(float* outPr, const float* logPriorPr, int nOutNode, int nBatch) {
  ELEMENT_KERNEL_BODY(nOutNode, nBatch);
  outPr[k] = logf(outPr[k]) - logPriorPr[i];
}

__global__ void errBackDropOutDev(const float* derivOut, const float* mask, float* errB, int dim, int nBatch) {
  ELEMENT_KERNEL_BODY(dim, nBatch);
  errB[k] = derivOut[k] * mask[k];
}

// ---- Column reductions: one block per column, T <= 10 threads ----

__global__ void getSoftmaxReduce(float* A, int m, int n) {
  __shared__ float buf[kColumnThreads];
  int t = threadIdx.x, T = blockDim.x;
  if (blockIdx.x >= n) return;
  float* col = A + (size_t)blockIdx.x * m;
  buf[t] = stridedMaxOf(col, m, t, T);
  __syncthreads();
  for (int s = T; s > 1; s = treeHalf(s)) {
    treeMaxStep(buf, t, s);
    __syncthreads();
  }
  float xmax = buf[0];
  __syncthreads();
  buf[t] = stridedExpSumOf(col, m, t, T, xmax);
  __syncthreads();
  for (int s = T; s > 1; s = treeHalf(s)) {
    treeSumStep(buf, t, s);
    __syncthreads();
  }
  float sum = buf[0];
  for (int r = t; r < m; r += T) col[r] /= sum;
}

__global__ void getCorrMatReduce(const float* A, const float* B, int m, int n, float* sum) {
  __shared__ float buf[kColumnThreads];
  int t = threadIdx.x, T = blockDim.x;
  if (blockIdx.x >= n) return;
  size_t base = (size_t)blockIdx.x * m;
  buf[t] = stridedDotOf(A + base, B + base, m, t, T);
  __syncthreads();
  for (int s = T; s > 1; s = treeHalf(s)) {
    treeSumStep(buf, t, s);
    __syncthreads();
  }
  if (t == 0) sum[blockIdx.x] = buf[0];
}

// ---- Maxout ----

// Block-wide maximum of one group of len values.
__device__ inline float groupMax(const float* group, int len) {
  __shared__ float buf[kColumnThreads];
  int t = threadIdx.x, T = blockDim.x;
  buf[t] = stridedMaxOf(group, len, t, T);
  __syncthreads();
  for (int s = T; s > 1; s = treeHalf(s)) {
    treeMaxStep(buf, t, s);
    __syncthreads();
  }
  return buf[0];
}

// Groups follow one another through the whole matrix when inDim is a multiple of outDim.
__global__ void getMaxOutFastReduce(const float* A, float* B, int inDim, int outDim, int nBatch, int groupOrgSize,
                                    int groupRealSize) {
  int b = blockIdx.x;
  if (b >= outDim * nBatch) return;
  float v = groupMax(A + (size_t)b * groupOrgSize, groupRealSize);
  if (threadIdx.x == 0) B[b] = v;
}

__global__ void getMaxOutReduce(const float* A, float* B, int inDim, int outDim, int nBatch, int idx, int groupOrgSize,
                                int groupRealSize) {
  int j = blockIdx.x;
  if (j >= nBatch) return;
  float v = groupMax(A + (size_t)inDim * j + (size_t)idx * groupOrgSize, groupRealSize);
  if (threadIdx.x == 0) B[(size_t)outDim * j + idx] = v;
}

__global__ void getArgMaxOutReduce(const float* A, float* B, float* mask, int inDim, int outDim, int nBatch, int idx,
                                   int groupOrgSize, int groupRealSize) {
  __shared__ float buf[kColumnThreads];
  __shared__ int pos[kColumnThreads];
  int j = blockIdx.x, t = threadIdx.x, T = blockDim.x;
  if (j >= nBatch) return;
  buf[t] = stridedArgMaxOf(A + (size_t)inDim * j + (size_t)idx * groupOrgSize, groupRealSize, t, T, &pos[t]);
  __syncthreads();
  for (int s = T; s > 1; s = treeHalf(s)) {
    treeArgMaxStep(buf, pos, t, s);
    __syncthreads();
  }
  if (t == 0) {
    B[(size_t)outDim * j + idx] = buf[0];
    mask[(size_t)outDim * j + idx] = (float)pos[0];
  }
}

__device__ inline void flagGroupMax(const float* group, float* maskGroup, int len, float v) {
  for (int r = threadIdx.x; r < len; r += blockDim.x)
    if (group[r] == v) maskGroup[r] = 1.0f;
}

__global__ void getMaskMaxFastDev(const float* A, const float* B, float* mask, int inDim, int outDim, int nBatch,
                                  int groupOrgSize, int groupRealSize) {
  int b = blockIdx.x;
  if (b >= outDim * nBatch) return;
  size_t first = (size_t)b * groupOrgSize;
  flagGroupMax(A + first, mask + first, groupRealSize, B[b]);
}

__global__ void getMaskMaxDev(const float* A, const float* B, float* mask, int inDim, int outDim, int nBatch, int idx,
                              int groupOrgSize, int groupRealSize) {
  int j = blockIdx.x;
  if (j >= nBatch) return;
  size_t first = (size_t)inDim * j + (size_t)idx * groupOrgSize;
  flagGroupMax(A + first, mask + first, groupRealSize, B[(size_t)outDim * j + idx]);
}

__global__ void errBackMaxOutFastDev(const float* derivOut, const float* mask, float* errB, int inDim, int outDim,
                                     int nBatch, int groupSize) {
  int b = blockIdx.x;
  if (b >= outDim * nBatch) return;
  size_t first = (size_t)b * groupSize;
  for (int r = threadIdx.x; r < groupSize; r += blockDim.x) errB[first + r] = mask[first + r] * derivOut[b];
}

__global__ void errBackMaxOutDev(const float* derivOut, const float* mask, float* errB, int inDim, int outDim,
                                 int nBatch, int groupSize) {
  ELEMENT_KERNEL_BODY(outDim, nBatch);
  size_t first = (size_t)inDim * j + (size_t)i * groupSize;
  int len = maxOutGroupSizeOf(i, inDim, outDim);
  for (int r = 0; r < len; r++) errB[first + r] = mask[first + r] * derivOut[k];
}

// ---- Global reductions: one block of 256 threads ----

template <typename T>
__device__ inline void globalMinMax(const T* A, int dim, T* result, bool wantMax) {
  __shared__ T buf[kGlobalThreads];
  int t = threadIdx.x, first, end;
  globalChunkOf(t, dim, &first, &end);
  T v = wantMax ? -INFINITY : INFINITY;
  for (int k = first; k < end; k++)
    if (wantMax ? A[k] > v : A[k] < v) v = A[k];
  buf[t] = v;
  __syncthreads();
  for (int s = kGlobalThreads; s > 1; s = treeHalf(s)) {
    if (wantMax)
      treeMaxStep(buf, t, s);
    else
      treeMinStep(buf, t, s);
    __syncthreads();
  }
  if (t == 0) *result = buf[0];
}

template <typename T>
__device__ inline void globalSum(const T* A, int dim, int inc, T* result) {
  __shared__ T buf[kGlobalThreads];
  int t = threadIdx.x, first, count;
  globalSumSpanOf(t, dim, &first, &count);
  T v = 0;
  for (int k = first; k < first + count; k++) v += A[(size_t)k * inc];
  buf[t] = v;
  __syncthreads();
  for (int s = kGlobalThreads; s > 1; s = treeHalf(s)) {
    treeSumStep(buf, t, s);
    __syncthreads();
  }
  if (t == 0) *result = buf[0];
}

__global__ void getVecMinReduce(const float* A, int dim, float* min) { globalMinMax(A, dim, min, false); }
__global__ void getDVecMinReduce(const double* A, int dim, double* min) { globalMinMax(A, dim, min, false); }
__global__ void getVecMaxReduce(const float* A, int dim, float* max) { globalMinMax(A, dim, max, true); }
__global__ void getDVecMaxReduce(const double* A, int dim, double* max) { globalMinMax(A, dim, max, true); }
__global__ void getVecSumReduce(const float* A, int dim, int inc, float* sum) { globalSum(A, dim, inc, sum); }
__global__ void getDVecSumReduce(const double* A, int dim, int inc, double* sum) { globalSum(A, dim, inc, sum); }

// ---- Training error and derivative ----

__global__ void getTrainErrorAndDerivDev(const float* output, const float* target, const float* reg, float alpha,
                                         float* derivOut, float* nodeErr, int m, int n, int errKind, int enGenTarget) {
  ELEMENT_KERNEL_BODY(m, n);
  trainErrorElement(output, target, reg, alpha, derivOut, nodeErr, m, i, j, errKind, enGenTarget);
}

__global__ void getTrainErrorAndDerivBasedOnCrossEntropyDev(const float* output, const float* target, const float* reg,
                                                            float alpha, float* derivOut, float* nodeErr,
                                                            double* derivAct, int m, int n, int outActKind,
                                                            int enGenTarget) {
  ELEMENT_KERNEL_BODY(m, n);
  crossEntropyElement(output, target, reg, alpha, derivOut, nodeErr, derivAct, m, i, j, outActKind, enGenTarget);
}

__global__ void getTrainErrorAndDerivBasedOnMeanSquareErrorDev(const float* output, const float* target,
                                                               const float* reg, float alpha, float* derivOut,
                                                               float* nodeErr, double* derivAct, int m, int n,
                                                               int outActKind, int enGenTarget) {
  ELEMENT_KERNEL_BODY(m, n);
  squaredErrorElement(output, target, reg, alpha, derivOut, nodeErr, derivAct, m, i, j, outActKind, enGenTarget);
}

// ---- Back-propagation through an activation ----

__global__ void getBackwardErr(float* errBackward, const float* derivHid, const float* actIn, int m, int n, int actKind,
                               double* derivAct) {
  ELEMENT_KERNEL_BODY(m, n);
  backwardErrElement(errBackward, derivHid, actIn, k, actKind, derivAct);
}

// ---- Matrix copies and layout ----

// The extended matrix carries the bias as an extra last row.
__global__ void splitExtMat(const float* extA, float* A, float* bias, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  size_t col = (size_t)(m + 1) * j;
  A[k] = extA[col + i];
  if (i == 0) bias[j] = extA[col + m];
}

__global__ void setExtMat(const float* A, const float* bias, float* extA, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  size_t col = (size_t)(m + 1) * j;
  extA[col + i] = A[k];
  if (i == 0) extA[col + m] = bias[j];
}

__global__ void setMatDiag(float* A, int n, float val) {
  ELEMENT_KERNEL_BODY(n, n);
  A[k] = i == j ? val : 0.0f;
}

__global__ void setDMatDiag(double* A, int n, double val) {
  ELEMENT_KERNEL_BODY(n, n);
  A[k] = i == j ? val : 0.0;
}

__global__ void copyMatupp2low(float* A, int n) {
  ELEMENT_KERNEL_BODY(n, n);
  if (i < j) A[(size_t)i * n + j] = A[k];
}

__global__ void repColsDev(const float* A, float* B, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  B[k] = A[i];
}

__global__ void repRowsDev(const float* A, float* B, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  B[(size_t)i * m + j] = A[i];
}

__global__ void getSubMatrixDev(const float* A, int m, int n, float* subA, int idx_r, int idx_c, int size_r,
                                int size_c) {
  ELEMENT_KERNEL_BODY(size_r, size_c);
  subA[k] = A[(size_t)(idx_c + j) * m + idx_r + i];
}

__global__ void setSubMatrixDev(float* A, int m, int n, const float* subA, int idx_r, int idx_c, int size_r,
                                int size_c) {
  ELEMENT_KERNEL_BODY(size_r, size_c);
  A[(size_t)(idx_c + j) * m + idx_r + i] = subA[k];
}

__global__ void makeSuperVec(float* superVec, const float* Vec, int m, int n, int nFeat, int startCol) {
  ELEMENT_KERNEL_BODY(m, n);
  superVec[(size_t)m * j + startCol + i] = Vec[(size_t)nFeat * j + i];
}

// A label outside 1..nInNode sets nothing rather than writing outside the matrix.
__global__ void convIdx2OneHotDataDev(const float* idxData, float* oneHotData, int nInNode, int nBatch) {
  int k = pointIndex();
  if (k >= nBatch) return;
  int label = (int)idxData[k];
  if (label >= 1 && label <= nInNode) oneHotData[(size_t)nInNode * k + label - 1] = 1.0f;
}

__global__ void averageTiedWgt4AEDev(float* A, float* B, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  size_t kb = (size_t)i * n + j;
  float v = (float)(0.5 * (double)(B[kb] + A[k]));
  A[k] = v;
  B[kb] = v;
}

// ---- Random sampling: element k owns entry k of each state array ----

__global__ void uniRandDev(float* A, int m, int n, unsigned* z1, unsigned* z2, unsigned* z3, unsigned* z4) {
  ELEMENT_KERNEL_BODY(m, n);
  A[k] = openUniformOf(z1[k], z2[k], z3[k], z4[k]);
}

__global__ void bernoulliSampling(const float* prob, float* sample, int m, int n, unsigned* z1, unsigned* z2,
                                  unsigned* z3, unsigned* z4) {
  ELEMENT_KERNEL_BODY(m, n);
  sample[k] = prob[k] > openUniformOf(z1[k], z2[k], z3[k], z4[k]) ? 1.0f : 0.0f;
}

__global__ void bernoulliSamplingExt(const float* prob, float* sample, int m, int n, float min, float max, unsigned* z1,
                                     unsigned* z2, unsigned* z3, unsigned* z4) {
  ELEMENT_KERNEL_BODY(m, n);
  float u = openUniformOf(z1[k], z2[k], z3[k], z4[k]);
  sample[k] = prob[k] > min + (max - min) * u ? max : min;
}

// ---- Convolutional gathers and scatters (masks hold indices as floats) ----

__global__ void getInData2PatchesDev(const float* mask4patch, const float* inData, float* patchedData, int batSize,
                                     int inDimPatch) {
  ELEMENT_KERNEL_BODY(inDimPatch, batSize);
  patchedData[k] = inData[(size_t)mask4patch[k]];
}

__global__ void getConvOut2MaxPoolDev(float* data4maxpool, const float* outDataConv, const float* mask4maxpool,
                                      int batSizePatch, int numFmapOut) {
  ELEMENT_KERNEL_BODY(numFmapOut, batSizePatch);
  data4maxpool[(size_t)mask4maxpool[k]] = outDataConv[k];
}

__global__ void getConvOut2MaxPoolDev1D(float* data4maxpool, const float* outDataConv, const float* mask4maxpool,
                                        int batSizePatch, int numFmapOut) {
  int k = pointIndex();
  if (k >= batSizePatch * numFmapOut) return;
  data4maxpool[(size_t)mask4maxpool[k]] = outDataConv[k];
}

__global__ void getPatches2InDataDev(const float* mask4patch, float* inData, const float* patchedData, double* extraIn,
                                     const double* extraPatch, int batSize, int inDimPatch) {
  int x = pointIndex();
  if (x < batSize) patchColumnToInput(mask4patch, inData, patchedData, extraIn, extraPatch, x, inDimPatch);
}

__device__ inline void gatherPooled(float* outDataConv, const float* data4maxpool, const float* mask4maxpool,
                                    double* extraConvOut, const double* extraOut, int k) {
  size_t at = (size_t)mask4maxpool[k];
  outDataConv[k] = data4maxpool[at];
  if (extraConvOut) extraConvOut[k] = extraOut[at];
}

__global__ void getMaxPool2ConvOutDev(float* outDataConv, const float* data4maxpool, const float* mask4maxpool,
                                      double* extraConvOut, const double* extraOut, int batSizePatch, int numFmapOut) {
  ELEMENT_KERNEL_BODY(numFmapOut, batSizePatch);
  gatherPooled(outDataConv, data4maxpool, mask4maxpool, extraConvOut, extraOut, k);
}

__global__ void getMaxPool2ConvOutDev1D(float* outDataConv, const float* data4maxpool, const float* mask4maxpool,
                                        double* extraConvOut, const double* extraOut, int batSizePatch,
                                        int numFmapOut) {
  int k = pointIndex();
  if (k >= batSizePatch * numFmapOut) return;
  gatherPooled(outDataConv, data4maxpool, mask4maxpool, extraConvOut, extraOut, k);
}

__global__ void getRescaledBPInfoFromCNNDev(float* inData, const float* mask4patchavg, double* extraIn, int batSize,
                                            int dimIn) {
  ELEMENT_KERNEL_BODY(dimIn, batSize);
  inData[k] *= mask4patchavg[k];
  if (extraIn) extraIn[k] *= (double)mask4patchavg[k];
}

__device__ inline void scatterToQueue(const int* maskQueue4patch, const float* patchedData, float* queuePatchedData,
                                      const double* derivAct, double* queueDerivAct, int k) {
  int q = maskQueue4patch[k];
  queuePatchedData[q] = patchedData[k];
  if (derivAct) queueDerivAct[q] = derivAct[k];
}

__global__ void getPatchData2QueuePatchDataDev(const int* maskQueue4patch, const float* patchedData,
                                               float* queuePatchedData, const double* derivAct, double* queueDerivAct,
                                               int batSize, int inDimPatch) {
  ELEMENT_KERNEL_BODY(inDimPatch, batSize);
  scatterToQueue(maskQueue4patch, patchedData, queuePatchedData, derivAct, queueDerivAct, k);
}

__global__ void getPatchData2QueuePatchDataDev1D(const int* maskQueue4patch, const float* patchedData,
                                                 float* queuePatchedData, const double* derivAct, double* queueDerivAct,
                                                 int batSize, int inDimPatch) {
  int k = pointIndex();
  if (k >= batSize * inDimPatch) return;
  scatterToQueue(maskQueue4patch, patchedData, queuePatchedData, derivAct, queueDerivAct, k);
}

// ---- Preconditioning steps ----

__global__ void rescaleCols(const float* scaleA, float* preA, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  preA[k] *= scaleA[j];
}

__global__ void getSqrtVec2(float* vecA, float* vecB, int n) {
  int k = pointIndex();
  if (k >= n) return;
  vecA[k] = sqrtf(vecA[k]);
  vecB[k] = sqrtf(vecB[k]);
}

__global__ void getRescaleCorrVec(float* scaleVec, int n) {
  int k = pointIndex();
  if (k >= n) return;
  float s = scaleVec[k];
  scaleVec[k] = s / ((float)(n - 1) - s) + 1.0f;
}

__global__ void getSqrtDiag2(const float* matA, const float* matB, float* vecA, float* vecB, int n) {
  int k = pointIndex();
  if (k >= n) return;
  size_t d = (size_t)k * n + k;
  vecA[k] = sqrtf(matA[d]);
  vecB[k] = sqrtf(matB[d]);
}

__global__ void divCols(float* A, const float* sums, int m, int n) {
  ELEMENT_KERNEL_BODY(m, n);
  A[k] = (float)((double)A[k] / ((double)sums[j] + kEpsilon));
}

// Host element-wise arithmetic, activations, error terms, CNN index maps and random numbers.
#include "PomkDNNFuncSys.h"
#include "PomkVecMath.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

const float kEpsilon = 2.2204e-16f;
const float kMaxOutFloor = -1e20f;
const float kSoftmaxFloor = 1e-20f;

enum { SIGMOID = 0, SOFTMAX = 1, TANH = 2, TANH2 = 3, RELU = 4, LINEAR = 5 };
enum { ERR_CE = 0, ERR_MSE = 1, ERR_BE = 2 };

size_t count(int rows, int cols) { return (size_t)rows * (size_t)cols; }

// Single precision throughout: this runs over every hidden unit of every scored frame. Large
// inputs of either sign saturate through infinity to exactly 0 or 1.
float sigmoidOf(float x) { return 1.0f / (1.0f + vecmath::expf(-x)); }

float tanhOf(float x) {
  if (x > 0) {
    float e = (float)std::exp(-(double)x);
    return 2.0f / (1.0f + e * e) - 1.0f;
  }
  float e = (float)std::exp((double)x);
  return 1.0f - 2.0f / (1.0f + e * e);
}

// Derivative of an activation as a function of its output y; SOFTMAX goes through its Jacobian.
float derivOf(float y, int actKind) {
  switch (actKind) {
    case SIGMOID: return y * (1.0f - y);
    case TANH: return (1.0f - y) * (1.0f + y);
    case TANH2: return 0.5f * (1.0f - y) * (1.0f + y);
    case RELU: return y > 0 ? 1.0f : 0.0f;
    case LINEAR: return 1.0f;
    default: return 0.0f;
  }
}

// Target of output row k (0-based) of frame t.
float targetOf(const float* labels, const float* ref, float w, int nOut, int k, int t, int labelKind,
               float negative) {
  size_t at = (size_t)t * nOut + k;
  if (!labels) return w < 1 ? w * ref[at] : ref[at];
  float target = labelKind == 1 ? labels[at] : ((int)labels[t] == k + 1 ? 1.0f : negative);
  if (w > 0) target = ref ? (1 - w) * target + w * ref[at] : (1 - w) * target;
  return target;
}

float crossEntropyOf(float y, float t) {
  float e = 0.0f;
  if (t > 0) e -= t * std::log(y + kEpsilon);
  if (t < 1) e -= (1 - t) * std::log(1 - y + kEpsilon);
  return e;
}

// The first output of a group and its size: the last output also takes the remainder.
void maxOutGroup(int j, int nVis, int nHid, int* first, int* size) {
  int g = nVis / nHid;
  *first = j * g;
  *size = (j == nHid - 1) ? nVis - j * g : g;
}

float maxOf(const float* p, int n) {
  float m = -std::numeric_limits<float>::infinity();
  for (int i = 0; i < n; i++)
    if (p[i] > m) m = p[i];
  return m;
}

}  // namespace

void mulElementsWiseElem(const float* a, const float* b, float* out, int rows, int cols) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) out[i] = a[i] * b[i];
}

void divElementsWiseElem(const float* a, const float* b, float* out, int rows, int cols) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) out[i] = a[i] / b[i];
}

void applyAddScalarElem(float v, float* p, int rows, int cols) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) p[i] += v;
}

void applyReciprocalElem(float* p, int rows, int cols) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) p[i] = 1.0f / p[i];
}

void applyDReciprocalElem(double* p, int rows, int cols) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) p[i] = 1.0 / p[i];
}

void applyUnitStepElem(float* p, int rows, int cols) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) p[i] = p[i] > 0 ? 1.0f : 0.0f;
}

void applyFloorElem(float* p, int rows, int cols, float v) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++)
    if (p[i] < v) p[i] = v;
}

// The activation and output loops of every scored frame run in wider registers where the
// processor has them; the library picks the version once, when the program loads. Callers in
// other files reach them through plain functions, since clang resolves a cloned function only
// in the file that calls it. A ThreadSanitizer build keeps one version (its runtime is not ready
// when load-time resolvers run), and DNN_ELEM_BASELINE builds keep the one any x86-64 runs.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DNN_ELEM_ONE_VERSION
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(DNN_ELEM_BASELINE)
#define DNN_ELEM_ONE_VERSION
#endif
#ifdef DNN_ELEM_ONE_VERSION
#define WIDE_VECTORS
#else
#define WIDE_VECTORS __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif

WIDE_VECTORS static void expLoop(float* p, int rows, int cols) {
  size_t n = count(rows, cols);
#pragma omp simd
  for (size_t i = 0; i < n; i++) p[i] = vecmath::expf(p[i]);
}

void subElem(const float* a, const float* b, float* out, int rows, int cols) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) out[i] = a[i] - b[i];
}

void subNsqElem(const float* a, const float* b, float* out, int rows, int cols) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) out[i] = (a[i] - b[i]) * (a[i] - b[i]);
}

WIDE_VECTORS static void sigmoidLoop(float* p, int rows, int cols) {
  size_t n = count(rows, cols);
#pragma omp simd
  for (size_t i = 0; i < n; i++) p[i] = sigmoidOf(p[i]);
}

void tanhElem(float* p, int rows, int cols) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) p[i] = tanhOf(p[i]);
}

void tanh2Elem(float* p, int rows, int cols) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) p[i] = 2.0f / (1.0f + (float)std::exp(-(double)p[i])) - 1.0f;
}

void reluElem(float* p, int rows, int cols) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++)
    if (p[i] < 0) p[i] = 0.0f;
}

WIDE_VECTORS static void softmaxLoop(float* p, int rows, int cols) {
  for (int c = 0; c < cols; c++) {
    float* x = p + (size_t)c * rows;
    float m = maxOf(x, rows);
    float s = 0.0f;
#pragma omp simd reduction(+ : s)
    for (int r = 0; r < rows; r++) {
      x[r] = vecmath::expf(x[r] - m);
      s += x[r];
    }
    float inv = 1.0f / s;
#pragma omp simd
    for (int r = 0; r < rows; r++) x[r] = std::max(x[r] * inv, kSoftmaxFloor);
  }
}

float getSoftmaxElem(float* p, int n) {
  float m = maxOf(p, n);
  double s = 0.0;
  for (int i = 0; i < n; i++) {
    p[i] = (float)std::exp((double)(p[i] - m));
    s += p[i];
  }
  for (int i = 0; i < n; i++) p[i] = (float)(p[i] / s);
  return m + (float)std::log(s);
}

WIDE_VECTORS static void logLikelihoodLoop(float* Y, const float* H, int rows, int cols) {
  size_t n = count(rows, cols);
#pragma omp simd
  for (size_t i = 0; i < n; i++) Y[i] = vecmath::logf(Y[i]) - H[i];
}

// The log of the floored softmax taken straight from the pre-activations: one exp per output and
// one log per frame instead of an exp and a log per output.
WIDE_VECTORS static void logSoftmaxLoop(float* Y, const float* H, int rows, int cols) {
  const float logFloor = std::log(kSoftmaxFloor);
  for (int c = 0; c < cols; c++) {
    float* x = Y + (size_t)c * rows;
    const float* h = H + (size_t)c * rows;
    float m = maxOf(x, rows);
    float s = 0.0f;
#pragma omp simd reduction(+ : s)
    for (int r = 0; r < rows; r++) s += vecmath::expf(x[r] - m);
    float logSum = m + vecmath::logf(s);
#pragma omp simd
    for (int r = 0; r < rows; r++) x[r] = std::max(x[r] - logSum, logFloor) - h[r];
  }
}

void expElem(float* p, int rows, int cols) { expLoop(p, rows, cols); }
void sigmoidElem(float* p, int rows, int cols) { sigmoidLoop(p, rows, cols); }
void getSoftmaxBatch(float* p, int rows, int cols) { softmaxLoop(p, rows, cols); }
void getDNNLogLikelihood(float* Y, const float* H, int rows, int cols) { logLikelihoodLoop(Y, H, rows, cols); }
void getLogSoftmaxLikelihood(float* Y, const float* H, int rows, int cols) { logSoftmaxLoop(Y, H, rows, cols); }

void getMaskMaxElem(const float* p, float* mask, int n, float v) {
  for (int i = 0; i < n; i++)
    if (p[i] == v) mask[i] = 1.0f;
}

void getArgMaxElem(const float* p, float* mask, int n) {
  getMaskMaxElem(p, mask, n, getMaxElem(p, n, 1));
}

void convOneHotDataSys(const float* labels, float* out, int nClass, int frames) {
  for (int f = 0; f < frames; f++) {
    int label = (int)labels[f];
    if (label >= 1 && label <= nClass) out[(size_t)f * nClass + label - 1] = 1.0f;
  }
}

void averageTiedWeights4AEElem(float* W2, float* W1, int rows, int cols) {
  for (int j = 0; j < cols; j++)
    for (int i = 0; i < rows; i++) {
      float* a = W2 + (size_t)j * rows + i;
      float* b = W1 + (size_t)i * cols + j;
      float mean = 0.5f * (*a + *b);
      *a = mean;
      *b = mean;
    }
}

void getMaxOutElem(const float* in, float* out, int nVis, int nHid) {
  for (int j = 0; j < nHid; j++) {
    int first, size;
    maxOutGroup(j, nVis, nHid, &first, &size);
    float m = maxOf(in + first, size);
    out[j] = m < kMaxOutFloor ? kMaxOutFloor : m;
  }
}

void getArgMaxOutElem(const float* in, float* out, float* mask, int nVis, int nHid) {
  std::memset(mask, 0, nVis * sizeof(float));
  for (int j = 0; j < nHid; j++) {
    int first, size;
    maxOutGroup(j, nVis, nHid, &first, &size);
    float m = maxOf(in + first, size);
    getMaskMaxElem(in + first, mask + first, size, m);
    out[j] = m < kMaxOutFloor ? kMaxOutFloor : m;
  }
}

void getErrBackMaxOutElem(const float* errOut, const float* mask, float* errIn, int nVis, int nHid) {
  for (int j = 0; j < nHid; j++) {
    int first, size;
    maxOutGroup(j, nVis, nHid, &first, &size);
    for (int i = first; i < first + size; i++) errIn[i] = errOut[j] * mask[i];
  }
}

void getMaxOutBatch(const float* in, float* out, int nVis, int nHid, int frames) {
  for (int f = 0; f < frames; f++) getMaxOutElem(in + (size_t)f * nVis, out + (size_t)f * nHid, nVis, nHid);
}

void getArgMaxOutBatch(const float* in, float* out, float* mask, int nVis, int nHid, int frames) {
  for (int f = 0; f < frames; f++)
    getArgMaxOutElem(in + (size_t)f * nVis, out + (size_t)f * nHid, mask + (size_t)f * nVis, nVis, nHid);
}

void getErrBackMaxOutBatch(const float* errOut, const float* mask, float* errIn, int nVis, int nHid, int frames) {
  for (int f = 0; f < frames; f++)
    getErrBackMaxOutElem(errOut + (size_t)f * nHid, mask + (size_t)f * nVis, errIn + (size_t)f * nVis, nVis, nHid);
}

void getErrBackDropOutElem(const float* errOut, const float* mask, float* errIn, int rows, int cols) {
  mulElementsWiseElem(errOut, mask, errIn, rows, cols);
}

void getEBPTrainErrorAndDerivBasedOnCrossEntropyElem(const float* Y, const float* labels, const float* ref, float w,
                                                     float* D, float* E, double* S, int nOut, int frames,
                                                     int outAct, int labelKind) {
  if (outAct != SIGMOID && outAct != SOFTMAX) return;
  for (int t = 0; t < frames; t++)
    for (int k = 0; k < nOut; k++) {
      size_t at = (size_t)t * nOut + k;
      float y = Y[at], tg = targetOf(labels, ref, w, nOut, k, t, labelKind, 0.0f);
      D[at] = y - tg;
      if (outAct == SIGMOID) {
        E[at] = crossEntropyOf(y, tg);
        if (S) S[at] = y * (1.0f - y);
      } else {
        E[at] = -tg * std::log(y + kEpsilon);
        if (S) S[at] = 1.0;
      }
    }
}

void getEBPTrainErrorAndDerivBasedOnMeanSquareErrorElem(const float* Y, const float* labels, const float* ref,
                                                        float w, float* D, float* E, double* S, int nOut,
                                                        int frames, int outAct, int labelKind) {
  float negative = (outAct == TANH || outAct == TANH2) ? -1.0f : 0.0f;
  bool known = outAct >= SIGMOID && outAct <= LINEAR;
  for (int t = 0; t < frames; t++)
    for (int k = 0; k < nOut; k++) {
      size_t at = (size_t)t * nOut + k;
      float y = Y[at], diff = y - targetOf(labels, ref, w, nOut, k, t, labelKind, negative);
      float deriv = outAct == SOFTMAX ? 1.0f : derivOf(y, outAct);
      E[at] = 0.5f * diff * diff;
      if (known) D[at] = diff * deriv;
      if (S) S[at] = known ? deriv : 0.0;
    }
  if (outAct == SOFTMAX) getSoftmaxBackwardErrExt(D, D, Y, nOut, frames, nullptr);
}

void getEBPTrainErrorAndDerivElem(const float* Y, const float* labels, const float* ref, float w, float* D,
                                  float* E, int nOut, int frames, int errKind, int labelKind) {
  for (int t = 0; t < frames; t++)
    for (int k = 0; k < nOut; k++) {
      size_t at = (size_t)t * nOut + k;
      float y = Y[at], tg = targetOf(labels, ref, w, nOut, k, t, labelKind, 0.0f);
      float d = 0.0f;
      if (errKind == ERR_MSE) {
        d = y - tg;
        E[at] = 0.5f * d * d;
      } else if (errKind == ERR_BE) {
        d = (y - tg) / ((1 - y) * y);
        E[at] = crossEntropyOf(y, tg);
      } else if (errKind == ERR_CE) {
        d = -tg / y;
        E[at] = -tg * std::log(y + kEpsilon);
      }
      if (D) D[at] = d;
    }
}

void getBackwardErrExtElem(float* out, const float* errIn, const float* act, int rows, int cols, int actKind,
                           double* S) {
  if (actKind == SOFTMAX) {
    getSoftmaxBackwardErrExt(out, errIn, act, rows, cols, S);
    return;
  }
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) {
    float d = derivOf(act[i], actKind);
    out[i] = errIn[i] * d;
    if (S) S[i] = d;
  }
}

void getBackwardErrElem(float* err, const float* act, int rows, int cols, int actKind, double* S) {
  getBackwardErrExtElem(err, err, act, rows, cols, actKind, S);
}

// Each column's dot product is taken before the column is written, so out may be errIn.
void getSoftmaxBackwardErrExt(float* out, const float* errIn, const float* Y, int rows, int cols, double* S) {
  for (int c = 0; c < cols; c++) {
    size_t base = (size_t)c * rows;
    double d = 0.0;
    for (int r = 0; r < rows; r++) d += (double)Y[base + r] * errIn[base + r];
    for (int r = 0; r < rows; r++) out[base + r] = errIn[base + r] * Y[base + r] - Y[base + r] * (float)d;
  }
  if (S)
    for (size_t i = 0, n = count(rows, cols); i < n; i++) S[i] = 1.0;
}

void makeMask4PatchElem(float* patchMap, int B, int numFMap, int hFMap, int wFMap, int hStep, int wStep,
                        int hFilter, int wFilter) {
  int hOut = (hFMap - hFilter) / hStep + 1, wOut = (wFMap - wFilter) / wStep + 1;
  size_t nVis = (size_t)numFMap * hFMap * wFMap, e = 0;
  for (int f = 0; f < B; f++)
    for (int col = 0; col < wOut; col++)
      for (int row = 0; row < hOut; row++)
        for (int m = 0; m < numFMap; m++)
          for (int c = 0; c < wFilter; c++)
            for (int r = 0; r < hFilter; r++)
              patchMap[e++] = (float)(f * nVis + (size_t)m * hFMap * wFMap + (size_t)(col * wStep + c) * hFMap +
                                      row * hStep + r);
}

void makeMask4MaxPoolingElem(float* poolMap, int B, int numPatch, int hOut, int wOut, int groups, int numFilter,
                             int hMaxPool, int wMaxPool) {
  int hPooled = (hOut + hMaxPool - 1) / hMaxPool, wPooled = (wOut + wMaxPool - 1) / wMaxPool;
  int poolArea = hMaxPool * wMaxPool, poolUnits = hPooled * wPooled * poolArea, nHidExt = groups * numFilter;
  size_t nHid = (size_t)nHidExt * poolUnits, e = 0;
  for (int f = 0; f < B; f++)
    for (int patch = 0; patch < numPatch; patch++) {
      int col = patch / hOut, row = patch % hOut;
      int p = hPooled * (col / wMaxPool) + row / hMaxPool;
      int q = row % hMaxPool + hMaxPool * (col % wMaxPool);
      for (int k = 0; k < nHidExt; k++)
        poolMap[e++] = (float)(f * nHid + (size_t)k * poolUnits + (size_t)p * poolArea + q);
    }
}

void makeMaskQueue4PatchElem(int* queueMap, const float* patchMap, int B, int numPatch, int patchArea,
                             int numFMap, int nVis) {
  std::vector<int> counter((size_t)B * nVis, 0);
  size_t n = (size_t)B * numPatch * patchArea * numFMap;
  for (size_t e = 0; e < n; e++) {
    int x = (int)patchMap[e];
    queueMap[e] = x * patchArea + counter[x]++;
  }
}

// Inputs that no patch reads get 0 rather than an infinite weight.
void makeMask4PatchAvgElem(float* counts, const float* patchMap, int B, int patchElems, int nVis) {
  size_t nIn = (size_t)B * nVis, n = (size_t)B * patchElems;
  std::memset(counts, 0, nIn * sizeof(float));
  for (size_t e = 0; e < n; e++) counts[(size_t)patchMap[e]] += 1.0f;
  for (size_t i = 0; i < nIn; i++) counts[i] = counts[i] > 0 ? 1.0f / counts[i] : 0.0f;
}

void makeInData2PatchesElem(const float* patchMap, const float* in, float* patches, int B, int patchElems) {
  size_t n = (size_t)B * patchElems;
  for (size_t e = 0; e < n; e++) patches[e] = in[(size_t)patchMap[e]];
}

void makeConvOut2MaxPoolElem(float* out, const float* conv, const float* poolMap, int B, int numPatch,
                             int nHidExt) {
  size_t n = (size_t)B * numPatch * nHidExt;
  for (size_t e = 0; e < n; e++) out[(size_t)poolMap[e]] = conv[e];
}

void makeMaxPool2ConvOutElem(float* convErr, const float* outErr, const float* poolMap, double* convStat,
                             const double* outStat, int B, int numPatch, int nHidExt) {
  size_t n = (size_t)B * numPatch * nHidExt;
  for (size_t e = 0; e < n; e++) {
    size_t at = (size_t)poolMap[e];
    convErr[e] = outErr[at];
    if (outStat) convStat[e] = outStat[at];
  }
}

void makePatches2InDataElem(const float* patchMap, float* inErr, const float* patchErr, double* inStat,
                            const double* patchStat, int B, int patchElems) {
  size_t n = (size_t)B * patchElems;
  for (size_t e = 0; e < n; e++) {
    size_t at = (size_t)patchMap[e];
    inErr[at] += patchErr[e];
    if (patchStat) inStat[at] += patchStat[e];
  }
}

void makePatchData2QueuePatchDataElem(const int* queueMap, const float* patchErr, float* queueErr,
                                      const double* patchStat, double* queueStat, int B, int patchElems) {
  size_t n = (size_t)B * patchElems;
  for (size_t e = 0; e < n; e++) {
    queueErr[queueMap[e]] = patchErr[e];
    if (patchStat) queueStat[queueMap[e]] = patchStat[e];
  }
}

void rescaleBPInfoFromCNNElem(float* a, const float* b, double* S, int rows, int cols) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) {
    a[i] *= b[i];
    if (S) S[i] *= b[i];
  }
}

void show2DDataSeqElem(const float* data, int B, int numFMap, int hFMap, int wFMap) {
  int mapSize = hFMap * wFMap;
  for (int f = 0; f < B; f++) {
    fprintf(stderr, "[%d]\n", f);
    for (int m = 0; m < numFMap; m++) {
      fprintf(stderr, "(fMap=%d)\n", m);
      for (int r = 0; r < hFMap; r++) {
        for (int c = 0; c < wFMap; c++) {
          int at = (f * numFMap + m) * mapSize + c * hFMap + r;
          fprintf(stderr, "%.2f(%d) ", data[at], at);
        }
        fputc('\n', stderr);
      }
    }
  }
}

void showPatchesElem(const float* patches, const float* patchMap, int B, int numPatch, int numFMap, int patchArea) {
  for (int f = 0; f < B; f++) {
    fprintf(stderr, "[%d]\n", f);
    for (int p = 0; p < numPatch; p++) {
      for (int m = 0; m < numFMap; m++) {
        fprintf(stderr, "(fMap=%d) ", m);
        for (int e = 0; e < patchArea; e++) {
          int at = ((f * numPatch + p) * numFMap + m) * patchArea + e;
          fprintf(stderr, "%f(%d)(%d) ", patches[at], (int)patchMap[at], at);
        }
      }
      fputc('\n', stderr);
    }
  }
}

void showConvOutputElem(const float* conv, int B, int numPatch, int nHidExt) {
  for (int f = 0; f < B; f++) {
    fprintf(stderr, "[%d]\n", f);
    for (int k = 0; k < nHidExt; k++) {
      for (int p = 0; p < numPatch; p++) {
        int at = (f * numPatch + p) * nHidExt + k;
        fprintf(stderr, "%f(%d) ", conv[at], at);
      }
      fputc('\n', stderr);
    }
  }
}

void showMaxPoolingElem(const float* out, int B, int groups, int numFilter, int numPooled, int poolArea) {
  int poolUnits = numPooled * poolArea, nHid = groups * numFilter * poolUnits;
  for (int f = 0; f < B; f++) {
    fprintf(stderr, "[%d]\n", f);
    for (int m = 0; m < groups; m++)
      for (int j = 0; j < numFilter; j++)
        for (int p = 0; p < numPooled; p++) {
          fprintf(stderr, "[fMap:%d, filter:%d, patch:%d] ", m, j, p);
          for (int q = 0; q < poolArea; q++) {
            int at = f * nHid + (m * numFilter + j) * poolUnits + p * poolArea + q;
            fprintf(stderr, "%f(%d) ", out[at], at);
          }
          fputc('\n', stderr);
        }
  }
}

void showMask4MaxPoolingElem(const float* poolMap, int B, int numPatch, int nHidExt) {
  for (int f = 0; f < B; f++) {
    fprintf(stderr, "[%d]\n", f);
    for (int p = 0; p < numPatch; p++) {
      for (int k = 0; k < nHidExt; k++) {
        int at = (f * numPatch + p) * nHidExt + k;
        fprintf(stderr, "%f(%d)(%d) ", poolMap[at], at, (int)poolMap[at]);
      }
      fputc('\n', stderr);
    }
  }
}

int genRand(randState* state) { return state ? rand_r(state) : rand(); }

float uniRand(randState* state) { return (float)(((double)(float)genRand(state) + 1.0) / 2147483649.0); }

int genRandExt(int lo, int hi, randState* state) { return lo + genRand(state) % (hi - lo + 1); }

void normRandExt(float* out1, float* out2, randState* state) {
  float u1 = uniRand(state), u2 = uniRand(state);
  double rho = std::sqrt(-2.0 * std::log((double)u1)), theta = 6.283185307179586 * u2;
  *out1 = (float)(rho * std::cos(theta));
  *out2 = (float)(rho * std::sin(theta));
}

float normRand(randState* state) {
  float a, b;
  normRandExt(&a, &b, state);
  return a;
}

void initRandSeed(unsigned int* seeds, int n) {
  for (int i = 0; i < n; i++) seeds[i] = (unsigned int)rand();
}

void genUniRandElem(float* p, int rows, int cols) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) p[i] = uniRand(nullptr);
}

void bernoulliSamplingElem(const float* prob, float* out, int rows, int cols) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) out[i] = uniRand(nullptr) < prob[i] ? 1.0f : 0.0f;
}

void bernoulliSamplingElemExt(const float* prob, float* out, int rows, int cols, float lo, float hi) {
  size_t n = count(rows, cols);
  for (size_t i = 0; i < n; i++) out[i] = lo + uniRand(nullptr) * (hi - lo) < prob[i] ? hi : lo;
}

void normRandElem(float* p, int rows, int cols) {
  randState state = (randState)rand();
  for (int c = 0; c < cols; c++) {
    float* x = p + (size_t)c * rows;
    int r = 0;
    for (; r + 1 < rows; r += 2) normRandExt(x + r, x + r + 1, &state);
    if (r < rows) x[r] = normRand(&state);
  }
}

float pruneRand(float w, float thr, randState* state) {
  float mag = std::fabs(w);
  if (w == 0 || mag >= thr) return w;
  return uniRand(state) <= mag / thr ? (w > 0 ? thr : -thr) : 0.0f;
}

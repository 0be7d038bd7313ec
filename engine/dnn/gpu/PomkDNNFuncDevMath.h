// Arithmetic of the GPU kernels, written once for the device and the host, so the host can check
// each formula against the CPU operations without a device.
#pragma once

#include <cfloat>
#include <cmath>

#ifdef __CUDACC__
#define DNN_HOST_DEVICE __host__ __device__
#else
#define DNN_HOST_DEVICE
#endif

namespace devmath {

const double kEpsilon = 2.2204e-16;
// Reductions: at most this many threads per column or group, sharing a buffer of as many values.
const int kColumnThreads = 10;
// Global reductions: one block of this many threads.
const int kGlobalThreads = 256;

enum { SIGMOID = 0, SOFTMAX = 1, TANH = 2, TANH2 = 3, RELU = 4, LINEAR = 5 };
enum { ERR_CE = 0, ERR_MSE = 1, ERR_BE = 2 };

DNN_HOST_DEVICE inline int nBlockDev(int n, int b) { return n / b + (n % b ? 1 : 0); }

// Two-sided logistic function: neither branch overflows.
DNN_HOST_DEVICE inline float sigmoidOf(float x) {
  if (x > 0) return (float)(1.0 / (1.0 + (double)expf(-x)));
  double e = expf(x);
  return (float)(e / (1.0 + e));
}

DNN_HOST_DEVICE inline float tanhOf(float x) {
  float e = (float)exp(2.0 * (double)x);
  if (e > FLT_MAX) return 1.0f;
  return (float)(((double)e - 1.0) / ((double)e + 1.0));
}

DNN_HOST_DEVICE inline float tanh2Of(float x) { return (float)(2.0 / (1.0 + (double)expf(-x)) - 1.0); }

// Derivative of an activation from its output when back-propagating; SOFTMAX has none here.
DNN_HOST_DEVICE inline double backwardDerivOf(float y, int actKind) {
  switch (actKind) {
    case SIGMOID: return y * (1.0f - y);
    case TANH: return (1.0f + y) * (1.0f - y);
    case TANH2: return 0.5 * (double)((1.0f + y) * (1.0f - y));
    case RELU: return y > 0 ? 1.0 : 0.0;
    case LINEAR: return 1.0;
    default: return 0.0;
  }
}

// Derivative of the output activation under the squared error; false for an unknown kind.
DNN_HOST_DEVICE inline bool squaredErrorDerivOf(float y, int outActKind, float* f) {
  switch (outActKind) {
    case SIGMOID: *f = y * (1.0f - y); return true;
    case TANH: *f = (1.0f + y) * (1.0f - y); return true;
    case TANH2: *f = (float)(0.5 * (double)((1.0f + y) * (1.0f - y))); return true;
    case RELU: *f = y > 0 ? 1.0f : 0.0f; return true;
    case SOFTMAX:
    case LINEAR: *f = 1.0f; return true;
    default: return false;
  }
}

// Target of element (i, j) of an m-row output: class labels (enGenTarget 0) or a target matrix,
// blended with reg by alpha; without a target, reg itself. off is the value of the other classes.
DNN_HOST_DEVICE inline float trainTargetOf(const float* target, const float* reg, float alpha, int m, int i, int j,
                                           int enGenTarget, float off) {
  int k = j * m + i;
  if (!target) return alpha < 1 ? alpha * reg[k] : reg[k];
  float t = enGenTarget == 0 ? ((int)target[j] == i + 1 ? 1.0f : off) : target[k];
  if (alpha > 0) {
    t = (float)((double)t * (1.0 - (double)alpha));
    if (reg) t += alpha * reg[k];
  }
  return t;
}

DNN_HOST_DEVICE inline float crossEntropyOf(float y, float t) {
  return (float)(-(double)t * log((double)y + kEpsilon));
}

// Binary entropy: a target of 0 or 1 skips the matching logarithm.
DNN_HOST_DEVICE inline float binaryEntropyOf(float y, float t) {
  double e = 0.0;
  if (t > 0) e -= (double)t * log((double)y + kEpsilon);
  if (t < 1) e -= (1.0 - (double)t) * log(1.0 - (double)y + kEpsilon);
  return (float)e;
}

// Error and its derivative with respect to the output itself; false for an unknown kind.
DNN_HOST_DEVICE inline bool outputErrorOf(float y, float t, int errKind, float* deriv, float* err) {
  switch (errKind) {
    case ERR_CE:
      *deriv = -t / y;
      *err = crossEntropyOf(y, t);
      return true;
    case ERR_BE:
      *deriv = (y - t) / (y * (1.0f - y));
      *err = binaryEntropyOf(y, t);
      return true;
    case ERR_MSE: {
      float d = y - t;
      *deriv = d;
      *err = 0.5f * d * d;
      return true;
    }
    default: return false;
  }
}

// Per-element bodies of the training-error kernels for element (i, j) of an m-row output.
DNN_HOST_DEVICE inline void trainErrorElement(const float* output, const float* target, const float* reg, float alpha,
                                              float* derivOut, float* nodeErr, int m, int i, int j, int errKind,
                                              int enGenTarget) {
  int k = j * m + i;
  float d, e;
  if (!outputErrorOf(output[k], trainTargetOf(target, reg, alpha, m, i, j, enGenTarget, 0.0f), errKind, &d, &e)) return;
  if (derivOut) derivOut[k] = d;
  nodeErr[k] = e;
}

DNN_HOST_DEVICE inline void crossEntropyElement(const float* output, const float* target, const float* reg, float alpha,
                                                float* derivOut, float* nodeErr, double* derivAct, int m, int i, int j,
                                                int outActKind, int enGenTarget) {
  if (outActKind != SOFTMAX && outActKind != SIGMOID) return;
  int k = j * m + i;
  float y = output[k], t = trainTargetOf(target, reg, alpha, m, i, j, enGenTarget, 0.0f);
  derivOut[k] = y - t;
  if (outActKind == SOFTMAX) {
    nodeErr[k] = crossEntropyOf(y, t);
    if (derivAct) derivAct[k] = 1.0;
  } else {
    nodeErr[k] = binaryEntropyOf(y, t);
    if (derivAct) derivAct[k] = y * (1.0f - y);
  }
}

// Class labels of a TANH or TANH2 output take -1 for the other classes.
DNN_HOST_DEVICE inline void squaredErrorElement(const float* output, const float* target, const float* reg, float alpha,
                                                float* derivOut, float* nodeErr, double* derivAct, int m, int i, int j,
                                                int outActKind, int enGenTarget) {
  int k = j * m + i;
  float off = (outActKind == TANH || outActKind == TANH2) ? -1.0f : 0.0f;
  float y = output[k], d = y - trainTargetOf(target, reg, alpha, m, i, j, enGenTarget, off), f;
  nodeErr[k] = 0.5f * d * d;
  bool known = squaredErrorDerivOf(y, outActKind, &f);
  if (known) derivOut[k] = d * f;
  if (derivAct) derivAct[k] = known ? f : 0.0;
}

DNN_HOST_DEVICE inline void backwardErrElement(float* errBackward, const float* derivHid, const float* actIn, int k,
                                               int actKind, double* derivAct) {
  double f = backwardDerivOf(actIn[k], actKind);
  if (derivAct) derivAct[k] = f;
  errBackward[k] = (float)(derivHid[k] * f);
}

// Scatter-add of patch column x back into the input: the first element is stored, the others added,
// all by one thread, so no two threads add to one input.
DNN_HOST_DEVICE inline void patchColumnToInput(const float* mask4patch, float* inData, const float* patchedData,
                                               double* extraIn, const double* extraPatch, int x, int inDimPatch) {
  size_t k0 = (size_t)inDimPatch * x;
  for (size_t k = k0; k < k0 + inDimPatch; k++) {
    size_t at = (size_t)mask4patch[k];
    inData[at] = k == k0 ? patchedData[k] : inData[at] + patchedData[k];
    if (extraIn) extraIn[at] = k == k0 ? extraPatch[k] : extraIn[at] + extraPatch[k];
  }
}

// Combined Tausworthe and linear congruential generator, one state of four words per element.
DNN_HOST_DEVICE inline unsigned TausStep(unsigned& z, int S1, int S2, int S3, unsigned M) {
  unsigned b = ((z << S1) ^ z) >> S2;
  z = ((z & M) << S3) ^ b;
  return z;
}

DNN_HOST_DEVICE inline unsigned LCGStep(unsigned& z, unsigned mult, unsigned incr) {
  z = mult * z + incr;
  return z;
}

DNN_HOST_DEVICE inline float HybridTaus(unsigned& z1, unsigned& z2, unsigned& z3, unsigned& z4) {
  unsigned r = TausStep(z1, 13, 19, 12, 4294967294u) ^ TausStep(z2, 2, 25, 4, 4294967288u) ^
               TausStep(z3, 3, 11, 17, 4294967280u) ^ LCGStep(z4, 1664525u, 1013904223u);
  return (float)(2.3283064365387e-10 * (double)r);
}

// A uniform draw strictly inside (0, 1).
DNN_HOST_DEVICE inline float openUniformOf(unsigned& z1, unsigned& z2, unsigned& z3, unsigned& z4) {
  float u;
  do u = HybridTaus(z1, z2, z3, z4);
  while (!(u > 0.0f && u < 1.0f));
  return u;
}

// Reduction tree: s live slots fold onto the first (s + 1) / 2.
DNN_HOST_DEVICE inline int treeHalf(int s) { return (s + 1) / 2; }

template <typename T>
DNN_HOST_DEVICE inline void treeMaxStep(T* buf, int t, int s) {
  int h = treeHalf(s);
  if (t < h && t + h < s && buf[t + h] > buf[t]) buf[t] = buf[t + h];
}

template <typename T>
DNN_HOST_DEVICE inline void treeMinStep(T* buf, int t, int s) {
  int h = treeHalf(s);
  if (t < h && t + h < s && buf[t + h] < buf[t]) buf[t] = buf[t + h];
}

template <typename T>
DNN_HOST_DEVICE inline void treeSumStep(T* buf, int t, int s) {
  int h = treeHalf(s);
  if (t < h && t + h < s) buf[t] += buf[t + h];
}

// Maximum and its position travel together; a later equal value does not take over.
DNN_HOST_DEVICE inline void treeArgMaxStep(float* buf, int* pos, int t, int s) {
  int h = treeHalf(s);
  if (t < h && t + h < s && buf[t + h] > buf[t]) {
    buf[t] = buf[t + h];
    pos[t] = pos[t + h];
  }
}

// Partial results of thread t of T over rows t, t + T, ... of a column of len values.
DNN_HOST_DEVICE inline float stridedMaxOf(const float* col, int len, int t, int T) {
  float m = -INFINITY;
  for (int r = t; r < len; r += T)
    if (col[r] > m) m = col[r];
  return m;
}

DNN_HOST_DEVICE inline float stridedArgMaxOf(const float* col, int len, int t, int T, int* pos) {
  float m = -INFINITY;
  *pos = t;
  for (int r = t; r < len; r += T)
    if (col[r] > m) {
      m = col[r];
      *pos = r;
    }
  return m;
}

DNN_HOST_DEVICE inline float stridedDotOf(const float* a, const float* b, int len, int t, int T) {
  float s = 0.0f;
  for (int r = t; r < len; r += T) s = fmaf(a[r], b[r], s);
  return s;
}

// Replaces each of thread t's rows by exp(x - xmax) and returns their sum.
DNN_HOST_DEVICE inline float stridedExpSumOf(float* col, int len, int t, int T, float xmax) {
  float s = 0.0f;
  for (int r = t; r < len; r += T) {
    col[r] = expf(col[r] - xmax);
    s += col[r];
  }
  return s;
}

// Global minimum and maximum: thread t scans one contiguous chunk of ceil(dim / 256) values.
DNN_HOST_DEVICE inline void globalChunkOf(int t, int dim, int* first, int* end) {
  int chunk = nBlockDev(dim, kGlobalThreads);
  *first = t * chunk;
  *end = (t + 1) * chunk < dim ? (t + 1) * chunk : dim;
}

// Global sum: the first dim mod 256 threads take one index more than the others.
DNN_HOST_DEVICE inline void globalSumSpanOf(int t, int dim, int* first, int* count) {
  int q = dim / kGlobalThreads, r = dim % kGlobalThreads;
  *first = t < r ? (q + 1) * t : r + q * t;
  *count = t < r ? q + 1 : q;
}

// Maxout group k of a column with inDim rows split into outDim groups: the last takes the remainder.
DNN_HOST_DEVICE inline int maxOutGroupSizeOf(int k, int inDim, int outDim) {
  int g = inDim / outDim;
  return k == outDim - 1 ? g + inDim % outDim : g;
}

}  // namespace devmath

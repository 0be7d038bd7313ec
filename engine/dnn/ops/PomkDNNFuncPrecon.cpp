// Operation table: gradient preconditioning. A block X (dim x N) is multiplied by the inverse of
// its regularised scatter matrix, inverting whichever of N x N and dim x dim is smaller.
#include <cmath>
#include <vector>

#include "PomkDNNFunc.h"
#include "PomkDNNFuncOnGPU.h"

namespace {

// The inverted scatter matrix. Host blocks reuse one buffer per thread, so a training step
// allocates nothing once the largest block has been seen.
float* scatterMatrix(int useGPU, int idGPU, size_t n) {
  if (useGPU) return memAllocFloat(useGPU, idGPU, n);
  thread_local std::vector<float> host;
  if (host.size() < n) host.resize(n);
  return host.data();
}

void releaseScatterMatrix(int useGPU, int idGPU, float* G) {
  if (useGPU) memFreeFloat(useGPU, idGPU, G);
}

}  // namespace

int getPreConditionInfo(int useGPU, int idGPU, int dim, int N, const float* X, float* out, float alpha, int warn) {
  size_t n = (size_t)dim * N;
  double h = apply_DOT(useGPU, idGPU, (int)n, X, 1, X, 1);
  if (std::isnan(h)) return -1;
  if (h == 0.0 || N == 1) return memCopyFloat(useGPU, idGPU, 2, X, out, n);
  if (h < 1e-20) h = 1e-20;
  if (warn) fprintf(stderr, "[WARNING] not yet provide\n");
  if (getPreConditionPrecision(useGPU, idGPU, dim, N, X, out, (float)(alpha * h / ((double)dim * N))) < 0) return -1;
  double o = apply_DOT(useGPU, idGPU, (int)n, out, 1, out, 1);
  if (!(o > 0.0)) return 0;
  return apply_SCAL(useGPU, idGPU, (int)n, (float)std::sqrt(h / o), out, 1);
}

int getPreConditionPrecision(int useGPU, int idGPU, int dim, int N, const float* X, float* out, float lambda) {
  int m = N < dim ? N : dim;
  float* G = scatterMatrix(useGPU, idGPU, (size_t)m * m);
  if (!G) return -1;
  float c = 1.0f / (float)(N - 1);
  int rc = setZeroFloat(useGPU, G, m, m);
  rc |= setDiagMat(useGPU, G, m, lambda);
  if (N < dim) {
    rc |= apply_GEMM(useGPU, idGPU, 'T', 'N', N, N, dim, c, X, dim, X, dim, 1.0f, G, N);
    rc |= applySymMatInverse(useGPU, G, N);
    if (!rc) rc = apply_GEMM(useGPU, idGPU, 'N', 'N', dim, N, N, 1.0f, X, dim, G, N, 0.0f, out, dim);
  } else {
    rc |= apply_GEMM(useGPU, idGPU, 'N', 'T', dim, dim, N, c, X, dim, X, dim, 1.0f, G, dim);
    rc |= applySymMatInverse(useGPU, G, dim);
    if (!rc) rc = apply_GEMM(useGPU, idGPU, 'N', 'N', dim, N, dim, 1.0f, G, dim, X, dim, 0.0f, out, dim);
  }
  releaseScatterMatrix(useGPU, idGPU, G);
  if (rc) return -1;
  return rescalePreCondition(useGPU, dim, N, X, out);
}

int rescalePreCondition(int useGPU, int dim, int N, const float* X, float* out) {
  if (useGPU) return ON_GPU(rescalePreConditionDev(dim, N, X, out));
  rescalePreConditionElem(dim, N, X, out);
  return 0;
}

float getScaleFactor4LRate(int useGPU, int idGPU, int N, const float* X, int dimX, const float* E, int dimE,
                           float lRate, float maxS) {
  if (useGPU) return (float)ON_GPU_VALUE(getScalingFactor4LRateDev(idGPU, N, X, dimX, E, dimE, lRate, maxS));
  return getScalingFactor4LRate(N, X, dimX, E, dimE, lRate, maxS);
}

int comRotnBias2Mat(int useGPU, const float* X, const float* ones, float* Xext, int dim, int N) {
  if (useGPU) return ON_GPU(addBiasTerm2MatDev(X, ones, Xext, dim, N));
  addBiasTerm2Mat(X, ones, Xext, dim, N);
  return 0;
}

int splitMat2RotnBias(int useGPU, const float* Xext, float* X, float* b, int dim, int N) {
  if (useGPU) return ON_GPU(splitExtMat2RotnBiasDev(Xext, X, b, dim, N));
  splitExtMat2RotnBias(Xext, X, b, dim, N);
  return 0;
}

void rescalePreConditionElem(int dim, int N, const float* X, float* out) {
  for (int t = 0; t < N; t++) {
    const float* x = X + (size_t)t * dim;
    float* o = out + (size_t)t * dim;
    double d = 0.0;
    for (int r = 0; r < dim; r++) d += (double)x[r] * o[r];
    float f = (float)(1.0 + d / ((double)(N - 1) - d));
    for (int r = 0; r < dim; r++) o[r] *= f;
  }
}

double getColumnSquareNorm(const float* x, int dim) {
  double sum = 0.0;
  for (int r = 0; r < dim; r++) sum += (double)x[r] * x[r];
  return sum;
}

float getScalingFactor4LRate(int N, const float* X, int dimX, const float* E, int dimE, float lRate, float maxS) {
  double s = 0.0;
  for (int t = 0; t < N; t++)
    s += std::sqrt(getColumnSquareNorm(X + (size_t)t * dimX, dimX)) *
         std::sqrt(getColumnSquareNorm(E + (size_t)t * dimE, dimE));
  return getScaleFactorFromSum(s, lRate, maxS);
}

float getScaleFactorFromColumnNorms(int N, const double* squaresX, const double* squaresE, float lRate, float maxS) {
  double s = 0.0;
  for (int t = 0; t < N; t++) s += std::sqrt(squaresX[t]) * std::sqrt(squaresE[t]);
  return getScaleFactorFromSum(s, lRate, maxS);
}

float getScaleFactorFromSum(double s, float lRate, float maxS) {
  double step = (double)lRate * s;
  return maxS >= step ? 1.0f : (float)(maxS / step);
}

void addBiasTerm2Mat(const float* X, const float* ones, float* Xext, int dim, int N) {
  for (int t = 0; t < N; t++) {
    for (int r = 0; r < dim; r++) Xext[(size_t)t * (dim + 1) + r] = X[(size_t)t * dim + r];
    Xext[(size_t)t * (dim + 1) + dim] = ones[t];
  }
}

void splitExtMat2RotnBias(const float* Xext, float* X, float* b, int dim, int N) {
  for (int t = 0; t < N; t++) {
    for (int r = 0; r < dim; r++) X[(size_t)t * dim + r] = Xext[(size_t)t * (dim + 1) + r];
    b[t] = Xext[(size_t)t * (dim + 1) + dim];
  }
}

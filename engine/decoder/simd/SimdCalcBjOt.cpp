#include "base/LoadBalance.h"
#include "base/LogAdd.h"
#include "SimdAModel.h"

// Written while recognisers are configured, read by every scoring thread.
static CalcSGMMProc calcSGMMP = calcSGMMLogMax;

// The weights lie after the block's SIMD_DIM dimensions whatever the dimension scored, so a
// shorter feature vector scores the leading dimensions and still adds the real weights.
void calcSPDF(const SPDF* spdf, int dim, const float* x, SFType* out) {
  SFType acc = spdf->gconst;
  int n = dim < SIMD_DIM ? dim : SIMD_DIM;
  for (int d = 0; d < n; d++) {
    for (int k = 0; k < 4; k++) {
      float diff = x[d] - spdf->dims[d].mean.v[k];
      acc.v[k] += diff * diff * spdf->dims[d].ivar.v[k];
    }
  }
  for (int k = 0; k < 4; k++) out->v[k] = acc.v[k] * -0.5f + spdf->weight.v[k];
}

float calcSGMMLogMax(const SGMM* sgmm, int dim, const float* x) {
  float best = LZERO;
  for (int b = 0; b < sgmm->n; b++) {
    SFType g;
    calcSPDF(getSPDF(sgmm, b), dim, x, &g);
    for (float score : g.v) best = score > best ? score : best;
  }
  return best;
}

// Three dimensions per step; the dimensions left over after the last whole step are taken one
// at a time rather than read past the end of x.
float calcSGMMLogMaxUnrolling(const SGMM* sgmm, int dim, const float* x) {
  float best = LZERO;
  if (dim > SIMD_DIM) dim = SIMD_DIM;
  for (int b = 0; b < sgmm->n; b++) {
    const SPDF* spdf = getSPDF(sgmm, b);
    const float* block = (const float*)spdf;
    SFType acc = spdf->gconst;
    int d = 0;
    for (; d + 3 <= dim; d += 3) {
      const float* mean = block + 4 + 8 * d;
      for (int k = 0; k < 4; k++) {
        float d0 = x[d] - mean[k], d1 = x[d + 1] - mean[k + 8], d2 = x[d + 2] - mean[k + 16];
        acc.v[k] += d0 * d0 * mean[k + 4] + d1 * d1 * mean[k + 12] + d2 * d2 * mean[k + 20];
      }
    }
    for (; d < dim; d++) {
      const float* mean = block + 4 + 8 * d;
      for (int k = 0; k < 4; k++) acc.v[k] += (x[d] - mean[k]) * (x[d] - mean[k]) * mean[k + 4];
    }
    for (int k = 0; k < 4; k++) {
      float score = acc.v[k] * -0.5f + spdf->weight.v[k];
      best = score > best ? score : best;
    }
  }
  return best;
}

float calcSGMMLogAdd(const SGMM* sgmm, int dim, const float* x) {
  LogAddProc add = getLogAddProc();
  float sum = LZERO;
  for (int b = 0; b < sgmm->n; b++) {
    SFType g;
    calcSPDF(getSPDF(sgmm, b), dim, x, &g);
    for (float score : g.v) sum = add(sum, score);
  }
  return sum;
}

CalcSGMMProc* setCalcSGMMProc(CalcSGMMProc proc) {
  calcSGMMP = proc;
  return &calcSGMMP;
}

int getSimdThreads() {
  int n = getNumPerCores();
  return n > 0 ? n : 1;
}

// Blocks are laid out for the image dimension; a larger one would read past them.
static bool scorable(const SGMMSet* set, int dim, int cacheSize) {
  return getSGMMNum(set) <= cacheSize && dim > 0 && dim <= SIMD_DIM;
}

static int scoreMixtures(const SGMMSet* set, int dim, const float* x, int cacheSize, float* cache, bool all) {
  if (!scorable(set, dim, cacheSize)) return -1;
  int n = getSGMMNum(set);
  CalcSGMMProc proc = calcSGMMP;
#pragma omp parallel for schedule(static) num_threads(getSimdThreads())
  for (int i = 0; i < n; i++) {
    const SGMM* sgmm = getSGMM(set, i);
    if (all || sgmm->active) cache[i] = proc(sgmm, dim, x);
  }
  return 0;
}

int calcSGMMSet(SGMMSet* set, int dim, const float* x, int cacheSize, float* cache) {
  return scoreMixtures(set, dim, x, cacheSize, cache, false);
}

int calcSGMMSetAll(const SGMMSet* set, int dim, const float* x, int cacheSize, float* cache) {
  return scoreMixtures(set, dim, x, cacheSize, cache, true);
}

int calcSGMMSet1MP(SGMMSet* set, int dim, const float* x, int cacheSize, float* cache) {
  if (!scorable(set, dim, cacheSize)) return -1;
  for (int i = 0; i < getSGMMNum(set); i++) {
    const SGMM* sgmm = getSGMM(set, i);
    if (sgmm->active) cache[i] = calcSGMMP(sgmm, dim, x);
  }
  return 0;
}

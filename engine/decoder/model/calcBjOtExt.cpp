#include "calcBjOtExt.h"

#include "base/LogAdd.h"

// Selected while recognisers are created or configured, read by every mixture evaluation.
static CalcGMMProc calcGMMP = floatCalcGMM;

void setCalcGMMProc(CalcGMMProc proc) { calcGMMP = proc; }
CalcGMMProc getCalcGMMProc() { return calcGMMP; }

void selectCalcGMMProc(int precalc, int fixedPoint) {
  if (fixedPoint) {
    calcGMMP = precalc == 1 ? fixedCachedCalcGMM : fixedCalcGMM;
    setLogAddProc(logMax);
  } else {
    calcGMMP = precalc == 1 ? floatCachedCalcGMM : floatCalcGMM;
  }
}

float floatCalcSVec(const SVec* svec, const float* x) {
  float sum = 0.0f;
  const float* pair = svec->pairs;
  for (uint32_t i = 0; i < svec->dim; i++, pair += 2) {
    float d = x[i] - pair[0];
    sum += d * d * pair[1];
  }
  return sum;
}

float floatCalcPDF(const PDF* pdf, const float* x) {
  float sum = pdf->gconst;
  for (uint32_t k = 0; k < pdf->n; k++) {
    const SVec* svec = (const SVec*)pdf->svec[k].p;
    sum += floatCalcSVec(svec, x);
    x += svec->dim;
  }
  return sum * -0.5f + pdf->weight;
}

// Sub-vectors of block b are evaluated from feature dimension b on.
static void calcSVecBlocks(SVecSet* set, const float* x, int32_t maxBlocks, bool firstPairOnly) {
  int32_t at = 0;
  for (int32_t b = 0; b < set->blockN && b < MAX_SVEC_BLOCKS; b++) {
    for (int32_t i = 0; i < set->blockSizes[b]; i++, at++) {
      if (b >= maxBlocks) continue;
      SVec* svec = (SVec*)set->table[at];
      if (firstPairOnly) {
        float d = x[b] - svec->pairs[0];
        svec->dist = d * d * svec->pairs[1];
      } else {
        svec->dist = floatCalcSVec(svec, x + b);
      }
    }
  }
}

void floatCalcSVecSet(SVecSet* set, const float* x) { calcSVecBlocks(set, x, MAX_SVEC_BLOCKS, false); }

void fixedCalcSVecSet(SVecSet* set, const float* x) { calcSVecBlocks(set, x, 34, true); }

static float cacheScore(GMM* gmm, float score) {
  gmm->cached = 1;
  gmm->score = score;
  return score;
}

float floatCalcGMM(GMM* gmm, const float* x, void*) {
  LogAddProc add = getLogAddProc();
  float score = LZERO;
  for (uint32_t k = 0; k < gmm->n; k++) score = add(score, floatCalcPDF((const PDF*)gmm->pdf[k].p, x));
  return cacheScore(gmm, score);
}

static float cachedDistanceSum(const PDF* pdf) {
  float sum = pdf->gconst;
  for (uint32_t k = 0; k < pdf->n; k++) sum += ((const SVec*)pdf->svec[k].p)->dist;
  return sum;
}

float floatCachedCalcGMM(GMM* gmm, const float*, void*) {
  LogAddProc add = getLogAddProc();
  float score = LZERO;
  for (uint32_t k = 0; k < gmm->n; k++) {
    const PDF* pdf = (const PDF*)gmm->pdf[k].p;
    score = add(score, cachedDistanceSum(pdf) * -0.5f + pdf->weight);
  }
  return cacheScore(gmm, score);
}

float fixedCalcGMM(GMM* gmm, const float* x, void*) {
  LogAddProc add = getLogAddProc();
  float score = LZERO;
  for (uint32_t k = 0; k < gmm->n; k++) {
    const PDF* pdf = (const PDF*)gmm->pdf[k].p;
    float sum = pdf->gconst;
    const float* at = x;
    for (uint32_t s = 0; s < pdf->n; s++) {
      SVec* svec = (SVec*)pdf->svec[s].p;
      if (!svec->cached) {
        svec->dist = floatCalcSVec(svec, at);
        svec->cached = 1;
      }
      sum += svec->dist;
      at += svec->dim;
    }
    score = add(score, sum + pdf->weight);
  }
  return cacheScore(gmm, score);
}

float fixedCachedCalcGMM(GMM* gmm, const float*, void*) {
  float best = -LZERO;
  const PDF* chosen = nullptr;
  for (uint32_t k = 0; k < gmm->n; k++) {
    const PDF* pdf = (const PDF*)gmm->pdf[k].p;
    float sum = cachedDistanceSum(pdf);
    if (sum < best) {
      best = sum;
      chosen = pdf;
    }
  }
  return cacheScore(gmm, chosen ? best + chosen->weight : LZERO);
}

float multiCalcGMM(GMM* gmm, const float* x, void*) {
  LogAddProc add = getLogAddProc();
  uint32_t half = gmm->n / 2;
  float first = LZERO, second = LZERO;
  for (uint32_t k = 0; k < gmm->n; k++) {
    float s = floatCalcPDF((const PDF*)gmm->pdf[k].p, x);
    if (k < half) first = add(first, s);
    else second = add(second, s);
  }
  return cacheScore(gmm, second > first ? second : first);
}

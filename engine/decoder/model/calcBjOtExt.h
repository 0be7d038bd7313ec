// State output scores b_j(o_t) of the classic model: the mixture procedures (float, fixed
// point, pre-computed, split, multi-condition), one of which is selected for the whole process.
#pragma once

#include "AModel.h"

// Scores a mixture on a feature vector and leaves the score cached in the mixture record.
// The context is the mixture's hook for the multi-condition procedure, else a NumberSet.
typedef float (*CalcGMMProc)(GMM* gmm, const float* x, void* context);

float floatCalcSVec(const SVec* svec, const float* x);
float floatCalcPDF(const PDF* pdf, const float* x);
void floatCalcSVecSet(SVecSet* set, const float* x);
void fixedCalcSVecSet(SVecSet* set, const float* x);

float floatCalcGMM(GMM* gmm, const float* x, void* context);
float floatCachedCalcGMM(GMM* gmm, const float* x, void* context);
float fixedCalcGMM(GMM* gmm, const float* x, void* context);
float fixedCachedCalcGMM(GMM* gmm, const float* x, void* context);
float multiCalcGMM(GMM* gmm, const float* x, void* context);

void setCalcGMMProc(CalcGMMProc proc);
CalcGMMProc getCalcGMMProc();
// The procedure the ENABLE_PRECALC value selects for a float (no number set) or fixed-point
// search, made current, with the matching log addition for a fixed-point search.
void selectCalcGMMProc(int precalc, int fixedPoint);

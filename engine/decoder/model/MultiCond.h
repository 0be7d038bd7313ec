// Multi-condition decoding: each mixture's densities form K groups of G (one per acoustic
// condition) and only the group that scored best is evaluated between re-choices.
#pragma once

#include <cstdint>

#include "AModel.h"

typedef struct MultiCond {
  GMMSet* set;
  int32_t frame;
  int32_t interval;  // frames between re-choices of every mixture's best condition
  int32_t K;
  int32_t G;
} MultiCond;

typedef struct MultiCondHook {
  MultiCond* mc;
  int32_t best;  // -1 until a condition was chosen
} MultiCondHook;

MultiCond* createMultiCond(GMMSet* set, int K, int G, int interval);
void freeMultiCond(MultiCond* mc);
void stepMultiCondFrame(MultiCond* mc, int t);
int attachMultiCondHook(MultiCond* mc);
void detachMultiCondHook(MultiCond* mc);
void resetMultiCondHook(MultiCond* mc);
float multiCondCalcGMM(GMM* gmm, const float* x, void* hook);

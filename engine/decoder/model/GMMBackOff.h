// Mixture back-off: a mixture may fall back on its own earlier scores, penalised by age,
// from a per-mixture history of the utterance's first 1000 frames.
#pragma once

#include <cstdint>
#include <cstdio>

#include "AModel.h"

enum { GMM_BACKOFF_HISTORY = 1000 };

typedef struct GMMBackOffHistory {
  int32_t count;
  float scores[GMM_BACKOFF_HISTORY];  // raw mixture scores by frame, log zero where none
} GMMBackOffHistory;

typedef struct GMMBackOff {
  int32_t length;
  int32_t depth;
  GMMSet* set;
} GMMBackOff;

GMMBackOff* createGMMBackOff();
void freeGMMBackOff(GMMBackOff* backOff);
int attachGMMBackOffHook(GMMBackOff* backOff, GMMSet* set, int depth);
void detachGMMBackOffHook(GMMBackOff* backOff);
void resetGMMBackOffHook(GMMBackOff* backOff);
float getGMMBackOffProb(GMMBackOff* backOff, GMMHandle* handle, int t, int depth, float score, float penalty);
void showGMMBackOffProb(FILE* file, const GMMHandle* handle, int count);

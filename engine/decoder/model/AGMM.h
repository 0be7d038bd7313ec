// Alternative mixture sets: for every mixture of the first model, a record naming up to four
// mixtures of an alternative model whose combined score is an alternative hypothesis.
#pragma once

#include <cstdint>
#include <cstdio>

#include "AModel.h"
#include "base/LogAdd.h"

enum { AGMM_MAX_MEMBERS = 4 };

typedef struct AGMM {
  int32_t cached;
  float score;
  int32_t n;
  int32_t members[AGMM_MAX_MEMBERS];  // indices into the owning model's mixture set
} AGMM;
static_assert(sizeof(AGMM) == 28, "alternative records are 28 bytes");

typedef struct AGMMSet {
  int32_t count;
  AGMM* records;
  struct AGMMSet* next;
} AGMMSet;

AGMMSet* createAGMMSet();
void freeAGMMSet(AGMMSet* set);
// Reads the optional header and one chunk of 28-byte records; 0, or -1 after a report.
int readAGMMSet(FILE* file, AGMMSet* set, int flag);
// Whether every member index lies inside a mixture set of gmmN mixtures.
bool checkAGMMSet(const AGMMSet* set, int32_t gmmN);
int sizeAGMM();
void resetAGMMSetBase(AGMMSet* set);
void resetAGMMSet(AModel* first);
// Stores in every mixture's hook its own index; -1 when another refinement holds the hooks.
int attachAGMMSet(AModel* model);
void detachAGMMSet(AModel* model);
float getAGMMScore(AModel* altModel, const GMMHandle* handle, const float* x, void* context);
void appendAGMMSet(AGMMSet* first, AGMMSet* set);
AGMMSet* getNthAGMMSet(AGMMSet* first, int n);
void setAGMMOpProc(LogAddProc proc);
void setAGMMNormWeight(int on);
void showAGMM(FILE* file, const AGMM* record);
void showAGMMSet(FILE* file, const AGMMSet* set);

// Alignment results: one record per aligned unit with its name, frame range and scores, in a
// singly linked list in time order.
#pragma once

#include <cstdint>
#include <cstdio>

#include "network/Arc.h"
#include "base/Symbol.h"

typedef struct AlignData {
  char* name;
  int32_t start;
  int32_t end;
  int32_t count;
  float* scores;
  struct AlignData* next;
} AlignData;

AlignData* createAlignData(const AutoSet* arcs, const SymbolHashSet* symbols, int arcIndex, int start, int end,
                           int count, const float* scores, int flags);
AlignData* createSAlignData(const char* name, int start, int end, int count, const float* scores);
void freeAlignData(AlignData* list);
void showAlignData(FILE* file, const AlignData* list);

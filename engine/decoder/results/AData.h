// Hypothesis units: a doubly linked list of time-stamped labelled units that the result
// texts are made from, with the word-boundary push and the merge of unlabelled units.
#pragma once

#include <cstdint>
#include <cstdio>

typedef struct AData {
  int32_t isym;
  int32_t osym;  // 0 = none
  int32_t flag;  // set once the unit's label was moved or taken by the boundary push
  int32_t st;    // first frame
  int32_t et;    // frame after the last
  float score;
  struct AData* next;
  struct AData* prev;
} AData;

AData* createAData(int isym, int osym, int st, int et, float score);
AData* joinAData(AData* first, AData* second);
void mergeAData(AData* unit, AData* next);
void pushADataToWB(AData* list, int wb);
void mergeADataEps(AData* list);
int isADataValid(const AData* list, int osym);
AData* getADataTail(AData* list);
float getStScore(const AData* unit);
// Drops each zero-length unit that repeats the labels of the unit before it.
void cleanAData(AData* list);
void freeAData(AData* list);
void showAData(FILE* file, const AData* list);

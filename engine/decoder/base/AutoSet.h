// The auto set: a growable array of items in insertion order, driven by an element-operation
// table, with its file form (a count, then each item's size and saved form).
#pragma once

#include <cstdint>
#include <cstdio>

#include "ElemOps.h"

typedef struct AutoSet {
  int32_t capacity;
  int32_t count;
  void** items;
  ElemOps ops;
} AutoSet;

typedef int (*AutoSetIterateProc)(void* item, void* argument, int flag);

AutoSet* createAutoSet(int capacity, ElemCreateProc create, ElemFreeProc free, ElemSizeProc size,
                       ElemSaveProc save, ElemReadProc read, ElemShowProc show);
int freeAutoSet(AutoSet* set);
int addAutoSetData(AutoSet* set, void* item);
void delAutoSetData(AutoSet* set, int index);
void delAutoSetDataWithoutAdjust(AutoSet* set, int index);
int getNum(const AutoSet* set);
void* getData(const AutoSet* set, int index);
void showAutoSet(FILE* file, const AutoSet* set);
int iterateAutoSet(AutoSet* set, AutoSetIterateProc procedure, void* argument, int flag);
void getAutoSetStatistics(const AutoSet* set, int* capacity, int* count, int* bytes);
int saveAutoSet(FILE* file, const AutoSet* set, int flag);
int readAutoSet(FILE* file, AutoSet* set, int flag);

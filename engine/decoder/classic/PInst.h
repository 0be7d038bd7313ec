// Phone instances of the classic search: the tokens of one HMM on one network arc, taken
// from a per-utterance pool, and the list of the active ones.
#pragma once

#include <cstdint>
#include <cstdio>

#include "model/AModel.h"
#include "base/MemBlock.h"
#include "search/Token.h"

typedef struct PInst {
  int32_t active;
  int32_t arc;   // index of the network arc the instance belongs to
  HMM* hmm;
  Token* tokens; // S+2: entry, the emitting states, exit
  float best;
} PInst;

typedef MemBlock PInstList;

typedef struct TheoryList {
  int32_t capacity;
  int32_t step;
  int32_t count;
  PInst** list;
} TheoryList;

PInstList* createPInstList(int perBlock, int blocks);
void freePInstList(PInstList* pool);
void initPInstList(PInstList* pool);
PInst* createPInst(PInstList* pool, HMM* hmm, Token* tokens);
void freePInst(PInstList* pool, PInst* instance);
void showPInst(FILE* file, const PInst* instance);

TheoryList* createTheoryList(int capacity, int step);
void freeTheoryList(TheoryList* list);
void initTheoryList(TheoryList* list);
// Appends an instance, growing the list by its step when full; -1 when it cannot grow.
int addTheoryList(TheoryList* list, PInst* instance);
void showPInstList(FILE* file, const TheoryList* list, int t);

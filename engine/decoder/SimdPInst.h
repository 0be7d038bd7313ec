// Phone instances of the SIMD search: the four-lane token of one phone model on one arc, the
// pool they come from, the list of active instances and the per-arc hook slots.
#pragma once

#include <cstdint>
#include <cstdio>

#include "MemBlock.h"
#include "SimdAModel.h"
#include "Token.h"

#pragma pack(push, 4)
typedef struct SToken {
  float scores[4];      // lane 0: entry; lanes 1-3: the emitting states
  uint32_t aligns[4];   // LP32 align handles, 0 = none
  int32_t arcs[4];      // arc through which each lane's path entered the instance
  Token exit;           // the token leaving the last state
} SToken;

typedef struct SPInst {
  SToken token;
  const SHMM* shmm;
  int32_t active;
  float best;   // best lane score of the last evaluation
  int32_t arc;  // arc the instance runs on
} SPInst;
#pragma pack(pop)
static_assert(sizeof(SToken) == 76, "a four-lane token is 76 bytes");
static_assert(sizeof(SPInst) == 96, "a phone instance is 96 bytes");

extern const SToken nullSToken;
extern const SToken startSToken;

typedef MemBlock SPInstList;
typedef MemBlock STokenList;

// Stand-alone four-lane tokens: from a pool (kept until the pool is emptied) or, without one,
// allocated on their own. createSToken gives n tokens set to nullSToken, or null.
STokenList* createSTokenList(int perBlock, int blocks);
void initSTokenList(STokenList* pool);
void freeSTokenList(STokenList* pool);
SToken* createSToken(STokenList* pool, int n);
void freeSToken(STokenList* pool, SToken* tokens);
// Set the four lanes and the exit token's score, align or id.
void setSTokenScore(SToken* token, float s);
void setSTokenAlign(SToken* token, uint32_t a);
void setSTokenArc(SToken* token, int32_t r);

typedef struct STheoryList {
  int32_t capacity;
  int32_t step;
  int32_t count;
  SPInst** items;
} STheoryList;

typedef struct SHookList {
  int32_t size;
  SPInst** slots;  // one per network arc
} SHookList;

SPInstList* createSPInstList(int perBlock, int blocks);
void initSPInstList(SPInstList* pool);
void freeSPInstList(SPInstList* pool);
SPInst* createSPInst(SPInstList* pool, const SHMM* shmm);
void freeSPInst(SPInstList* pool, SPInst* inst);

STheoryList* createSTheoryList(int capacity, int step);
void initSTheoryList(STheoryList* list);
void freeSTheoryList(STheoryList* list);
// Appends, growing by the step when full; -1 when growing fails (the list is unchanged).
int addSTheoryList(STheoryList* list, SPInst* inst);

SHookList* createSHookList(int size);
void initSHookList(SHookList* list);
void freeSHookList(SHookList* list);

// One frame of the instance's model on four lanes; returns the best new lane score.
float evalSPInst(SPInst* inst, const float* cache);
// The same frame for the score and align lanes only (arc lanes and exit token untouched);
// the new score lanes.
SFType evalSPInstOld(SPInst* inst, const float* cache);

void showSToken(FILE* file, const SToken* token);
void showSPInst(FILE* file, const SPInst* inst);
void showSPInstList(FILE* file, const STheoryList* list, int t);

// States of the classic recognition network and of word graphs: an id, a final flag and the
// list of the arcs that leave the state; their hash set keyed by id, and exit weights.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/AutoSet.h"
#include "base/HashSet.h"
#include "base/MemBlock.h"

typedef struct State {
  int32_t id;
  uint8_t flag;  // bit 0: final state
  int32_t capacity;
  int32_t count;
  int32_t* arcP;  // indices of the leaving arcs, in the order they were added
} State;

typedef struct ExitState {
  int32_t id;
  float weight;
} ExitState;

typedef HashSet StateHashSet;
typedef HashSet ExitStateHashSet;

State* createState();
void freeState(void* state);
int sizeState(const void* state);
int saveState(FILE* file, const void* state, int flag);
int readState(FILE* file, void* state, int flag);
void showState(FILE* file, const State* state);
int addArc(State* state, int32_t arcIndex);
void delArc(State* state, int position);
int detachArc(State* state, int32_t arcIndex);
void syncStateArcs(State* state, int32_t limit, int32_t shift);
void syncStateArcsHashSet(StateHashSet* states, int32_t limit, int32_t shift);
State* cloneState(const State* state);

typedef AutoSet StateSet;
StateSet* createStateSet(int capacity);
void freeStateSet(StateSet* set);
int saveStateSet(FILE* file, const StateSet* set, int flag);
int readStateSet(FILE* file, StateSet* set, int flag);

StateHashSet* createStateHashSet(int buckets);
void freeStateHashSet(StateHashSet* set);
int saveStateHashSet(FILE* file, const StateHashSet* set, int flag);
int readStateHashSet(FILE* file, StateHashSet* set, int flag);
StateHashSet* cloneStateHashSet(const StateHashSet* set);
// The largest state id in the table, -1 when it is empty.
int32_t getLargestStateId(const StateHashSet* set);

// A pool of states (a state from the pool, or a separate one without a pool).
typedef MemBlock StateList;
StateList* createStateList(int perBlock, int blocks);
void freeStateList(StateList* pool);
void initStateList(StateList* pool);
State* createStateExt(StateList* pool);
void freeStateExt(State* state);

ExitState* createExitState();
void showExitState(FILE* file, const ExitState* exit);
ExitStateHashSet* createExitStateHashSet(int buckets);
void freeExitStateHashSet(ExitStateHashSet* set);
ExitStateHashSet* cloneExitStateHashSet(const ExitStateHashSet* set);
float getExitStateWeight(const ExitStateHashSet* exits, int32_t id);
ExitState* setExitStateWeight(ExitStateHashSet* exits, int32_t id, float weight);

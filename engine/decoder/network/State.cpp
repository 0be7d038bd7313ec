#include "State.h"

#include <cstring>

#include "base/Error.h"
#include "base/SysIo.h"

State* createState() {
  State* state = (State*)ucalloc(1, sizeof(State));
  if (!state) {
    LError(ERR_CREATE, "createState", "Fail to create State");
    return nullptr;
  }
  state->id = -1;
  return state;
}

static void* createStateItem() { return createState(); }

void freeState(void* state) {
  if (!state) return;
  ufree(((State*)state)->arcP);
  ufree(state);
}

int sizeState(const void* state) { return 21 + 4 * ((const State*)state)->count; }

int saveState(FILE* file, const void* item, int flag) {
  if (flag == 0) return 1;
  const State* state = (const State*)item;
  int32_t head[3] = {state->id, state->count, state->count};
  if (ufwrite(head, 4, 3, file) != 3) return -1;
  if (state->count == 0) return 1;
  return ufwrite(state->arcP, 4, (size_t)state->count, file) == (size_t)state->count ? 1 : -1;
}

int readState(FILE* file, void* item, int flag) {
  if (flag == 0) return 0;
  State* state = (State*)item;
  int32_t head[3];
  long left = ufremaining(file);
  if (ufread(head, 4, 3, file) != 3) return -1;
  // The list holds count indices within a capacity that the bytes left can back.
  if (head[1] < 0 || head[2] < 0 || head[2] > head[1] || (left >= 0 && head[2] > (left - 12) / 4)) return -1;
  int32_t capacity = head[2] > 0 ? head[2] : 0;
  int32_t* arcP = (int32_t*)umalloc((size_t)(capacity > 0 ? capacity : 1) * 4);
  if (!arcP || ufread(arcP, 4, (size_t)head[2], file) != (size_t)head[2]) {
    ufree(arcP);
    return -1;
  }
  ufree(state->arcP);
  state->id = head[0];
  state->capacity = capacity;
  state->count = head[2];
  state->arcP = arcP;
  return 0;
}

void showState(FILE* file, const State* state) {
  ufprintf(file, "state-id=%5d, flag=%d :", state->id, state->flag);
  for (int32_t i = 0; i < state->count; i++) ufprintf(file, "%10d", state->arcP[i]);
  ufprintf(file, "\n");
}

static void showStateItem(FILE* file, const void* state) { showState(file, (const State*)state); }

int addArc(State* state, int32_t arcIndex) {
  if (state->count == state->capacity) {
    int64_t grown = (int64_t)state->count + state->count / 2 + 1;
    int32_t* arcP = grown > INT32_MAX / 4 ? nullptr : (int32_t*)urealloc(state->arcP, (size_t)grown * 4);
    if (!arcP) {
      LError(ERR_CREATE, "addArc", "Fail to create arcP");
      return -1;
    }
    for (int64_t i = state->capacity; i < grown; i++) arcP[i] = -1;
    state->arcP = arcP;
    state->capacity = (int32_t)grown;
  }
  state->arcP[state->count++] = arcIndex;
  return 0;
}

void delArc(State* state, int position) {
  if (position < 0 || position >= state->count) return;
  memmove(state->arcP + position, state->arcP + position + 1, (size_t)(state->count - position - 1) * 4);
  state->arcP[--state->count] = -1;
}

int detachArc(State* state, int32_t arcIndex) {
  for (int32_t i = 0; i < state->count; i++) {
    if (state->arcP[i] != arcIndex) continue;
    delArc(state, i);
    return 0;
  }
  return -1;
}

void syncStateArcs(State* state, int32_t limit, int32_t shift) {
  for (int32_t i = 0; i < state->count; i++)
    if (state->arcP[i] > limit) state->arcP[i] -= shift;
}

void syncStateArcsHashSet(StateHashSet* states, int32_t limit, int32_t shift) {
  for (int b = 0; b < states->bucketN; b++)
    for (HashItem* item = states->buckets[b]; item; item = item->next)
      syncStateArcs((State*)item->data, limit, shift);
}

State* cloneState(const State* state) {
  State* copy = createState();
  if (!copy) return nullptr;
  copy->id = state->id;
  copy->flag = state->flag;
  for (int32_t i = 0; i < state->count; i++) {
    if (addArc(copy, state->arcP[i]) < 0) {
      freeState(copy);
      return nullptr;
    }
  }
  return copy;
}

StateSet* createStateSet(int capacity) {
  return createAutoSet(capacity, createStateItem, freeState, sizeState, saveState, readState, showStateItem);
}

void freeStateSet(StateSet* set) {
  if (set) freeAutoSet(set);
}

int saveStateSet(FILE* file, const StateSet* set, int flag) { return saveAutoSet(file, set, flag); }
int readStateSet(FILE* file, StateSet* set, int flag) { return readAutoSet(file, set, flag); }

StateList* createStateList(int perBlock, int blocks) { return createMemBlock(perBlock, sizeof(State), blocks); }
void freeStateList(StateList* pool) { freeMemBlock(pool); }
void initStateList(StateList* pool) { initMemBlock(pool); }

State* createStateExt(StateList* pool) {
  State* state = pool ? (State*)createMemBlockData(pool, 1) : (State*)ucalloc(1, sizeof(State));
  if (!state) {
    LError(ERR_CREATE, "createStateExt", "%s", "");
    return nullptr;
  }
  *state = State{-1, 0, 0, 0, nullptr};
  return state;
}

// Pooled states go with their pool.
void freeStateExt(State*) {}

StateHashSet* createStateHashSet(int buckets) {
  return createHashSet(buckets, createStateItem, freeState, sizeState, saveState, readState, showStateItem);
}

void freeStateHashSet(StateHashSet* set) {
  if (set) freeHashSet(set);
}

int saveStateHashSet(FILE* file, const StateHashSet* set, int flag) { return saveHashSet(file, set, flag); }
int readStateHashSet(FILE* file, StateHashSet* set, int flag) { return readHashSet(file, set, flag); }

StateHashSet* cloneStateHashSet(const StateHashSet* set) {
  if (!set) return nullptr;
  StateHashSet* clone = createStateHashSet(set->bucketN);
  for (int b = 0; clone && b < set->bucketN; b++) {
    for (const HashItem* item = set->buckets[b]; item; item = item->next) {
      State* copy = cloneState((const State*)item->data);
      if (!copy || !addHashData(clone, (uint32_t)item->key, copy)) {
        freeState(copy);
        freeStateHashSet(clone);
        return nullptr;
      }
    }
  }
  if (clone) clone->idCounter = set->idCounter;
  return clone;
}

int32_t getLargestStateId(const StateHashSet* set) {
  int32_t largest = -1;
  for (int b = 0; b < set->bucketN; b++)
    for (const HashItem* item = set->buckets[b]; item; item = item->next)
      if (item->key > largest) largest = item->key;
  return largest;
}

ExitState* createExitState() {
  ExitState* exit = (ExitState*)umalloc(sizeof(ExitState));
  if (!exit) {
    LError(ERR_CREATE, "createExitState", "Fail to create State");
    return nullptr;
  }
  *exit = ExitState{-1, 0.0f};
  return exit;
}

static void* createExitItem() { return createExitState(); }
static void freeExitItem(void* exit) { ufree(exit); }

void showExitState(FILE* file, const ExitState* exit) {
  ufprintf(file, "exit-id=%5d, weight=%f :", exit->id, exit->weight);
  ufprintf(file, "\n");
}

static void showExitItem(FILE* file, const void* exit) { showExitState(file, (const ExitState*)exit); }

ExitStateHashSet* createExitStateHashSet(int buckets) {
  return createHashSet(buckets, createExitItem, freeExitItem, nullptr, nullptr, nullptr, showExitItem);
}

void freeExitStateHashSet(ExitStateHashSet* set) {
  if (set) freeHashSet(set);
}

ExitStateHashSet* cloneExitStateHashSet(const ExitStateHashSet* set) {
  if (!set) return nullptr;
  ExitStateHashSet* clone = createExitStateHashSet(set->bucketN);
  for (int b = 0; clone && b < set->bucketN; b++) {
    for (const HashItem* item = set->buckets[b]; item; item = item->next) {
      const ExitState* exit = (const ExitState*)item->data;
      if (!setExitStateWeight(clone, exit->id, exit->weight)) {
        freeExitStateHashSet(clone);
        return nullptr;
      }
    }
  }
  return clone;
}

float getExitStateWeight(const ExitStateHashSet* exits, int32_t id) {
  const ExitState* exit = id >= 0 ? (const ExitState*)getHashData(exits, (uint32_t)id) : nullptr;
  return exit ? exit->weight : 0.0f;
}

ExitState* setExitStateWeight(ExitStateHashSet* exits, int32_t id, float weight) {
  if (id < 0) return nullptr;
  ExitState* existing = (ExitState*)getHashData(exits, (uint32_t)id);
  if (existing) return existing;
  ExitState* exit = createExitState();
  if (!exit) return nullptr;
  exit->id = id;
  exit->weight = weight;
  if (!addHashData(exits, (uint32_t)id, exit)) {
    ufree(exit);
    return nullptr;
  }
  return exit;
}

#include "PInst.h"

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/NumberSet.h"
#include "base/SysIo.h"

PInstList* createPInstList(int perBlock, int blocks) { return createMemBlock(perBlock, sizeof(PInst), blocks); }
void freePInstList(PInstList* pool) { freeMemBlock(pool); }
void initPInstList(PInstList* pool) { initMemBlock(pool); }

PInst* createPInst(PInstList* pool, HMM* hmm, Token* tokens) {
  PInst* instance = pool ? (PInst*)createMemBlockData(pool, 1) : (PInst*)umalloc(sizeof(PInst));
  if (!instance) {
    if (pool) LError(ERR_CREATE, "createPInst", "Fail to create PInst");
    else LError(ERR_CREATE, "createSPInst", "Fail to create SPInst");
    return nullptr;
  }
  *instance = PInst{0, -1, hmm, tokens, LZERO};
  return instance;
}

void freePInst(PInstList* pool, PInst* instance) {
  if (!pool) ufree(instance);
}

void showPInst(FILE* file, const PInst* instance) {
  int n = (int)instance->hmm->S + 2;
  const Token* tokens = instance->tokens;
  ufprintf(file, "** arc %d\n", instance->arc);
  for (int i = 1; i <= n; i++) ufprintf(file, "%15d", i);
  ufprintf(file, "\n");
  for (int i = 0; i < n; i++) ufprintf(file, "%15d", tokens[i].id);
  ufprintf(file, "\n");
  for (int i = 0; i < n; i++) {
    if (tokens[i].align.ref) ufprintf(file, "%15d", tokens[i].align.ref->label);
    else ufprintf(file, "%15s", "NULL");
  }
  ufprintf(file, "\n");
  for (int i = 0; i < n; i++) {
    if (tokens[i].score <= LSMALL) ufprintf(file, "%15s", "----");
    else ufprintf(file, "%15.5f", AL2F(tokens[i].score));
  }
  ufprintf(file, "\n\n");
}

TheoryList* createTheoryList(int capacity, int step) {
  TheoryList* list = (TheoryList*)ucalloc(1, sizeof(TheoryList));
  if (!list) {
    LError(ERR_CREATE, "createTheoryList", "Fail to create TheoryList");
    return nullptr;
  }
  list->capacity = capacity > 0 ? capacity : 1;
  list->step = step > 0 ? step : 1;
  list->list = (PInst**)umalloc((size_t)list->capacity * sizeof(PInst*));
  if (!list->list) {
    LError(ERR_CREATE, "createTheoryList", "Fail to create hypoP");
    ufree(list);
    return nullptr;
  }
  return list;
}

void freeTheoryList(TheoryList* list) {
  if (!list) return;
  ufree(list->list);
  ufree(list);
}

void initTheoryList(TheoryList* list) {
  for (int32_t i = 0; i < list->count; i++) list->list[i]->active = 0;
  list->count = 0;
}

int addTheoryList(TheoryList* list, PInst* instance) {
  if (list->count == list->capacity) {
    int64_t grown = (int64_t)list->capacity + list->step;
    PInst** bigger = grown > INT32_MAX / 8 ? nullptr : (PInst**)urealloc(list->list, (size_t)grown * sizeof(PInst*));
    if (!bigger) {
      LError(ERR_CREATE, "createTheoryList", "Fail to create hypoP");
      return -1;
    }
    list->list = bigger;
    list->capacity = (int32_t)grown;
  }
  list->list[list->count++] = instance;
  return 0;
}

void showPInstList(FILE* file, const TheoryList* list, int t) {
  ufprintf(file, "[%3d]-----------------------\n", t);
  for (int32_t i = 0; i < list->count; i++) showPInst(file, list->list[i]);
}

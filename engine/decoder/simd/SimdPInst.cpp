#include "SimdPInst.h"

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/SysIo.h"

const SToken nullSToken = {{LZERO, LZERO, LZERO, LZERO}, {0, 0, 0, 0}, {-1, -1, -1, -1}, nullToken};
const SToken startSToken = {{0, LZERO, LZERO, LZERO}, {0, 0, 0, 0}, {-1, -1, -1, -1}, nullToken};

SPInstList* createSPInstList(int perBlock, int blocks) {
  return createAlignedMemBlock(perBlock, (int)sizeof(SPInst), blocks, 16);
}

void initSPInstList(SPInstList* pool) { initMemBlock(pool); }

void freeSPInstList(SPInstList* pool) { freeAlignedMemBlock(pool); }

SPInst* createSPInst(SPInstList* pool, const SHMM* shmm) {
  SPInst* inst = pool ? (SPInst*)createAlignedMemBlockData(pool, 1) : (SPInst*)ualign_malloc(sizeof(SPInst));
  if (!inst) {
    LError(ERR_CREATE, "createSPInst", "Fail to create SPInst");
    return nullptr;
  }
  inst->token = nullSToken;
  inst->shmm = shmm;
  inst->active = 0;
  inst->best = LZERO;
  inst->arc = -1;
  return inst;
}

void freeSPInst(SPInstList* pool, SPInst* inst) {
  if (!pool) ualign_free(inst);
}

STokenList* createSTokenList(int perBlock, int blocks) {
  return createMemBlock(perBlock, (int)sizeof(SToken), blocks);
}

void initSTokenList(STokenList* pool) { initMemBlock(pool); }

void freeSTokenList(STokenList* pool) { freeMemBlock(pool); }

SToken* createSToken(STokenList* pool, int n) {
  SToken* tokens = nullptr;
  if (n >= 1) tokens = pool ? (SToken*)createMemBlockData(pool, n) : (SToken*)umalloc(sizeof(SToken) * (size_t)n);
  if (!tokens) {
    LError(ERR_CREATE, "createSToken", "Fail to create SToken");
    return nullptr;
  }
  for (int i = 0; i < n; i++) tokens[i] = nullSToken;
  return tokens;
}

void freeSToken(STokenList* pool, SToken* tokens) {
  if (!pool) ufree(tokens);
}

void setSTokenScore(SToken* token, float s) {
  for (float& lane : token->scores) lane = s;
  token->exit.score = s;
}

void setSTokenAlign(SToken* token, uint32_t a) {
  for (uint32_t& lane : token->aligns) lane = a;
  token->exit.align.handle = a;
}

void setSTokenArc(SToken* token, int32_t r) {
  for (int32_t& lane : token->arcs) lane = r;
  token->exit.id = r;
}

STheoryList* createSTheoryList(int capacity, int step) {
  STheoryList* list = (STheoryList*)ucalloc(1, sizeof(STheoryList));
  if (!list) {
    LError(ERR_CREATE, "createSTheoryList", "Fail to create STheoryList");
    return nullptr;
  }
  list->items = (SPInst**)umalloc((size_t)(capacity > 0 ? capacity : 1) * sizeof(SPInst*));
  if (!list->items) {
    LError(ERR_CREATE, "createSTheoryList", "Fail to create hypoP");
    ufree(list);
    return nullptr;
  }
  list->capacity = capacity > 0 ? capacity : 1;
  list->step = step > 0 ? step : 1;
  return list;
}

void initSTheoryList(STheoryList* list) {
  for (int i = 0; i < list->count; i++) list->items[i]->active = 0;
  list->count = 0;
}

void freeSTheoryList(STheoryList* list) {
  if (!list) return;
  ufree(list->items);
  ufree(list);
}

int addSTheoryList(STheoryList* list, SPInst* inst) {
  if (list->count == list->capacity) {
    if (list->capacity > INT32_MAX - list->step) return -1;
    int grown = list->capacity + list->step;
    SPInst** items = (SPInst**)urealloc(list->items, (size_t)grown * sizeof(SPInst*));
    if (!items) {
      LError(ERR_CREATE, "addSTheoryList", "Fail to create hypoP");
      return -1;
    }
    list->items = items;
    list->capacity = grown;
  }
  list->items[list->count++] = inst;
  return 0;
}

SHookList* createSHookList(int size) {
  SHookList* list = (SHookList*)ucalloc(1, sizeof(SHookList));
  if (!list) {
    LError(ERR_CREATE, "createSHookList", "Fail to create SHookList");
    return nullptr;
  }
  list->slots = (SPInst**)ucalloc((size_t)(size > 0 ? size : 1), sizeof(SPInst*));
  if (!list->slots) {
    LError(ERR_CREATE, "createSHookList", "Fail to create hookP %d", size);
    ufree(list);
    return nullptr;
  }
  list->size = size;
  return list;
}

void initSHookList(SHookList* list) {
  for (int i = 0; i < list->size; i++) {
    if (list->slots[i]) list->slots[i]->active = 0;
    list->slots[i] = nullptr;
  }
}

void freeSHookList(SHookList* list) {
  if (!list) return;
  ufree(list->slots);
  ufree(list);
}

SFType evalSPInstOld(SPInst* inst, const float* cache) {
  stepSPInstLanes(inst, cache, false);
  SFType scores;
  for (int k = 0; k < 4; k++) scores.v[k] = inst->token.scores[k];
  return scores;
}

void showSToken(FILE* file, const SToken* token) {
  ufprintf(file, "%10s : [ ", "arc");
  for (int32_t arc : token->arcs) ufprintf(file, "%10d", arc);
  ufprintf(file, "%10d ]\n%10s : [ ", token->exit.id, "align");
  for (uint32_t align : token->aligns) ufprintf(file, "%10x", align);
  ufprintf(file, "%10x ]\n%10s : [ ", (uint32_t)token->exit.align.handle, "score");
  for (float score : token->scores) ufprintf(file, "%10.2e", score);
  ufprintf(file, "%10.2e ]\n", token->exit.score);
}

void showSPInst(FILE* file, const SPInst* inst) { showSToken(file, &inst->token); }

void showSPInstList(FILE* file, const STheoryList* list, int t) {
  ufprintf(file, "[%3d:%d]-----------------------\n", t, list->count);
  for (int i = 0; i < list->count; i++) showSPInst(file, list->items[i]);
}

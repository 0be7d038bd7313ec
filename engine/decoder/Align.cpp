#include "Align.h"

#include "Error.h"
#include "SysIo.h"

AlignList* createAlignList(int perBlock, int blocks) { return createMemBlock(perBlock, sizeof(Align), blocks); }

void freeAlignList(AlignList* pool) { freeMemBlock(pool); }

void initAlignList(AlignList* pool) { initMemBlock(pool); }

Align* createAlignLP32(AlignList* pool, uint32_t* handle) {
  Align* record = (Align*)createMemBlockDataLP32(pool, 1, handle);
  if (record) record->prev.handle = 0;
  return record;
}

Align* createAlign(AlignList* pool) { return createAlignLP32(pool, nullptr); }

void freeAlign() {}

void showAlign(FILE* file, const Align* record) {
  const Align* prev = record->prev.ref;
  ufprintf(file, "[%5d %5d %10.2f] %5d %10d %10.2f\n", prev ? prev->frame + 1 : 0, record->frame + 1,
           prev ? record->score - prev->score : record->score, record->frame, record->label, record->score);
}

void showAlignList(FILE* file, const AlignList* pool) {
  for (int block = 1; block <= pool->blocksInUse; block++) {
    int n = block < pool->blocksInUse ? pool->perBlock : pool->used;
    for (int index = 1; index <= n; index++) showAlign(file, (const Align*)getMemBlockPtr(pool, block, index));
  }
}

int64_t getAlignListCount(const AlignList* pool) {
  return (int64_t)(pool->blocksInUse - 1) * pool->perBlock + pool->used;
}

uint32_t getAlignHandleAt(const AlignList* pool, int64_t position) {
  uint32_t block = (uint32_t)(position / pool->perBlock) + 1;
  return (block << pool->indexBits) | (uint32_t)(position % pool->perBlock + 1);
}

static int64_t positionOf(const AlignList* pool, uint32_t handle) {
  return (int64_t)((handle >> pool->indexBits) - 1) * pool->perBlock + (handle & ((1u << pool->indexBits) - 1)) - 1;
}

int startAlignMarks(const AlignList* pool, AlignMarks* marks) {
  int64_t n = getAlignListCount(pool);
  if (n > marks->capacity) {
    int64_t grown = n + pool->perBlock;
    uint32_t* slots = (uint32_t*)urealloc(marks->slots, (size_t)grown * sizeof(uint32_t));
    if (!slots) {
      LError(ERR_CREATE, "startAlignMarks", "Fail to create marks");
      return -1;
    }
    marks->slots = slots;
    marks->capacity = grown;
  }
  for (int64_t p = 0; p < n; p++) marks->slots[p] = 0;
  return 0;
}

void markAlignChainLP32(const AlignList* pool, AlignMarks* marks, uint32_t handle) {
  while (handle) {
    int64_t p = positionOf(pool, handle);
    if (marks->slots[p]) return;  // the rest of the chain is marked already
    marks->slots[p] = 1;
    handle = (uint32_t)((const Align*)LP32ToLP64(pool, handle))->prev.handle;
  }
}

// A record's predecessor lies before it in the pool, so its new handle is known when the
// record moves.
int64_t compactAlignListLP32(AlignList* pool, AlignMarks* marks) {
  int64_t n = getAlignListCount(pool), kept = 0;
  for (int64_t p = 0; p < n; p++) {
    if (!marks->slots[p]) continue;
    uint32_t to = getAlignHandleAt(pool, kept++);
    Align* record = (Align*)LP32ToLP64(pool, getAlignHandleAt(pool, p));
    Align* moved = (Align*)LP32ToLP64(pool, to);
    if (moved != record) *moved = *record;
    moved->prev.handle = movedAlignLP32(pool, marks, (uint32_t)moved->prev.handle);
    marks->slots[p] = to;
  }
  int32_t blocks = kept ? (int32_t)((kept + pool->perBlock - 1) / pool->perBlock) : 1;
  pool->blocksInUse = blocks;
  pool->used = (int32_t)(kept - (int64_t)(blocks - 1) * pool->perBlock);
  pool->current = pool->blocks[blocks - 1];
  return kept;
}

uint32_t movedAlignLP32(const AlignList* pool, const AlignMarks* marks, uint32_t handle) {
  return handle ? marks->slots[positionOf(pool, handle)] : 0;
}

void freeAlignMarks(AlignMarks* marks) {
  ufree(marks->slots);
  marks->slots = nullptr;
  marks->capacity = 0;
}

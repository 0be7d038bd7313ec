#include "Align.h"

#include "base/Error.h"
#include "base/SysIo.h"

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

void cutAlignList(AlignList* pool, int64_t count) {
  int32_t blocks = count ? (int32_t)((count + pool->perBlock - 1) / pool->perBlock) : 1;
  pool->blocksInUse = blocks;
  pool->used = (int32_t)(count - (int64_t)(blocks - 1) * pool->perBlock);
  pool->current = pool->blocks[blocks - 1];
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
  cutAlignList(pool, kept);
  return kept;
}

uint32_t movedAlignLP32(const AlignList* pool, const AlignMarks* marks, uint32_t handle) {
  return handle ? marks->slots[positionOf(pool, handle)] : 0;
}

int insertAlignRecordsLP32(AlignList* pool, AlignMarks* marks, const Align* records, const uint32_t* before,
                           int64_t n) {
  if (n == 0) return 0;
  int64_t old = getAlignListCount(pool);
  if (startAlignMarks(pool, marks) < 0) return -1;
  // Where each record goes: the marks say it for the pool's records.
  for (int64_t p = 0, k = 0; p < old; p++) {
    while (k < n && before[k] <= p) k++;
    marks->slots[p] = getAlignHandleAt(pool, p + k);
  }
  for (int64_t k = 0; k < n; k++) {
    uint32_t handle;
    if (!createAlignLP32(pool, &handle)) {
      cutAlignList(pool, old);
      return -1;
    }
  }
  // From the end down, so that no record is overwritten before it has moved.
  int64_t k = n - 1;
  for (int64_t p = old - 1; p >= -1; p--) {
    for (; k >= 0 && (int64_t)before[k] > p; k--) {
      Align* to = (Align*)LP32ToLP64(pool, getAlignHandleAt(pool, p + 1 + k));
      *to = records[k];
      to->prev.handle = movedAlignLP32(pool, marks, (uint32_t)records[k].prev.handle);
    }
    if (p < 0) break;
    Align* from = (Align*)LP32ToLP64(pool, getAlignHandleAt(pool, p));
    Align* to = (Align*)LP32ToLP64(pool, marks->slots[p]);
    if (to != from) *to = *from;
    to->prev.handle = movedAlignLP32(pool, marks, (uint32_t)to->prev.handle);
  }
  return 0;
}

void freeAlignMarks(AlignMarks* marks) {
  ufree(marks->slots);
  marks->slots = nullptr;
  marks->capacity = 0;
}

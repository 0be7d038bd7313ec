#include "Align.h"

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

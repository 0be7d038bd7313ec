// Align records: the back-pointer records both searches chain to recover word and phone
// boundaries, taken from block pools and linked by address or by LP32 handle.
#pragma once

#include <cstdint>
#include <cstdio>

#include "MemBlock.h"

#pragma pack(push, 4)
// The previous record of a path: an address in the classic search, an LP32 handle in the
// low 32 bits (upper half 0) in the SIMD search; 0 means none.
typedef union AlignLink {
  struct Align* ref;
  uint64_t handle;
} AlignLink;

typedef struct Align {
  int32_t frame;  // last frame of the unit the record closes
  int32_t label;  // arc through which the token left the unit
  float score;    // accumulated score at that point
  AlignLink prev;
  float partial[3];
} Align;
#pragma pack(pop)
static_assert(sizeof(AlignLink) == 8, "an align link is a 64-bit slot");
static_assert(sizeof(Align) == 32, "align records are 32 bytes");

typedef MemBlock AlignList;

AlignList* createAlignList(int perBlock, int blocks);
void freeAlignList(AlignList* pool);
void initAlignList(AlignList* pool);
Align* createAlign(AlignList* pool);
Align* createAlignLP32(AlignList* pool, uint32_t* handle);
void freeAlign();
void showAlign(FILE* file, const Align* record);
void showAlignList(FILE* file, const AlignList* pool);

// Calls visit on every record of an align pool, block by block in pool order.
template <typename Visit>
void forEachAlign(const AlignList* pool, Visit visit) {
  for (int32_t b = 0; pool && b < pool->blocksInUse; b++) {
    int32_t n = b == pool->blocksInUse - 1 ? pool->used : pool->perBlock;
    for (int32_t i = 0; i < n; i++) visit((const Align*)(pool->blocks[b] + (size_t)i * (size_t)pool->recordSize));
  }
}

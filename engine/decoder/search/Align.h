// Align records: the back-pointer records both searches chain to recover word and phone
// boundaries, taken from block pools and linked by address or by LP32 handle.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/MemBlock.h"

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

// Reclaiming the records of an LP32 pool during an utterance: the records that must stay are
// marked with the chains behind them, then slid down in pool order, so that scans of the pool
// meet the kept records in their old order. Handles held elsewhere are translated with
// movedAlignLP32. The marks are kept between reclaims so that a reclaim allocates only when
// the pool has grown.
typedef struct AlignMarks {
  uint32_t* slots;  // per record in use: 0 unmarked; after compacting, the record's new handle
  int64_t capacity;
} AlignMarks;

// Inline: the search asks it for every word end it passes on.
inline int64_t getAlignListCount(const AlignList* pool) {
  return (int64_t)(pool->blocksInUse - 1) * pool->perBlock + pool->used;
}
uint32_t getAlignHandleAt(const AlignList* pool, int64_t position);
// Clears a mark per record in use; -1 when the marks cannot grow (nothing is to be reclaimed).
int startAlignMarks(const AlignList* pool, AlignMarks* marks);
// Marks the record of handle and every record before it on its chain.
void markAlignChainLP32(const AlignList* pool, AlignMarks* marks, uint32_t handle);
// Keeps the marked records only; the number kept.
int64_t compactAlignListLP32(AlignList* pool, AlignMarks* marks);
// The pool holds its first `count` records only (at most its count); its blocks stay.
void cutAlignList(AlignList* pool, int64_t count);
// The handle of a record after compacting or inserting (0 stays 0).
uint32_t movedAlignLP32(const AlignList* pool, const AlignMarks* marks, uint32_t handle);
// Puts n records into the pool, record k before the one at position before[k] (the count for
// after the last; non-decreasing in k), their links and those of the pool's records translated.
// The marks then translate the old handles. 0, or -1 when the pool or the marks cannot grow
// (nothing has changed then).
int insertAlignRecordsLP32(AlignList* pool, AlignMarks* marks, const Align* records, const uint32_t* before,
                           int64_t n);
void freeAlignMarks(AlignMarks* marks);

// Marks the records for which keep(record) holds, with their chains.
template <typename Keep>
void markAlignRecordsLP32(const AlignList* pool, AlignMarks* marks, Keep keep) {
  int64_t n = getAlignListCount(pool);
  for (int64_t p = 0; p < n; p++) {
    uint32_t handle = getAlignHandleAt(pool, p);
    if (!marks->slots[p] && keep((const Align*)LP32ToLP64(pool, handle))) markAlignChainLP32(pool, marks, handle);
  }
}

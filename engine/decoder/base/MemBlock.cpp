#include "MemBlock.h"

#include <cstring>

#include "Error.h"
#include "SysIo.h"

// Allocates blocks [from, to) of the pool; on failure the blocks made here are released.
static int allocBlocks(MemBlock* pool, int from, int to) {
  size_t bytes = (size_t)pool->perBlock * (size_t)pool->recordSize;
  for (int i = from; i < to; i++) {
    pool->blocks[i] = (char*)ualign_malloc(bytes);
    if (!pool->blocks[i]) {
      LError(ERR_CREATE, "createMemBlockiData", "Fail to create memBlkP[i]");
      for (int j = from; j < i; j++) ualign_free(pool->blocks[j]);
      return -1;
    }
  }
  return 0;
}

static MemBlock* makePool(int perBlock, int recordSize, int blocks, int indexBits) {
  if (perBlock <= 0 || recordSize <= 0 || blocks <= 0) {
    LError(ERR_RANGE, "createMemBlock", "Out of range %d", perBlock <= 0 ? perBlock : recordSize <= 0 ? recordSize : blocks);
    return nullptr;
  }
  MemBlock* pool = (MemBlock*)ucalloc(1, sizeof(MemBlock));
  if (!pool) {
    LError(ERR_CREATE, "createMemBlock", "Fail to create MemBlock");
    return nullptr;
  }
  pool->perBlock = perBlock;
  pool->recordSize = recordSize;
  pool->blocksAllocated = blocks;
  pool->step = blocks;
  pool->blocksInUse = 1;
  pool->indexBits = indexBits;
  pool->blocks = (char**)ucalloc((size_t)blocks, sizeof(char*));
  if (!pool->blocks) {
    LError(ERR_CREATE, "createMemBlockiData", "Fail to create memBlkP");
    ufree(pool);
    return nullptr;
  }
  if (allocBlocks(pool, 0, blocks) < 0) {
    ufree(pool->blocks);
    ufree(pool);
    return nullptr;
  }
  pool->current = pool->blocks[0];
  return pool;
}

MemBlock* createMemBlock(int perBlock, int recordSize, int blocks) {
  int bits = 1;
  while (bits < 31 && (1 << bits) <= perBlock) bits++;
  return makePool(perBlock, recordSize, blocks, perBlock > 0 ? bits : 0);
}

MemBlock* createAlignedMemBlock(int perBlock, int recordSize, int blocks, int alignment) {
  if (alignment <= 0 || recordSize <= 0 || recordSize > INT32_MAX - alignment) {
    LError(ERR_RANGE, "createMemBlock", "Out of range %d", alignment);
    return nullptr;
  }
  int rounded = (recordSize + alignment - 1) / alignment * alignment;
  return makePool(perBlock, rounded, blocks, 0);
}

// The largest block number whose handles still fit 32 bits.
static int64_t maxHandleBlock(const MemBlock* pool) {
  if (pool->indexBits == 0) return INT32_MAX;
  return ((int64_t)1 << (32 - pool->indexBits)) - 1;
}

// Makes the next block current, growing the block array when every block is in use.
static int nextBlock(MemBlock* pool) {
  if (pool->blocksInUse >= maxHandleBlock(pool)) {
    LError(ERR_RANGE, "createMemBlockData", "Out of range %d", pool->blocksInUse + 1);
    return -1;
  }
  if (pool->blocksInUse == pool->blocksAllocated) {
    int grown = pool->blocksAllocated + pool->step;
    if (grown < pool->blocksAllocated) {
      LError(ERR_RANGE, "createMemBlockData", "Out of range %d", grown);
      return -1;
    }
    char** blocks = (char**)urealloc(pool->blocks, (size_t)grown * sizeof(char*));
    if (!blocks) {
      LError(ERR_CREATE, "createMemBlockiData", "Fail to create memBlkP");
      return -1;
    }
    pool->blocks = blocks;
    if (allocBlocks(pool, pool->blocksAllocated, grown) < 0) return -1;
    pool->blocksAllocated = grown;
  }
  pool->current = pool->blocks[pool->blocksInUse];
  pool->blocksInUse++;
  pool->used = 0;
  return 0;
}

void* createMemBlockDataLP32(MemBlock* pool, int n, uint32_t* handle) {
  if (n <= 0 || n > pool->perBlock) {
    LError(ERR_RANGE, "createMemBlockData", "Out of range %d", n);
    return nullptr;
  }
  if (pool->used + n > pool->perBlock && nextBlock(pool) < 0) return nullptr;
  char* first = pool->current + (size_t)pool->used * (size_t)pool->recordSize;
  // Aligned pools have no index bits and name their records by address only.
  if (handle) *handle = pool->indexBits ? ((uint32_t)pool->blocksInUse << pool->indexBits) | (uint32_t)(pool->used + 1) : 0;
  pool->used += n;
  return first;
}

void* createMemBlockData(MemBlock* pool, int n) { return createMemBlockDataLP32(pool, n, nullptr); }

void* createAlignedMemBlockData(MemBlock* pool, int n) { return createMemBlockDataLP32(pool, n, nullptr); }

void* LP32ToLP64(const MemBlock* pool, uint32_t handle) {
  if (handle == 0) return nullptr;
  uint32_t block = handle >> pool->indexBits;
  uint32_t index = (handle & ((1u << pool->indexBits) - 1)) - 1;
  return pool->blocks[block - 1] + (size_t)index * (size_t)pool->recordSize;
}

void initMemBlock(MemBlock* pool) {
  pool->used = 0;
  pool->blocksInUse = 1;
  pool->current = pool->blocks[0];
}

void freeMemBlock(MemBlock* pool) {
  if (!pool) return;
  for (int i = 0; i < pool->blocksAllocated; i++) ualign_free(pool->blocks[i]);
  ufree(pool->blocks);
  ufree(pool);
}

void freeAlignedMemBlock(MemBlock* pool) { freeMemBlock(pool); }

void getMemBlockPos(const MemBlock* pool, int* block, int* index) {
  *block = pool->blocksInUse;
  *index = pool->used + 1;
}

void* getMemBlockPtr(const MemBlock* pool, int block, int index) {
  if (block < 1 || block > pool->blocksAllocated || index < 1 || index > pool->perBlock) return nullptr;
  return pool->blocks[block - 1] + (size_t)(index - 1) * (size_t)pool->recordSize;
}

void freeMemBlockData() {}

MemBlock1D* createMemBlock1D(int capacity, int elementSize, int step) {
  if (capacity < 0 || elementSize <= 0 || step < 0) {
    LError(ERR_RANGE, "createMemBlock1D", "Out of range %d", capacity < 0 ? capacity : elementSize <= 0 ? elementSize : step);
    return nullptr;
  }
  MemBlock1D* array = (MemBlock1D*)ucalloc(1, sizeof(MemBlock1D));
  if (!array) {
    LError(ERR_CREATE, "createMemBlock1D", "Fail to create MemBlock1D");
    return nullptr;
  }
  array->capacity = capacity;
  array->step = step;
  array->elementSize = elementSize;
  array->data = (char*)umalloc((size_t)capacity * (size_t)elementSize);
  if (!array->data && capacity > 0) {
    LError(ERR_CREATE, "createMemBlockData1D", "Fail to create elemP");
    ufree(array);
    return nullptr;
  }
  return array;
}

void freeMemBlock1D(MemBlock1D* array) {
  if (!array) return;
  ufree(array->data);
  ufree(array);
}

void initMemBlock1D(MemBlock1D* array) { array->used = 0; }

int createMemBlock1DDataIndex(MemBlock1D* array, int n) {
  if (n < 0 || (int64_t)array->used + n > (int64_t)array->capacity + array->step) {
    LError(ERR_RANGE, "createMemBlockData", "Out of range %d", n);
    return -1;
  }
  if (array->used + n > array->capacity) {
    int64_t grown = (int64_t)array->capacity + array->step;
    char* data = grown > INT32_MAX ? nullptr : (char*)urealloc(array->data, (size_t)grown * (size_t)array->elementSize);
    if (!data) {
      LError(ERR_CREATE, "createMemBlockiData", "Fail to create memBlkP");
      return -1;
    }
    array->data = data;
    array->capacity = (int32_t)grown;
  }
  int first = array->used;
  array->used += n;
  return first;
}

void* createMemBlock1DData(MemBlock1D* array, int n) {
  int first = createMemBlock1DDataIndex(array, n);
  if (first < 0) return nullptr;
  return array->data + (size_t)first * (size_t)array->elementSize;
}

void freeMemBlock1DData() {}

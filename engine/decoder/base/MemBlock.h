// Memory-block pools that hand out fixed-size records from large blocks and name them by
// 32-bit LP32 handles, and growable one-dimensional arrays.
#pragma once

#include <cstdint>

typedef struct MemBlock {
  int32_t perBlock;         // records per block
  int32_t used;             // records handed out from the current block
  int32_t recordSize;       // bytes
  char* current;            // block records are handed out from
  int32_t blocksAllocated;
  int32_t blocksInUse;      // 1-based number of the current block
  int32_t step;             // blocks added when all are in use
  char** blocks;
  int32_t indexBits;        // 0 for aligned pools, which hand out no handles
} MemBlock;

typedef struct MemBlock1D {
  int32_t capacity;  // elements
  int32_t used;
  int32_t step;      // elements added when full
  int32_t elementSize;
  char* data;
} MemBlock1D;

MemBlock* createMemBlock(int perBlock, int recordSize, int blocks);
void* createMemBlockData(MemBlock* pool, int n);
void* createMemBlockDataLP32(MemBlock* pool, int n, uint32_t* handle);
void* LP32ToLP64(const MemBlock* pool, uint32_t handle);
void initMemBlock(MemBlock* pool);
void freeMemBlock(MemBlock* pool);
MemBlock* createAlignedMemBlock(int perBlock, int recordSize, int blocks, int alignment);
void* createAlignedMemBlockData(MemBlock* pool, int n);
void freeAlignedMemBlock(MemBlock* pool);
void getMemBlockPos(const MemBlock* pool, int* block, int* index);
void* getMemBlockPtr(const MemBlock* pool, int block, int index);
void freeMemBlockData();

MemBlock1D* createMemBlock1D(int capacity, int elementSize, int step);
void freeMemBlock1D(MemBlock1D* array);
void initMemBlock1D(MemBlock1D* array);
void* createMemBlock1DData(MemBlock1D* array, int n);
int createMemBlock1DDataIndex(MemBlock1D* array, int n);
void freeMemBlock1DData();

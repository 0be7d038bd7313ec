// The hash set: items keyed by dense 32-bit ids in a bucket table that grows with the ids,
// driven by an element-operation table, with its file form (buckets, then keys and items).
#pragma once

#include <cstdint>
#include <cstdio>

#include "ElemOps.h"

typedef struct HashItem {
  int32_t key;
  void* data;
  struct HashItem* next;  // next item of the same bucket
} HashItem;

typedef struct HashSet {
  int32_t bucketN;
  HashItem** buckets;
  int32_t idCounter;  // one more than the largest key added, or more when ids were handed out
  ElemOps ops;
  struct HashSet* next;  // a set appended after this one
  int32_t itemN;
} HashSet;

typedef int (*HashSetIterateProc)(HashItem* item, void* argument, int flag);

HashSet* createHashSet(int buckets, ElemCreateProc create, ElemFreeProc free, ElemSizeProc size,
                       ElemSaveProc save, ElemReadProc read, ElemShowProc show);
void freeHashSet(HashSet* set);
HashItem* addHashData(HashSet* set, uint32_t key, void* data);
void* getHashData(const HashSet* set, uint32_t key);
void delHashData(HashSet* set, uint32_t key);
int getHashSetUniqueId(HashSet* set);
int getHashSetUniqueIdOffset(const HashSet* set);
void showHashSet(FILE* file, const HashSet* set);
int iterateHashSet(HashSet* set, HashSetIterateProc procedure, void* argument, int flag);
void getHashSetStatistics(const HashSet* set, int* buckets, int* bytes);
void appendHashSet(HashSet* set, HashSet* other);
HashSet* deleteHashSet(HashSet* set, HashSet* other);
int saveHashSet(FILE* file, const HashSet* set, int flag);
int readHashSet(FILE* file, HashSet* set, int flag);

#include <cstring>

#include "base/AutoSet.h"
#include "base/BasicAutoSet.h"
#include "Bytes.h"
#include "ErrorLog.h"
#include "base/HashSet.h"
#include "base/MemBlock.h"
#include "base/SysIo.h"

using BaseLayer = ErrorLog;

TEST_F(BaseLayer, LErrorJoinsNameAndMessage) {
  LError(-20, "getData", "Out of range %d", 7);
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_TRUE(reported(-20, "getData: Out of range 7"));
  setErrorHandleProc(nullptr);
  LError(-1, "x", "y");  // no procedure: nothing happens
  EXPECT_EQ(getErrorHandleProc(), nullptr);
  EXPECT_EQ(reports().size(), 1u);
}

TEST_F(BaseLayer, UfprintfWritesArgumentTextUnchanged) {
  std::string path = tempPath("ufprintf.txt");
  FILE* f = ufopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ufprintf(f, "%s|%d", "50% done %d", 3), 13);
  ufclose(f);
  char text[64] = {};
  f = fopen(path.c_str(), "r");
  ASSERT_NE(fgets(text, sizeof text, f), nullptr);
  fclose(f);
  EXPECT_STREQ(text, "50% done %d|3");
  EXPECT_EQ(ufopen(nullptr, "r"), nullptr);
  EXPECT_TRUE(reported(-10, "ufopen: Fail to open (null)"));
}

TEST_F(BaseLayer, AlignedMallocIsSixteenByteAligned) {
  void* p = ualign_malloc(40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((uintptr_t)p % 16, 0u);
  ualign_free(p);
}

TEST_F(BaseLayer, PoolHandlesAcrossBlocks) {
  MemBlock* pool = createMemBlock(5, 8, 2);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->indexBits, 3);
  uint32_t h1, h2, h3, h4;
  char* r1 = (char*)createMemBlockDataLP32(pool, 3, &h1);
  char* r2 = (char*)createMemBlockDataLP32(pool, 3, &h2);
  char* r3 = (char*)createMemBlockDataLP32(pool, 2, &h3);
  EXPECT_EQ(h1, 9u);
  EXPECT_EQ(h2, 17u);
  EXPECT_EQ(h3, 20u);
  EXPECT_EQ(r1, pool->blocks[0]);
  EXPECT_EQ(r2, pool->blocks[1]);
  EXPECT_EQ(r3, pool->blocks[1] + 3 * 8);
  EXPECT_EQ(LP32ToLP64(pool, 0), nullptr);
  EXPECT_EQ(LP32ToLP64(pool, h3), r3);
  EXPECT_EQ(LP32ToLP64(pool, h2), r2);
  EXPECT_EQ(getMemBlockPtr(pool, 2, 4), r3);
  EXPECT_EQ(getMemBlockPtr(pool, 3, 1), nullptr);
  EXPECT_EQ(getMemBlockPtr(pool, 1, 6), nullptr);

  // The third block request grows the block array by the step of two.
  char* r4 = (char*)createMemBlockDataLP32(pool, 1, &h4);
  ASSERT_NE(r4, nullptr);
  EXPECT_EQ(pool->blocksAllocated, 4);
  EXPECT_EQ(h4, (3u << 3) | 1u);
  EXPECT_EQ(LP32ToLP64(pool, h4), r4);
  int block, index;
  getMemBlockPos(pool, &block, &index);
  EXPECT_EQ(block, 3);
  EXPECT_EQ(index, 2);

  // Records written through their addresses read back through their handles.
  std::memcpy(r1, "recordA", 8);
  std::memcpy(r4, "recordB", 8);
  EXPECT_STREQ((char*)LP32ToLP64(pool, h1), "recordA");
  EXPECT_STREQ((char*)LP32ToLP64(pool, h4), "recordB");

  initMemBlock(pool);
  EXPECT_EQ(createMemBlockDataLP32(pool, 1, &h1), pool->blocks[0]);
  EXPECT_EQ(h1, 9u);
  EXPECT_EQ(pool->blocksAllocated, 4);  // blocks are kept for reuse
  freeMemBlock(pool);
  freeMemBlock(nullptr);
}

TEST_F(BaseLayer, PoolRefusesOversizedRequestsAndHandleOverflow) {
  MemBlock* pool = createMemBlock(5, 8, 1);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(createMemBlockData(pool, 6), nullptr);
  EXPECT_EQ(createMemBlockData(pool, 0), nullptr);
  EXPECT_TRUE(reported(-20, "createMemBlockData: Out of range 6"));
  freeMemBlock(pool);

  // 2^29 records a block leave 30 index bits, so only blocks 1 to 3 have handles; the pool
  // is made with records of one byte and never touched beyond the handle arithmetic.
  MemBlock* wide = createMemBlock(1 << 20, 1, 1);
  ASSERT_NE(wide, nullptr);
  wide->indexBits = 30;
  EXPECT_NE(createMemBlockData(wide, 1 << 20), nullptr);
  EXPECT_NE(createMemBlockData(wide, 1 << 20), nullptr);
  EXPECT_NE(createMemBlockData(wide, 1 << 20), nullptr);
  EXPECT_EQ(wide->blocksInUse, 3);
  EXPECT_EQ(createMemBlockData(wide, 1), nullptr);
  EXPECT_TRUE(reported(-20, "createMemBlockData: Out of range 4"));
  freeMemBlock(wide);

  EXPECT_EQ(createMemBlock(0, 8, 1), nullptr);
  EXPECT_EQ(createMemBlock(4, 8, 0), nullptr);
}

TEST_F(BaseLayer, AlignedPoolRoundsRecordsAndAlignsBlocks) {
  MemBlock* pool = createAlignedMemBlock(4, 20, 1, 16);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->recordSize, 32);
  EXPECT_EQ(pool->indexBits, 0);
  for (int i = 0; i < 9; i++) {
    char* r = (char*)createAlignedMemBlockData(pool, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ((uintptr_t)r % 16, 0u);
  }
  EXPECT_EQ(pool->blocksInUse, 3);
  uint32_t handle = 7;
  EXPECT_NE(createMemBlockDataLP32(pool, 1, &handle), nullptr);
  EXPECT_EQ(handle, 0u);  // aligned pools hand out no handles
  freeAlignedMemBlock(pool);
}

TEST_F(BaseLayer, OneDimensionalArrayGrowsByStepOnce) {
  MemBlock1D* array = createMemBlock1D(4, 4, 3);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(createMemBlock1DDataIndex(array, 3), 0);
  int* p = (int*)createMemBlock1DData(array, 3);  // grows 4 -> 7
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(array->capacity, 7);
  EXPECT_EQ(p, (int*)array->data + 3);
  EXPECT_EQ(createMemBlock1DDataIndex(array, 5), -1);  // more than one step beyond: refused
  EXPECT_EQ(array->used, 6);
  initMemBlock1D(array);
  EXPECT_EQ(createMemBlock1DDataIndex(array, 2), 0);
  freeMemBlock1D(array);
}

static int* newInt(int v) {
  int* p = (int*)createInt();
  *p = v;
  return p;
}

TEST_F(BaseLayer, AutoSetGrowthDeletionAndRange) {
  IntSet* set = createIntSet(0);
  ASSERT_NE(set, nullptr);
  std::vector<int> capacities;
  for (int i = 0; i < 12; i++) {
    ASSERT_EQ(addAutoSetData(set, newInt(i * 10)), 0);
    if (capacities.empty() || capacities.back() != set->capacity) capacities.push_back(set->capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 7, 11, 17}));
  EXPECT_EQ(findIntSet(set, 30), 3);
  EXPECT_EQ(findIntSet(set, 31), -2);
  EXPECT_EQ(findIntSet(nullptr, 30), -1);

  delAutoSetData(set, 3);
  EXPECT_EQ(getNum(set), 11);
  EXPECT_EQ(*(int*)getData(set, 3), 40);
  delAutoSetDataWithoutAdjust(set, 0);
  EXPECT_EQ(getNum(set), 11);
  EXPECT_EQ(set->items[0], nullptr);
  delAutoSetData(set, 11);  // outside: nothing changes
  EXPECT_EQ(getNum(set), 11);

  EXPECT_EQ(getData(set, -1), nullptr);
  EXPECT_EQ(getData(set, 11), nullptr);
  EXPECT_TRUE(reported(-20, "getData: Out of range -1"));
  EXPECT_TRUE(reported(-20, "getData: Out of range 11"));

  int capacity, count, bytes;
  getAutoSetStatistics(set, &capacity, &count, &bytes);
  EXPECT_EQ(capacity, 17);
  EXPECT_EQ(count, 11);
  EXPECT_EQ(bytes, 40);  // ten non-null items of four bytes

  int sum = 0;
  auto add = [](void* item, void* arg, int) { *(int*)arg += *(int*)item; return 0; };
  EXPECT_EQ(iterateAutoSet(set, add, &sum, 0), 0);
  EXPECT_EQ(sum, 10 + 20 + 40 + 50 + 60 + 70 + 80 + 90 + 100 + 110);
  auto stopAt50 = [](void* item, void*, int) { return *(int*)item == 50 ? 1 : 0; };
  EXPECT_EQ(iterateAutoSet(set, stopAt50, nullptr, 0), -1);
  EXPECT_EQ(iterateAutoSet(set, nullptr, nullptr, 0), -1);
  freeIntSet(set);

  AutoSet* noFree = createAutoSet(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(freeAutoSet(noFree), -1);  // nothing is released without a free operation
  ufree(noFree->items);
  ufree(noFree);
}

struct HashFixture : ErrorLog {
  HashSet* set = nullptr;
  void SetUp() override {
    ErrorLog::SetUp();
    set = createHashSet(64, createInt, freeInt, sizeInt, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    freeHashSet(set);
    ErrorLog::TearDown();
  }
};

TEST_F(HashFixture, GrowsForLargeKeysAndCountsIds) {
  ASSERT_NE(addHashData(set, 100, newInt(1)), nullptr);
  EXPECT_EQ(set->bucketN, 192);
  EXPECT_EQ(getHashSetUniqueIdOffset(set), 101);
  EXPECT_EQ(getHashSetUniqueId(set), 101);
  EXPECT_EQ(getHashSetUniqueId(set), 102);

  int* other = newInt(2);
  HashItem* again = addHashData(set, 100, other);
  EXPECT_EQ(*(int*)again->data, 1);  // existing item returned, data unchanged
  freeInt(other);

  delHashData(set, 100);
  EXPECT_EQ(getHashData(set, 100), nullptr);
  EXPECT_EQ(getHashSetUniqueIdOffset(set), 103);
}

TEST_F(HashFixture, KeysFarBeyondTheTableStayFindable) {
  // Keys of three times the table or more share buckets; later growth must not lose them.
  std::vector<uint32_t> keys = {1000, 5000, 3, 700000, 64, 4000000000u, 191, 192, 2000};
  for (uint32_t k : keys) ASSERT_NE(addHashData(set, k, newInt((int)(k % 1000))), nullptr);
  for (uint32_t k : keys) {
    int* v = (int*)getHashData(set, k);
    ASSERT_NE(v, nullptr) << k;
    EXPECT_EQ(*v, (int)(k % 1000));
  }
  EXPECT_EQ(set->itemN, (int)keys.size());
  // A burst of huge keys does not blow the table up.
  EXPECT_LT(set->bucketN, 100000);
}

TEST_F(HashFixture, ZeroBucketsGrowOnFirstAdd) {
  HashSet* empty = createHashSet(0, createInt, freeInt, sizeInt, nullptr, nullptr, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(getHashData(empty, 5), nullptr);
  delHashData(empty, 5);
  ASSERT_NE(addHashData(empty, 5, newInt(5)), nullptr);
  EXPECT_EQ(*(int*)getHashData(empty, 5), 5);
  freeHashSet(empty);
}

TEST_F(HashFixture, AppendedSetsAreFreedButNotSearched) {
  HashSet* second = createHashSet(4, createInt, freeInt, sizeInt, nullptr, nullptr, nullptr);
  HashSet* third = createHashSet(4, createInt, freeInt, sizeInt, nullptr, nullptr, nullptr);
  addHashData(second, 1, newInt(11));
  appendHashSet(set, second);
  appendHashSet(set, third);
  EXPECT_EQ(set->next, second);
  EXPECT_EQ(second->next, third);
  EXPECT_EQ(getHashData(set, 1), nullptr);
  EXPECT_EQ(deleteHashSet(set, third), third);
  EXPECT_EQ(deleteHashSet(set, third), nullptr);
  freeHashSet(third);
  // `second` is released with `set` in TearDown.
}

TEST_F(HashFixture, IterationAndStatistics) {
  for (uint32_t k : {5u, 2u, 9u}) addHashData(set, k, newInt((int)k));
  std::vector<int> seen;
  auto collect = [](HashItem* item, void* arg, int) {
    ((std::vector<int>*)arg)->push_back(item->key);
    return 0;
  };
  EXPECT_EQ(iterateHashSet(set, collect, &seen, 0), 0);
  EXPECT_EQ(seen, (std::vector<int>{2, 5, 9}));
  int buckets, bytes;
  getHashSetStatistics(set, &buckets, &bytes);
  EXPECT_EQ(buckets, 64);
  EXPECT_EQ(bytes, 12);
}

static void showInt(FILE* file, const void* item) { ufprintf(file, "<%d>\n", *(const int*)item); }

TEST_F(BaseLayer, ShowingSets) {
  AutoSet* set = createAutoSet(2, createInt, freeInt, sizeInt, nullptr, nullptr, showInt);
  addAutoSetData(set, newInt(4));
  addAutoSetData(set, newInt(5));
  HashSet* hash = createHashSet(4, createInt, freeInt, sizeInt, nullptr, nullptr, showInt);
  addHashData(hash, 2, newInt(20));
  addHashData(hash, 0, newInt(0));
  std::string path = tempPath("show.txt");
  FILE* f = ufopen(path.c_str(), "w");
  showAutoSet(f, set);
  showHashSet(f, hash);
  ufclose(f);
  auto text = readWholeFile(path);
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "--------  0th element---------\n<4>\n--------  1th element---------\n<5>\n"
            "Hash size = 4\n===== [0] =====\n<0>\n===== [2] =====\n<20>\n");
  freeAutoSet(set);
  freeHashSet(hash);
}

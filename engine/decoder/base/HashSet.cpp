#include "HashSet.h"

#include "Error.h"
#include "SysIo.h"

// Buckets a set starts with when it has none (an empty image).
static const int32_t firstBucketN = 64;

HashSet* createHashSet(int buckets, ElemCreateProc create, ElemFreeProc free, ElemSizeProc size,
                       ElemSaveProc save, ElemReadProc read, ElemShowProc show) {
  if (buckets < 0) buckets = 0;
  HashSet* set = (HashSet*)ucalloc(1, sizeof(HashSet));
  if (!set) {
    LError(ERR_CREATE, "createHashSet", "Fail to create HashSet");
    return nullptr;
  }
  set->buckets = (HashItem**)ucalloc(buckets > 0 ? (size_t)buckets : 1, sizeof(HashItem*));
  if (!set->buckets) {
    LError(ERR_CREATE, "createHashSet", "Fail to create hash tab");
    ufree(set);
    return nullptr;
  }
  set->bucketN = buckets;
  set->ops = ElemOps{create, free, size, save, read, show};
  return set;
}

static void freeItems(HashSet* set) {
  for (int b = 0; b < set->bucketN; b++) {
    for (HashItem* item = set->buckets[b]; item;) {
      HashItem* next = item->next;
      if (set->ops.free && item->data) set->ops.free(item->data);
      ufree(item);
      item = next;
    }
    set->buckets[b] = nullptr;
  }
  set->itemN = 0;
}

void freeHashSet(HashSet* set) {
  while (set) {
    HashSet* next = set->next;
    freeItems(set);
    ufree(set->buckets);
    ufree(set);
    set = next;
  }
}

static uint32_t bucketOf(const HashSet* set, uint32_t key) { return key % (uint32_t)set->bucketN; }

// Grows the table to three times its size and files every item under key modulo the new size.
// Keys below the old size keep their bucket; larger keys, which shared buckets, are moved so
// that each stays findable. The table stops growing once it is well beyond the item count,
// so that a few huge keys cannot make it explode.
static int growBuckets(HashSet* set) {
  int64_t grown = set->bucketN > 0 ? (int64_t)set->bucketN * 3 : firstBucketN;
  if (set->bucketN > 0 && (grown > INT32_MAX || set->bucketN > 3 * (int64_t)set->itemN + firstBucketN)) return 0;
  HashItem** buckets = (HashItem**)ucalloc((size_t)grown, sizeof(HashItem*));
  if (!buckets) return -1;
  HashItem** tails = (HashItem**)ucalloc((size_t)grown, sizeof(HashItem*));
  if (!tails) {
    ufree(buckets);
    return -1;
  }
  for (int b = 0; b < set->bucketN; b++) {
    for (HashItem* item = set->buckets[b]; item;) {
      HashItem* next = item->next;
      uint32_t to = (uint32_t)item->key % (uint32_t)grown;
      item->next = nullptr;
      if (tails[to]) tails[to]->next = item;
      else buckets[to] = item;
      tails[to] = item;
      item = next;
    }
  }
  ufree(tails);
  ufree(set->buckets);
  set->buckets = buckets;
  set->bucketN = (int32_t)grown;
  return 0;
}

HashItem* addHashData(HashSet* set, uint32_t key, void* data) {
  if (key >= (uint32_t)set->bucketN && growBuckets(set) < 0) return nullptr;
  uint32_t b = bucketOf(set, key);
  for (HashItem* item = set->buckets[b]; item; item = item->next)
    if ((uint32_t)item->key == key) return item;
  HashItem* item = (HashItem*)umalloc(sizeof(HashItem));
  if (!item) {
    LError(ERR_CREATE, "createHashItem", "Fail to create HashI");
    LError(ERR_CREATE, "addHashSet", "Fail to create item");
    return nullptr;
  }
  item->key = (int32_t)key;
  item->data = data;
  item->next = set->buckets[b];
  set->buckets[b] = item;
  set->itemN++;
  if (key < (uint32_t)INT32_MAX && (int64_t)key >= set->idCounter) set->idCounter = (int32_t)key + 1;
  return item;
}

void* getHashData(const HashSet* set, uint32_t key) {
  if (set->bucketN == 0) return nullptr;
  for (HashItem* item = set->buckets[bucketOf(set, key)]; item; item = item->next)
    if ((uint32_t)item->key == key) return item->data;
  return nullptr;
}

void delHashData(HashSet* set, uint32_t key) {
  if (set->bucketN == 0) return;
  for (HashItem** link = &set->buckets[bucketOf(set, key)]; *link; link = &(*link)->next) {
    HashItem* item = *link;
    if ((uint32_t)item->key != key) continue;
    *link = item->next;
    if (set->ops.free && item->data) set->ops.free(item->data);
    ufree(item);
    set->itemN--;
    return;
  }
}

int getHashSetUniqueId(HashSet* set) { return set->idCounter++; }

int getHashSetUniqueIdOffset(const HashSet* set) { return set->idCounter; }

void showHashSet(FILE* file, const HashSet* set) {
  if (!set->ops.show) return;
  ufprintf(file, "Hash size = %d\n", set->bucketN);
  for (int b = 0; b < set->bucketN; b++) {
    if (!set->buckets[b]) continue;
    ufprintf(file, "===== [%d] =====\n", b);
    for (HashItem* item = set->buckets[b]; item; item = item->next) set->ops.show(file, item->data);
  }
}

int iterateHashSet(HashSet* set, HashSetIterateProc procedure, void* argument, int flag) {
  if (!set || !procedure) return -1;
  for (int b = 0; b < set->bucketN; b++)
    for (HashItem* item = set->buckets[b]; item; item = item->next)
      if (procedure(item, argument, flag) != 0) return -1;
  return 0;
}

void getHashSetStatistics(const HashSet* set, int* buckets, int* bytes) {
  *buckets = set->bucketN;
  *bytes = 0;
  if (!set->ops.size) return;
  for (int b = 0; b < set->bucketN; b++)
    for (HashItem* item = set->buckets[b]; item; item = item->next) *bytes += set->ops.size(item->data);
}

void appendHashSet(HashSet* set, HashSet* other) {
  while (set->next) set = set->next;
  set->next = other;
}

HashSet* deleteHashSet(HashSet* set, HashSet* other) {
  for (; set->next; set = set->next) {
    if (set->next != other) continue;
    set->next = other->next;
    other->next = nullptr;
    return other;
  }
  return nullptr;
}

static int writeWord(FILE* file, int32_t word, const char* text) {
  if (ufwrite(&word, 4, 1, file) == 1) return 0;
  LError(ERR_WRITE, "saveHashSet", "%s", text);
  return -1;
}

int saveHashSet(FILE* file, const HashSet* set, int flag) {
  if (!set->ops.save) return -1;
  if (writeWord(file, set->bucketN, "Fail to write hashtab") < 0) return -1;
  for (int b = 0; b < set->bucketN; b++) {
    int32_t n = 0;
    for (HashItem* item = set->buckets[b]; item; item = item->next) n++;
    if (writeWord(file, n, "Fail to write item") < 0) return -1;
    for (HashItem* item = set->buckets[b]; item; item = item->next) {
      if (writeWord(file, item->key, "Fail to write key") < 0) return -1;
      if (set->ops.save(file, item->data, flag) < 0) return -1;
    }
  }
  return 0;
}

int readHashSet(FILE* file, HashSet* set, int flag) {
  int32_t bucketN;
  long left = ufremaining(file);
  // Every bucket takes at least its item-count word, which bounds a believable table size.
  if (ufread(&bucketN, 4, 1, file) != 1 || bucketN < 0 || (left >= 0 && bucketN > (left - 4) / 4)) {
    LError(ERR_READ, "readHashSet", "Fail to read tabsize");
    return -1;
  }
  HashItem** buckets = (HashItem**)ucalloc(bucketN > 0 ? (size_t)bucketN : 1, sizeof(HashItem*));
  if (!buckets) {
    LError(ERR_CREATE, "readHashSet", "Fail to resize HashSet");
    return -1;
  }
  freeItems(set);
  ufree(set->buckets);
  set->buckets = buckets;
  set->bucketN = bucketN;
  set->idCounter = 0;
  for (int b = 0; b < bucketN; b++) {
    int32_t n;
    left = ufremaining(file);
    // An item takes at least its key word.
    if (ufread(&n, 4, 1, file) != 1 || n < 0 || (left >= 0 && n > (left - 4) / 4)) {
      LError(ERR_READ, "readHashSet", "Fail to read item");
      return -1;
    }
    for (int i = 0; i < n; i++) {
      int32_t key;
      if (ufread(&key, 4, 1, file) != 1) {
        LError(ERR_READ, "readHashSet", "Fail to read key");
        return -1;
      }
      void* data = set->ops.create ? set->ops.create() : nullptr;
      if (!data) return -1;
      HashItem* item = nullptr;
      if (!set->ops.read || set->ops.read(file, data, flag) >= 0) item = addHashData(set, (uint32_t)key, data);
      // A key stored twice keeps its first item; the copy is dropped.
      if (!item || item->data != data) {
        if (set->ops.free) set->ops.free(data);
        if (!item) return -1;
      }
    }
  }
  return 0;
}

#include "AutoSet.h"

#include "Error.h"
#include "SysIo.h"

AutoSet* createAutoSet(int capacity, ElemCreateProc create, ElemFreeProc free, ElemSizeProc size,
                       ElemSaveProc save, ElemReadProc read, ElemShowProc show) {
  if (capacity < 0) capacity = 0;
  AutoSet* set = (AutoSet*)ucalloc(1, sizeof(AutoSet));
  if (!set) {
    LError(ERR_CREATE, "createAutoSet", "AutoSet creation error ");
    return nullptr;
  }
  set->items = (void**)ucalloc(capacity > 0 ? (size_t)capacity : 1, sizeof(void*));
  if (!set->items) {
    LError(ERR_CREATE, "createAutoSet", "ElemP creation error ");
    ufree(set);
    return nullptr;
  }
  set->capacity = capacity;
  set->ops = ElemOps{create, free, size, save, read, show};
  return set;
}

static void freeItems(AutoSet* set) {
  for (int i = 0; i < set->count; i++)
    if (set->items[i]) set->ops.free(set->items[i]);
}

int freeAutoSet(AutoSet* set) {
  if (!set || !set->ops.free) return -1;
  freeItems(set);
  ufree(set->items);
  ufree(set);
  return 0;
}

int addAutoSetData(AutoSet* set, void* item) {
  if (set->count == set->capacity) {
    int64_t grown = (int64_t)set->capacity + set->capacity / 2 + 1;
    void** items = grown > INT32_MAX ? nullptr : (void**)urealloc(set->items, (size_t)grown * sizeof(void*));
    if (!items) {
      LError(ERR_CREATE, "addAutoSetData", "ElemP resize error");
      return -1;
    }
    for (int64_t i = set->capacity; i < grown; i++) items[i] = nullptr;
    set->items = items;
    set->capacity = (int32_t)grown;
  }
  set->items[set->count++] = item;
  return 0;
}

void delAutoSetData(AutoSet* set, int index) {
  if (index < 0 || index >= set->count) return;
  if (set->ops.free && set->items[index]) set->ops.free(set->items[index]);
  for (int i = index + 1; i < set->count; i++) set->items[i - 1] = set->items[i];
  set->items[--set->count] = nullptr;
}

void delAutoSetDataWithoutAdjust(AutoSet* set, int index) {
  if (index < 0 || index >= set->count) return;
  if (set->ops.free && set->items[index]) set->ops.free(set->items[index]);
  set->items[index] = nullptr;
}

int getNum(const AutoSet* set) { return set->count; }

void* getData(const AutoSet* set, int index) {
  if (index < 0 || index >= set->count) {
    LError(ERR_RANGE, "getData", "Out of range %d", index);
    return nullptr;
  }
  return set->items[index];
}

void showAutoSet(FILE* file, const AutoSet* set) {
  for (int i = 0; i < set->count; i++) {
    ufprintf(file, "--------%3dth element---------\n", i);
    if (set->ops.show && set->items[i]) set->ops.show(file, set->items[i]);
  }
}

int iterateAutoSet(AutoSet* set, AutoSetIterateProc procedure, void* argument, int flag) {
  if (!set || !procedure) return -1;
  for (int i = 0; i < set->count; i++)
    if (set->items[i] && procedure(set->items[i], argument, flag) != 0) return -1;
  return 0;
}

void getAutoSetStatistics(const AutoSet* set, int* capacity, int* count, int* bytes) {
  *capacity = *count = *bytes = 0;
  if (!set) return;
  *capacity = set->capacity;
  *count = set->count;
  if (!set->ops.size) return;
  for (int i = 0; i < set->count; i++)
    if (set->items[i]) *bytes += set->ops.size(set->items[i]);
}

int saveAutoSet(FILE* file, const AutoSet* set, int flag) {
  int32_t count = set->count;
  if (ufwrite(&count, 4, 1, file) != 1) {
    LError(ERR_WRITE, "saveAutoSet", "Fail to write m_usedN");
    return -1;
  }
  for (int i = 0; i < set->count; i++) {
    const void* item = set->items[i];
    int32_t size = (item && set->ops.size) ? set->ops.size(item) : 0;
    if (ufwrite(&size, 4, 1, file) != 1) {
      LError(ERR_WRITE, "saveAutoSet", "Fail to write size");
      return -1;
    }
    if (item && set->ops.save && set->ops.save(file, item, flag) < 0) return -1;
  }
  return 0;
}

int readAutoSet(FILE* file, AutoSet* set, int flag) {
  int32_t count;
  long left = ufremaining(file);
  // Every item takes at least its size word, which bounds a believable count.
  if (ufread(&count, 4, 1, file) != 1 || count < 0 || (left >= 0 && count > (left - 4) / 4)) {
    LError(ERR_READ, "readAutoSet", "Fail to read allcN");
    return -1;
  }
  void** items = (void**)ucalloc(count > 0 ? (size_t)count : 1, sizeof(void*));
  if (!items) {
    LError(ERR_CREATE, "readAutoSet", "Elem creation error");
    return -1;
  }
  // A set read into is replaced whole; what it held is released rather than lost.
  if (set->ops.free) freeItems(set);
  ufree(set->items);
  set->items = items;
  set->capacity = count;
  set->count = 0;
  for (int i = 0; i < count; i++) {
    int32_t size;
    if (ufread(&size, 4, 1, file) != 1) {
      LError(ERR_READ, "readAutoSet", "Fail to read size");
      return -1;
    }
    void* item = set->ops.create ? set->ops.create() : nullptr;
    if (!item) return -1;
    if (set->ops.read && set->ops.read(file, item, flag) < 0) {
      if (set->ops.free) set->ops.free(item);
      return -1;
    }
    set->items[set->count++] = item;
  }
  return 0;
}

#include "BasicAutoSet.h"

#include <cstdint>

#include "Error.h"
#include "SysIo.h"

void* createInt() { return ucalloc(1, sizeof(int32_t)); }

void freeInt(void* item) { ufree(item); }

int sizeInt(const void*) { return 4; }

IntSet* createIntSet(int capacity) {
  IntSet* set = createAutoSet(capacity, createInt, freeInt, sizeInt, nullptr, nullptr, nullptr);
  if (!set) LError(ERR_CREATE, "createIntSet", "Fail to create AutoSet");
  return set;
}

void freeIntSet(IntSet* set) { freeAutoSet(set); }

int findIntSet(const IntSet* set, int key) {
  if (!set) return -1;
  for (int i = 0; i < set->count; i++)
    if (set->items[i] && *(const int32_t*)set->items[i] == key) return i;
  return -2;
}

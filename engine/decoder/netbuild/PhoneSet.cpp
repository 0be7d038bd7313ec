#include "PhoneSet.h"

#include <cstdio>
#include <cstring>

#include "base/Error.h"
#include "base/SysIo.h"

enum { PHONE_NAME_MAX = 1023 };

PhoneSet* createPhoneSet() {
  PhoneSet* set = (PhoneSet*)ucalloc(1, sizeof(PhoneSet));
  if (!set) LError(ERR_CREATE, "createPhoneSet", "Fail to create PhoneSet");
  return set;
}

void freePhoneSet(PhoneSet* set) {
  if (!set) return;
  for (PhoneItem* item : set->buckets) {
    while (item) {
      PhoneItem* next = item->next;
      ufree(item->name);
      ufree(item);
      item = next;
    }
  }
  ufree(set);
}

static uint32_t bucketOf(const char* name) {
  uint32_t h = 0;
  for (const char* c = name; *c; c++) h = 31 * h + (uint32_t)(int32_t)(signed char)*c;
  return h % PHONESET_BUCKETS;
}

static int addPhone(PhoneSet* set, const char* name, int32_t value) {
  PhoneItem* item = (PhoneItem*)ucalloc(1, sizeof(PhoneItem));
  size_t len = strlen(name);
  char* copy = item ? (char*)umalloc(len + 1) : nullptr;
  if (!copy) {
    ufree(item);
    LError(ERR_CREATE, "newPhoneItem", "\"%s\" creation error", name);
    LError(ERR_CREATE, "loadPhoneSet", "Fail to create newPhoneItem");
    return -1;
  }
  memcpy(copy, name, len + 1);
  item->name = copy;
  item->value = value;
  PhoneItem** link = &set->buckets[bucketOf(name)];
  while (*link) link = &(*link)->next;
  *link = item;
  return 0;
}

static int readPhones(FILE* file, PhoneSet* set) {
  static const char* function = "loadPhoneSet";
  int32_t n;
  if (ufread(&n, 4, 1, file) != 1) return LError(ERR_READ, function, "Fail to read phoneN"), -1;
  for (int32_t i = 0; i < n; i++) {
    int32_t size, value;
    char name[PHONE_NAME_MAX + 1];
    if (ufread(&size, 4, 1, file) != 1) return LError(ERR_READ, function, "Fail to read size"), -1;
    // Names are held in a buffer of 1024 bytes with their terminator.
    if (size < 0 || size > PHONE_NAME_MAX || ufread(name, 1, (size_t)size, file) != (size_t)size)
      return LError(ERR_READ, function, "Fail to read name"), -1;
    name[size] = 0;
    if (ufread(&value, 4, 1, file) != 1) return LError(ERR_READ, function, "Fail to read value"), -1;
    if (addPhone(set, name, value) != 0) return -1;
    set->count++;
  }
  return 0;
}

int loadPhoneSet(const char* path, PhoneSet* set) {
  FILE* file = ufopen(path, "rb");
  if (!file) {
    LError(ERR_OPEN, "loadPhoneSet", "Fail to open \"%s\"", path ? path : "(null)");
    return -1;
  }
  int rc = readPhones(file, set);
  ufclose(file);
  return rc;
}

int getPhoneSetValue(const PhoneSet* set, const char* name) {
  if (!set || !name) return -1;
  for (const PhoneItem* item = set->buckets[bucketOf(name)]; item; item = item->next)
    if (strcmp(item->name, name) == 0) return item->value;
  return -1;
}

const char* getPhoneSetName(const PhoneSet* set, int value) {
  if (!set) return nullptr;
  for (const PhoneItem* item : set->buckets)
    for (; item; item = item->next)
      if (item->value == value) return item->name;
  return nullptr;
}

void printPhoneSet(const PhoneSet* set) {
  for (const PhoneItem* item : set->buckets)
    for (; item; item = item->next) printf("%5s : %3d\n", item->name, item->value);
}

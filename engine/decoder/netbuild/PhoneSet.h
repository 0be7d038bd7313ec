// The phone list of the network builder: phone names mapped to their values (indices into
// the triphone table), read from the phone file.
#pragma once

#include <cstdint>

enum { PHONESET_BUCKETS = 5701 };

typedef struct PhoneItem {
  char* name;
  int32_t value;
  struct PhoneItem* next;
} PhoneItem;

typedef struct PhoneSet {
  int32_t count;
  PhoneItem* buckets[PHONESET_BUCKETS];
} PhoneSet;

PhoneSet* createPhoneSet();
void freePhoneSet(PhoneSet* set);
int loadPhoneSet(const char* path, PhoneSet* set);
int getPhoneSetValue(const PhoneSet* set, const char* name);
const char* getPhoneSetName(const PhoneSet* set, int value);
void printPhoneSet(const PhoneSet* set);

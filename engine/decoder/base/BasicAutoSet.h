// Integer sets: auto sets of separately allocated int32 items, searched by value.
#pragma once

#include "AutoSet.h"

typedef AutoSet IntSet;

void* createInt();
void freeInt(void* item);
int sizeInt(const void* item);
IntSet* createIntSet(int capacity);
void freeIntSet(IntSet* set);
// The index of the first item equal to key; -2 when there is none, -1 for a null set.
int findIntSet(const IntSet* set, int key);

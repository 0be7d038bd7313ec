// Symbols: names with 32-bit ids, in auto sets (id = position) or hash sets keyed by id (the
// ".sym.bin" image), with lookup by name, find-or-add, cloning and the global symbol set.
#pragma once

#include <cstdint>
#include <cstdio>

#include "AutoSet.h"
#include "HashSet.h"

typedef struct Symbol {
  char* nameP;   // owned copy, null until a name is set
  int32_t user;  // user value, 0 at creation
} Symbol;

typedef AutoSet SymbolSet;
typedef HashSet SymbolHashSet;

Symbol* createSymbol();
void freeSymbol(Symbol* symbol);
int setSymbolName(Symbol* symbol, const char* name);
const char* getSymbolName(const Symbol* symbol);
int sizeSymbol(const Symbol* symbol);
int saveSymbol(FILE* file, const Symbol* symbol);
// Reads one symbol's file form into an existing symbol; the size read, or -1.
int readSymbol(FILE* file, Symbol* symbol);
void showSymbol(FILE* file, const Symbol* symbol);

SymbolSet* createSymbolSet(int capacity);
void freeSymbolSet(SymbolSet* set);
int getSymbolAutoSetId(const SymbolSet* set, const char* name);
SymbolSet* cloneSymbolSet(const SymbolSet* set);

SymbolHashSet* createSymbolHashSet(int tableSize);
// Also clears the global symbol set when it is this set.
void freeSymbolHashSet(SymbolHashSet* set);
int readSymbolHashSet(FILE* file, SymbolHashSet* set, int flag);
int saveSymbolHashSet(FILE* file, const SymbolHashSet* set, int flag);
int getSymbolHashSetId(const SymbolHashSet* set, const char* name);
int getSymbol(SymbolHashSet* set, const char* name);
// Adds the name under the next id that names no symbol, even when the name is already there;
// the id, or -1 when nothing could be added.
int addNewSymbol(SymbolHashSet* set, const char* name);
SymbolHashSet* cloneSymbolHashSet(const SymbolHashSet* set);
int readSymbolHashSetUserData(SymbolHashSet* set, const char* path);

void setGlobalSymbolSet(SymbolHashSet* set);
SymbolHashSet* getGlobalSymbolSet();

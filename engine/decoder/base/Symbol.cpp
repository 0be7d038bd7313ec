#include "Symbol.h"

#include <cstring>

#include "Error.h"
#include "SysIo.h"

// Written when a recogniser loads its symbol image, before decoding threads run.
static SymbolHashSet* globalSymbolHashSetP = nullptr;

Symbol* createSymbol() {
  Symbol* symbol = (Symbol*)ucalloc(1, sizeof(Symbol));
  if (!symbol) LError(ERR_CREATE, "createSymbol", "Fail to create Symbol");
  return symbol;
}

void freeSymbol(Symbol* symbol) {
  if (!symbol) return;
  ufree(symbol->nameP);
  ufree(symbol);
}

int setSymbolName(Symbol* symbol, const char* name) {
  ufree(symbol->nameP);
  symbol->nameP = (char*)umalloc(ustrlen(name) + 1);
  if (!symbol->nameP) return -1;
  ustrcpy(symbol->nameP, name);
  return 0;
}

const char* getSymbolName(const Symbol* symbol) { return symbol ? symbol->nameP : nullptr; }

int sizeSymbol(const Symbol* symbol) { return (int)ustrlen(symbol->nameP ? symbol->nameP : "") + 1; }

int saveSymbol(FILE* file, const Symbol* symbol) {
  int32_t size = sizeSymbol(symbol);
  if (ufwrite(&size, 4, 1, file) != 1) {
    LError(ERR_WRITE, "saveSymbol", "Fail to write size");
    return -1;
  }
  if (ufwrite(symbol->nameP ? symbol->nameP : "", 1, (size_t)size, file) != (size_t)size) {
    LError(ERR_WRITE, "saveSymbol", "Fail to write symbols");
    return -1;
  }
  return size;
}

int readSymbol(FILE* file, Symbol* symbol) {
  int32_t size;
  long left = ufremaining(file);
  if (ufread(&size, 4, 1, file) != 1 || size < 0) {
    LError(ERR_READ, "readSymbol", "Fail to read size");
    return -1;
  }
  if (left >= 0 && size > left - 4) {
    LError(ERR_READ, "readSymbol", "Fail to read nameP");
    return -1;
  }
  char* text = (char*)umalloc((size_t)size + 1);
  if (!text) {
    LError(ERR_CREATE, "readSymbol", "Fail to create nameP");
    return -1;
  }
  if (ufread(text, 1, (size_t)size, file) != (size_t)size) {
    LError(ERR_READ, "readSymbol", "Fail to read nameP");
    ufree(text);
    return -1;
  }
  // A stored name without its own NUL is still terminated.
  text[size] = '\0';
  ufree(symbol->nameP);
  symbol->nameP = text;
  return size;
}

void showSymbol(FILE* file, const Symbol* symbol) { ufprintf(file, "%s\n", symbol->nameP ? symbol->nameP : ""); }

// The element-operation table of both symbol containers.
static void* createSymbolItem() { return createSymbol(); }
static void freeSymbolItem(void* item) { freeSymbol((Symbol*)item); }
static int sizeSymbolItem(const void* item) { return sizeSymbol((const Symbol*)item); }
static int saveSymbolItem(FILE* file, const void* item, int) { return saveSymbol(file, (const Symbol*)item); }
static int readSymbolItem(FILE* file, void* item, int) { return readSymbol(file, (Symbol*)item); }
static void showSymbolItem(FILE* file, const void* item) { showSymbol(file, (const Symbol*)item); }

static bool sameName(const Symbol* symbol, const char* name) {
  return symbol && symbol->nameP && ustrcmp(symbol->nameP, name) == 0;
}

static Symbol* copySymbol(const Symbol* from) {
  Symbol* copy = createSymbol();
  if (!copy) return nullptr;
  if (setSymbolName(copy, from->nameP ? from->nameP : "") < 0) {
    freeSymbol(copy);
    return nullptr;
  }
  copy->user = from->user;
  return copy;
}

SymbolSet* createSymbolSet(int capacity) {
  return createAutoSet(capacity, createSymbolItem, freeSymbolItem, sizeSymbolItem, saveSymbolItem, readSymbolItem,
                       showSymbolItem);
}

void freeSymbolSet(SymbolSet* set) { freeAutoSet(set); }

int getSymbolAutoSetId(const SymbolSet* set, const char* name) {
  for (int i = 0; i < set->count; i++)
    if (sameName((const Symbol*)set->items[i], name)) return i;
  return -1;
}

SymbolSet* cloneSymbolSet(const SymbolSet* set) {
  if (!set) return nullptr;
  SymbolSet* clone = createSymbolSet(set->capacity);
  if (!clone) return nullptr;
  for (int i = 0; i < set->count; i++) {
    const Symbol* from = (const Symbol*)set->items[i];
    Symbol* copy = from ? copySymbol(from) : nullptr;
    if ((from && !copy) || addAutoSetData(clone, copy) < 0) {
      freeSymbol(copy);
      freeSymbolSet(clone);
      return nullptr;
    }
  }
  return clone;
}

SymbolHashSet* createSymbolHashSet(int tableSize) {
  return createHashSet(tableSize, createSymbolItem, freeSymbolItem, sizeSymbolItem, saveSymbolItem, readSymbolItem,
                       showSymbolItem);
}

void freeSymbolHashSet(SymbolHashSet* set) {
  // Result and display code reach the names through the global set: it must never see a freed one.
  for (const SymbolHashSet* s = set; s; s = s->next)
    if (globalSymbolHashSetP == s) globalSymbolHashSetP = nullptr;
  freeHashSet(set);
}

int readSymbolHashSet(FILE* file, SymbolHashSet* set, int flag) { return readHashSet(file, set, flag); }

int saveSymbolHashSet(FILE* file, const SymbolHashSet* set, int flag) { return saveHashSet(file, set, flag); }

int getSymbolHashSetId(const SymbolHashSet* set, const char* name) {
  for (int b = 0; b < set->bucketN; b++)
    for (const HashItem* item = set->buckets[b]; item; item = item->next)
      if (sameName((const Symbol*)item->data, name)) return item->key;
  return -1;
}

int getSymbol(SymbolHashSet* set, const char* name) {
  int id = getSymbolHashSetId(set, name);
  return id >= 0 ? id : addNewSymbol(set, name);
}

int addNewSymbol(SymbolHashSet* set, const char* name) {
  Symbol* symbol = createSymbol();
  if (!symbol) return -1;
  if (setSymbolName(symbol, name) < 0) {
    LError(ERR_CREATE, "getSymbol", "Fail to create Symbol");
    freeSymbol(symbol);
    return -1;
  }
  // The counter may point into used ids (a removed word lowers it to its own id): skip them so
  // that a new name never takes an id that names another symbol.
  int id = getHashSetUniqueIdOffset(set);
  while (id >= 0 && id < INT32_MAX && getHashData(set, (uint32_t)id)) id++;
  if (id < 0 || id == INT32_MAX || !addHashData(set, (uint32_t)id, symbol)) {
    freeSymbol(symbol);
    return -1;
  }
  return id;
}

SymbolHashSet* cloneSymbolHashSet(const SymbolHashSet* set) {
  if (!set) return nullptr;
  SymbolHashSet* clone = createSymbolHashSet(set->bucketN);
  if (!clone) return nullptr;
  for (int b = 0; b < set->bucketN; b++) {
    for (const HashItem* item = set->buckets[b]; item; item = item->next) {
      Symbol* copy = copySymbol((const Symbol*)item->data);
      if (!copy || !addHashData(clone, (uint32_t)item->key, copy)) {
        freeSymbol(copy);
        freeSymbolHashSet(clone);
        return nullptr;
      }
    }
  }
  clone->idCounter = set->idCounter;
  return clone;
}

int readSymbolHashSetUserData(SymbolHashSet* set, const char* path) {
  FILE* file = ufopen(path, "rb");
  int32_t n;
  if (!file || ufread(&n, 4, 1, file) != 1) {
    LError(ERR_READ, "readSymbolHashSetUserData", "Fail to read tabsize");
    if (file) ufclose(file);
    return -1;
  }
  for (int32_t i = 0; i < n; i++) {
    int32_t value;
    if (ufread(&value, 4, 1, file) != 1) {
      LError(ERR_READ, "readSymbolHashSetUserData", "Fail to read user");
      ufclose(file);
      return -1;
    }
    Symbol* symbol = (Symbol*)getHashData(set, (uint32_t)i);
    if (symbol) symbol->user = value;
  }
  ufclose(file);
  return 0;
}

void setGlobalSymbolSet(SymbolHashSet* set) { globalSymbolHashSetP = set; }

SymbolHashSet* getGlobalSymbolSet() { return globalSymbolHashSetP; }

#include "Arc.h"

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/Symbol.h"
#include "base/SysIo.h"

Arc* createArc() {
  Arc* arc = (Arc*)umalloc(sizeof(Arc));
  if (!arc) {
    LError(ERR_CREATE, "createArc", "Fail to create Arc");
    return nullptr;
  }
  *arc = Arc{-1, -1, LZERO, -1, -1, {nullptr}};
  return arc;
}

static void* createArcItem() { return createArc(); }

void freeArc(void* arc) { ufree(arc); }

int sizeArc(const void*) { return (int)sizeof(Arc); }

int saveArc(FILE* file, const void* arc, int) { return ufwrite(arc, sizeof(Arc), 1, file) == 1 ? 1 : -1; }

int readArc(FILE* file, void* arc, int) { return ufread(arc, sizeof(Arc), 1, file) == 1 ? 0 : -1; }

static const char* symbolName(const SymbolHashSet* set, int32_t id) {
  const Symbol* symbol = set && id >= 0 ? (const Symbol*)getHashData(set, (uint32_t)id) : nullptr;
  const char* name = symbol ? getSymbolName(symbol) : nullptr;
  return name ? name : "NULL";
}

void showArc(FILE* file, const Arc* arc) {
  if (!arc) {
    ufprintf(file, "NULL\n");
    return;
  }
  const SymbolHashSet* global = getGlobalSymbolSet();
  if (global)
    ufprintf(file, "%5d %5d %10s %10s %5f\n", arc->fromState, arc->toState, symbolName(global->next, arc->inSym),
             symbolName(global, arc->outSym), arc->weight);
  else
    ufprintf(file, "%5d %5d %5d %5d %5f\n", arc->fromState, arc->toState, arc->inSym, arc->outSym, arc->weight);
}

static void showArcItem(FILE* file, const void* arc) { showArc(file, (const Arc*)arc); }

ArcSet* createArcSet(int capacity) {
  ArcSet* set = createAutoSet(capacity, createArcItem, freeArc, sizeArc, saveArc, readArc, showArcItem);
  if (!set) LError(ERR_CREATE, "createArcSet", "Fail to create AutoSet");
  return set;
}

void freeArcSet(ArcSet* set) {
  if (set) freeAutoSet(set);
}

int saveArcSet(FILE* file, const ArcSet* set, int flag) { return saveAutoSet(file, set, flag); }
int readArcSet(FILE* file, ArcSet* set, int flag) { return readAutoSet(file, set, flag); }

ArcSet* cloneArcSet(const ArcSet* set) {
  if (!set) return nullptr;
  ArcSet* clone = createArcSet(set->capacity);
  for (int i = 0; clone && i < set->count; i++) {
    Arc* copy = createArc();
    if (copy) *copy = *(const Arc*)set->items[i];
    if (!copy || addAutoSetData(clone, copy) < 0) {
      freeArc(copy);
      freeArcSet(clone);
      return nullptr;
    }
  }
  return clone;
}

void resetArcSet(ArcSet* set) {
  for (int i = 0; i < set->count; i++) ((Arc*)set->items[i])->tag.value = 0;
}

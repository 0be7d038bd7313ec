// The SIMD recogniser's further calls: N-best lists with back-traces, partial results,
// network unload and reload, extra symbol sets, and their legacy names.
#include <cstring>

#include "base/Error.h"
#include "SimdARec.h"
#include "SimdResult.h"
#include "base/SysIo.h"

AResultSet* getSARecAResultSet(Vorel* rec, int nFrames, int spare, int printMode) {
  (void)spare;
  if (!rec || !rec->search) return nullptr;
  return getSTokenSearchNBest(rec->search, rec->symbols, nFrames, printMode);
}

char* getResultSVorelBT(Vorel* rec, int nFrames, int nBest, int printMode) {
  AResultSet* set = getSARecAResultSet(rec, nFrames, 0, printMode);
  if (!set) return nullptr;
  makeAResultSetStringMT(set, nBest, printMode, rec->buffer, rec->bufferSize);
  freeAResultSet(set);
  return rec->buffer;
}

char* getPartialResultSVorel(Vorel* rec, int frameIndex) {
  (void)frameIndex;
  if (!rec || !rec->search) return nullptr;
  float score;
  int count;
  return getSTokenSearchPartialResultMT(rec->search, rec->symbols, &score, &count, rec->buffer, rec->bufferSize);
}

int unloadFsmSVorel(Vorel* rec) {
  if (!rec || rec->child || refusedWhileChildren(rec, "unloadSARecFsm")) return -1;
  // The search runs over the network: it goes with it, and frames and results find none.
  freeSTokenSearch(rec->search);
  freeNLattice(rec->lattice);
  freeSymbolHashSet(rec->symbols);
  rec->search = nullptr;
  rec->lattice = nullptr;
  rec->symbols = nullptr;
  return 0;
}

// A recogniser that decodes (it has a result buffer) gets a new search over its parts.
static int rebuildSearch(SARec* rec) {
  if (!rec->buffer || !rec->lattice) return 0;
  rec->search = createSTokenSearch(rec->model, rec->lattice, rec->config);
  if (!rec->search) return -1;
  rec->search->scorer = rec->scorer;
  return 0;
}

// After a failed load the recogniser is left as after unloading.
static int failLoad(SARec* rec) {
  unloadFsmSVorel(rec);
  return -1;
}

int loadFsmSVorel(Vorel* rec, const char* sfsm, const char* sym) {
  if (unloadFsmSVorel(rec) < 0 || !namesFile(sfsm)) return -1;
  rec->lattice = readSARecNetwork(sfsm, "loadFsm", "Fail to create NLattice");
  if (!rec->lattice) return failLoad(rec);
  if (namesFile(sym)) {
    rec->symbols = readSARecSymbols(sym, "loadFsm", "Fail to create SymbolSet");
    if (!rec->symbols) return failLoad(rec);
  }
  if (rebuildSearch(rec) < 0) {
    LError(ERR_CREATE, "loadFsm", "Fail to create STokenSearch");
    return failLoad(rec);
  }
  return 0;
}

int addSARecSymbolSet(Vorel* rec, const char* extraSym) {
  if (!namesFile(extraSym)) return 0;
  if (!rec || rec->child) return -1;
  SymbolHashSet* extra = createSymbolHashSet(64);
  if (!extra) {
    LError(ERR_CREATE, "addSARecSymbolSet", "Fail to create Symbol");
    return -1;
  }
  FILE* file = ufopen(extraSym, "rb");
  if (!file) {
    LError(ERR_CREATE, "addSARecSymbolSet", "Fail to open file");
    freeSymbolHashSet(extra);
    return -1;
  }
  int rc = readSymbolHashSet(file, extra, 1);
  ufclose(file);
  if (rc < 0) {
    LError(ERR_CREATE, "addSARecSymbolSet", "Fail to read file");
    freeSymbolHashSet(extra);
    return -1;
  }
  if (rec->symbols) {
    appendHashSet(rec->symbols, extra);
  } else {
    rec->symbols = extra;
  }
  return 0;
}

int loadFsmSVorelExt(Vorel* rec, const char* sfsm, const char* sym, const char* extraSym) {
  int rc = loadFsmSVorel(rec, sfsm, sym);
  return rc == 0 ? addSARecSymbolSet(rec, extraSym) : rc;
}

Vorel* createSVorelExt(const char* sam, const char* sfsm, const char* sym, const char* extraSym) {
  Vorel* rec = createSVorel(sam, sfsm, sym);
  if (rec && addSARecSymbolSet(rec, extraSym) < 0) {
    freeSVorel(rec);
    return nullptr;
  }
  return rec;
}

SAModel* loadAMSVorel(Vorel* rec, const char* sam) {
  if (!rec || rec->child || refusedWhileChildren(rec, "loadAMSVorel")) return nullptr;
  // The search runs over the model: it is rebuilt over the new one.
  freeSTokenSearch(rec->search);
  freeSAModel(rec->model);
  rec->search = nullptr;
  rec->model = loadSAModel(sam, "loadAMSVorel");
  if (!rec->model || rebuildSearch(rec) < 0) return nullptr;
  return rec->model;
}

char* getPartialResultVOREL(Vorel* rec, int frameIndex) { return getPartialResultSVorel(rec, frameIndex); }
int unloadFsmVOREL(Vorel* rec) { return unloadFsmSVorel(rec); }
int loadFsmVOREL(Vorel* rec, const char* sfsm, const char* sym) { return loadFsmSVorel(rec, sfsm, sym); }

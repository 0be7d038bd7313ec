#include "Context.h"

#include "base/Error.h"
#include "base/SysIo.h"

ContextSet* createContextSet() {
  ContextSet* contexts = (ContextSet*)ucalloc(1, sizeof(ContextSet));
  if (!contexts) LError(ERR_CREATE, "createContextSet", "Fail to create CtxSet");
  return contexts;
}

void freeContextSet(ContextSet* contexts) {
  if (!contexts) return;
  ufree(contexts->symP);
  ufree(contexts);
}

int readContextSet(FILE* file, ContextSet* contexts) {
  static const char* function = "readContextSet";
  int32_t baseN, symN;
  if (ufread(&baseN, 4, 1, file) != 1 || baseN < 0) return LError(ERR_READ, function, "Fail to read baseN"), -1;
  long left = ufremaining(file);
  if (ufread(&symN, 4, 1, file) != 1 || symN < 0 || (left >= 0 && symN > (left - 4) / 2))
    return LError(ERR_READ, function, "Fail to read symN"), -1;
  uint16_t* symP = (uint16_t*)umalloc((size_t)(symN > 0 ? symN : 1) * 2);
  if (!symP) return LError(ERR_CREATE, function, "Fail to create symP"), -1;
  if (ufread(symP, 2, (size_t)symN, file) != (size_t)symN) {
    ufree(symP);
    return LError(ERR_READ, function, "Fail to read symP"), -1;
  }
  ufree(contexts->symP);
  contexts->baseN = baseN;
  contexts->symN = symN;
  contexts->symP = symP;
  return 0;
}

int appendCtxIndSymbol(ContextSet* contexts, int phone) {
  if (contexts->ciN >= CTX_INDEPENDENT_MAX) return -1;
  contexts->ci[contexts->ciN++] = phone;
  return 0;
}

static bool contextIndependent(const ContextSet* contexts, int phone) {
  for (int32_t i = 0; i < contexts->ciN; i++)
    if (contexts->ci[i] == phone) return true;
  return false;
}

int getCtxSymbol(const ContextSet* contexts, int left, int centre, int right) {
  int64_t b = contexts->baseN, entry;
  if (contextIndependent(contexts, centre)) {
    entry = centre;
  } else {
    if (left < 0 || left >= b || right < 0 || right >= b || centre < 0 || centre >= b) return -1;
    entry = left * b * b + right * b + centre;
  }
  return entry >= 0 && entry < contexts->symN ? contexts->symP[entry] : -1;
}

void showContextSet(FILE* file, const ContextSet* contexts) {
  for (int32_t i = 0; i < contexts->symN; i++) ufprintf(file, "%10d %10d\n", i, contexts->symP[i]);
}

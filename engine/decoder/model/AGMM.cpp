#include "AGMM.h"

#include <cmath>
#include <cstring>

#include "base/Error.h"
#include "base/MemImage.h"
#include "ModelChunk.h"
#include "base/SysIo.h"
#include "calcBjOtExt.h"

// Set while recognisers are configured, read by the alternative scoring.
static LogAddProc agmmOpProc = nullptr;
static int normWeight = 0;

void setAGMMOpProc(LogAddProc proc) { agmmOpProc = proc; }
void setAGMMNormWeight(int on) { normWeight = on; }

AGMMSet* createAGMMSet() {
  AGMMSet* set = (AGMMSet*)ucalloc(1, sizeof(AGMMSet));
  if (!set) LError(ERR_CREATE, "createAGMMSet", "Fail to create AGMMSet");
  return set;
}

void freeAGMMSet(AGMMSet* set) {
  if (!set) return;
  ufree(set->records);
  ufree(set);
}

int sizeAGMM() { return (int)sizeof(AGMM); }

int readAGMMSet(FILE* file, AGMMSet* set, int flag) {
  static const char* function = "readAGMMSet";
  if (flag == 0) return 0;
  if (readOptionalHeader(file, function) != 0) return -1;
  static const ChunkNames names = {function, "itemN", "Fail to alloc sizeP", "Fail to create asetP"};
  RecordChunk chunk;
  if (readRecordChunk(file, &names, getFileVersion() == FILE_VERSION_V20, 0, &chunk) != 0) {
    LError(ERR_READ, function, "Fail to read state set");
    return -1;
  }
  bool valid = true;
  for (int32_t i = 0; i < chunk.count && valid; i++) {
    const AGMM* record = (const AGMM*)chunk.table[i];
    valid = chunk.sizes[i] == (int32_t)sizeof(AGMM) && record->n >= 0 && record->n <= AGMM_MAX_MEMBERS;
  }
  if (!valid) {
    LError(ERR_READ, function, "Fail to read state set");
    freeRecordChunk(&chunk);
    return -1;
  }
  ufree(set->records);
  set->records = (AGMM*)chunk.data;
  set->count = chunk.count;
  chunk.data = nullptr;
  freeRecordChunk(&chunk);
  resetAGMMSetBase(set);
  return 0;
}

bool checkAGMMSet(const AGMMSet* set, int32_t gmmN) {
  for (int32_t i = 0; i < set->count; i++)
    for (int32_t m = 0; m < set->records[i].n; m++)
      if (set->records[i].members[m] < 0 || set->records[i].members[m] >= gmmN) return false;
  return true;
}

void resetAGMMSetBase(AGMMSet* set) {
  for (int32_t i = 0; set && i < set->count; i++) set->records[i].cached = 0;
}

void resetAGMMSet(AModel* first) {
  for (AModel* model = first ? first->next : nullptr; model; model = model->next) {
    resetSVecSet(model->svecs);
    resetGMMSetCache(model->gmms);
    resetAGMMSetBase(model->agmms);
  }
}

int attachAGMMSet(AModel* model) {
  GMMSet* set = model->gmms;
  if (!hooksFreeFor(set, HOOK_AGMM, "attachAGMMSet")) return -1;
  for (int32_t i = 0; i < set->count; i++) {
    set->handles[i].hook = (void*)(intptr_t)i;
    set->handles[i].hookKind = HOOK_AGMM;
  }
  return 0;
}

void detachAGMMSet(AModel* model) {
  GMMSet* set = model->gmms;
  for (int32_t i = 0; i < set->count; i++) {
    if (set->handles[i].hookKind != HOOK_AGMM) continue;
    set->handles[i].hook = nullptr;
    set->handles[i].hookKind = HOOK_NONE;
  }
}

static void shiftDensityWeights(GMM* gmm, float w) {
  for (uint32_t k = 0; k < gmm->n; k++) ((PDF*)gmm->pdf[k].p)->weight += w;
}

float getAGMMScore(AModel* altModel, const GMMHandle* handle, const float* x, void* context) {
  const AGMMSet* set = altModel->agmms;
  intptr_t k = handle->hookKind == HOOK_AGMM ? (intptr_t)handle->hook : -1;
  if (!set || k < 0 || k >= set->count) return LZERO;
  AGMM* record = &set->records[k];
  if (record->cached) return record->score;
  float w = normWeight ? (float)std::log((float)record->n) : 0.0f;
  CalcGMMProc calc = getCalcGMMProc();
  float result = LZERO;
  for (int32_t m = 0; m < record->n; m++) {
    GMM* gmm = altModel->gmms->handles[record->members[m]].gmm;
    if (normWeight) shiftDensityWeights(gmm, -w);
    float score = gmm->cached ? gmm->score : calc(gmm, x, context);
    if (normWeight) shiftDensityWeights(gmm, w);
    result = agmmOpProc ? agmmOpProc(result, score) : (score > result ? score : result);
  }
  record->cached = 1;
  record->score = result;
  return result;
}

void appendAGMMSet(AGMMSet* first, AGMMSet* set) {
  if (!first || !set) return;
  while (first->next) first = first->next;
  first->next = set;
}

AGMMSet* getNthAGMMSet(AGMMSet* first, int n) {
  while (first && n > 0) {
    first = first->next;
    n--;
  }
  return first;
}

void showAGMM(FILE* file, const AGMM* record) {
  ufprintf(file, "[%5d, ", record->n);
  for (int32_t m = 0; m < record->n; m++) ufprintf(file, "%5d ", record->members[m]);
  ufprintf(file, "]\n");
}

void showAGMMSet(FILE* file, const AGMMSet* set) {
  ufprintf(file, "===== AGMM Set =====\n");
  for (int32_t i = 0; i < set->count; i++) {
    ufprintf(file, "[%5d] ", i);
    showAGMM(file, &set->records[i]);
  }
}

#include "GMMBackOff.h"

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/SysIo.h"

GMMBackOff* createGMMBackOff() {
  GMMBackOff* backOff = (GMMBackOff*)ucalloc(1, sizeof(GMMBackOff));
  if (!backOff) {
    LError(ERR_CREATE, "createGMMBackOff", "Fail to create GMMBackOff");
    return nullptr;
  }
  backOff->length = GMM_BACKOFF_HISTORY;
  return backOff;
}

void freeGMMBackOff(GMMBackOff* backOff) { ufree(backOff); }

static void clearHistory(GMMBackOffHistory* history) {
  history->count = 0;
  for (float& s : history->scores) s = LZERO;
}

int attachGMMBackOffHook(GMMBackOff* backOff, GMMSet* set, int depth) {
  if (!hooksFreeFor(set, HOOK_BACKOFF, "attachGMMBackOffHook")) return -1;
  backOff->depth = depth;
  backOff->set = set;
  for (int32_t i = 0; i < set->count; i++) {
    GMMHandle* handle = &set->handles[i];
    if (handle->hookKind == HOOK_BACKOFF) continue;
    GMMBackOffHistory* history = (GMMBackOffHistory*)umalloc(sizeof(GMMBackOffHistory));
    if (!history) {
      LError(ERR_CREATE, "attachGMMBackOffHook", "Fail to create history");
      return -1;
    }
    clearHistory(history);
    handle->hook = history;
    handle->hookKind = HOOK_BACKOFF;
  }
  return 0;
}

void detachGMMBackOffHook(GMMBackOff* backOff) {
  GMMSet* set = backOff->set;
  for (int32_t i = 0; set && i < set->count; i++) {
    GMMHandle* handle = &set->handles[i];
    if (handle->hookKind != HOOK_BACKOFF) continue;
    ufree(handle->hook);
    handle->hook = nullptr;
    handle->hookKind = HOOK_NONE;
  }
}

void resetGMMBackOffHook(GMMBackOff* backOff) {
  GMMSet* set = backOff->set;
  for (int32_t i = 0; set && i < set->count; i++)
    if (set->handles[i].hookKind == HOOK_BACKOFF) clearHistory((GMMBackOffHistory*)set->handles[i].hook);
}

float getGMMBackOffProb(GMMBackOff* backOff, GMMHandle* handle, int t, int depth, float score, float penalty) {
  if (t < 0 || t >= backOff->length || handle->hookKind != HOOK_BACKOFF) return score;
  GMMBackOffHistory* history = (GMMBackOffHistory*)handle->hook;
  history->scores[t] = score;
  float result = score;
  for (int i = 1; i <= depth && t - i >= 0; i++) {
    double candidate = (double)history->scores[t - i] * (1.0 + (double)i * penalty);
    if (candidate > result) result = (float)candidate;
  }
  handle->gmm->score = result;
  history->count++;
  return result;
}

void showGMMBackOffProb(FILE* file, const GMMHandle* handle, int count) {
  if (handle->hookKind != HOOK_BACKOFF || count <= 0) return;
  const GMMBackOffHistory* history = (const GMMBackOffHistory*)handle->hook;
  for (int i = 0; i < count && i < GMM_BACKOFF_HISTORY; i++) {
    ufprintf(file, "%7.2f", history->scores[i]);
    if ((i + 1) % 10 == 0) ufprintf(file, "\n");
  }
}

#include "MultiCond.h"

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/SysIo.h"
#include "calcBjOtExt.h"

MultiCond* createMultiCond(GMMSet* set, int K, int G, int interval) {
  MultiCond* mc = (MultiCond*)ucalloc(1, sizeof(MultiCond));
  if (!mc) {
    LError(ERR_CREATE, "createMultiCond", "Fail to create MultiCond");
    return nullptr;
  }
  mc->set = set;
  mc->K = K;
  mc->G = G;
  mc->interval = interval;
  return mc;
}

void freeMultiCond(MultiCond* mc) { ufree(mc); }

void stepMultiCondFrame(MultiCond* mc, int t) { mc->frame = t; }

int attachMultiCondHook(MultiCond* mc) {
  GMMSet* set = mc->set;
  if (!hooksFreeFor(set, HOOK_MULTICOND, "attachMultiCondHook")) return -1;
  for (int32_t i = 0; i < set->count; i++) {
    GMMHandle* handle = &set->handles[i];
    if (handle->hookKind == HOOK_MULTICOND) continue;
    MultiCondHook* hook = (MultiCondHook*)umalloc(sizeof(MultiCondHook));
    if (!hook) {
      LError(ERR_CREATE, "attachMultiCondHook", "Fail to create hook");
      return -1;
    }
    hook->mc = mc;
    hook->best = -1;
    handle->hook = hook;
    handle->hookKind = HOOK_MULTICOND;
  }
  return 0;
}

void detachMultiCondHook(MultiCond* mc) {
  GMMSet* set = mc->set;
  for (int32_t i = 0; i < set->count; i++) {
    GMMHandle* handle = &set->handles[i];
    if (handle->hookKind != HOOK_MULTICOND) continue;
    ufree(handle->hook);
    handle->hook = nullptr;
    handle->hookKind = HOOK_NONE;
  }
}

void resetMultiCondHook(MultiCond* mc) {
  GMMSet* set = mc->set;
  mc->frame = 0;
  for (int32_t i = 0; i < set->count; i++)
    if (set->handles[i].hookKind == HOOK_MULTICOND) ((MultiCondHook*)set->handles[i].hook)->best = -1;
}

// Log-add of the densities of condition c, limited to the densities the mixture has.
static float conditionScore(const GMM* gmm, int c, int G, const float* x) {
  LogAddProc add = getLogAddProc();
  float score = LZERO;
  for (int64_t k = (int64_t)c * G; k < (int64_t)(c + 1) * G && k < (int64_t)gmm->n; k++)
    score = add(score, floatCalcPDF((const PDF*)gmm->pdf[k].p, x));
  return score;
}

float multiCondCalcGMM(GMM* gmm, const float* x, void* context) {
  MultiCondHook* hook = (MultiCondHook*)context;
  float best = LZERO;
  if (hook) {
    const MultiCond* mc = hook->mc;
    // An interval of 0 or less re-chooses on every frame.
    bool all = mc->interval <= 0 || mc->frame % mc->interval == 0 || hook->best < 0;
    int first = all ? 0 : hook->best, last = all ? mc->K - 1 : hook->best;
    for (int c = first; c <= last; c++) {
      float score = conditionScore(gmm, c, mc->G, x);
      if (score > best) {
        best = score;
        hook->best = c;
      }
    }
  }
  gmm->cached = 1;
  gmm->score = best;
  return best;
}

#include "SimdPInst.h"

#include <emmintrin.h>

#include "Error.h"
#include "LogAdd.h"
#include "SysIo.h"

const SToken nullSToken = {{LZERO, LZERO, LZERO, LZERO}, {0, 0, 0, 0}, {-1, -1, -1, -1}, nullToken};
const SToken startSToken = {{0, LZERO, LZERO, LZERO}, {0, 0, 0, 0}, {-1, -1, -1, -1}, nullToken};

SPInstList* createSPInstList(int perBlock, int blocks) {
  return createAlignedMemBlock(perBlock, (int)sizeof(SPInst), blocks, 16);
}

void initSPInstList(SPInstList* pool) { initMemBlock(pool); }

void freeSPInstList(SPInstList* pool) { freeAlignedMemBlock(pool); }

SPInst* createSPInst(SPInstList* pool, const SHMM* shmm) {
  SPInst* inst = pool ? (SPInst*)createAlignedMemBlockData(pool, 1) : (SPInst*)ualign_malloc(sizeof(SPInst));
  if (!inst) {
    LError(ERR_CREATE, "createSPInst", "Fail to create SPInst");
    return nullptr;
  }
  inst->token = nullSToken;
  inst->shmm = shmm;
  inst->active = 0;
  inst->best = LZERO;
  inst->arc = -1;
  return inst;
}

void freeSPInst(SPInstList* pool, SPInst* inst) {
  if (!pool) ualign_free(inst);
}

STokenList* createSTokenList(int perBlock, int blocks) {
  return createMemBlock(perBlock, (int)sizeof(SToken), blocks);
}

void initSTokenList(STokenList* pool) { initMemBlock(pool); }

void freeSTokenList(STokenList* pool) { freeMemBlock(pool); }

SToken* createSToken(STokenList* pool, int n) {
  SToken* tokens = nullptr;
  if (n >= 1) tokens = pool ? (SToken*)createMemBlockData(pool, n) : (SToken*)umalloc(sizeof(SToken) * (size_t)n);
  if (!tokens) {
    LError(ERR_CREATE, "createSToken", "Fail to create SToken");
    return nullptr;
  }
  for (int i = 0; i < n; i++) tokens[i] = nullSToken;
  return tokens;
}

void freeSToken(STokenList* pool, SToken* tokens) {
  if (!pool) ufree(tokens);
}

void setSTokenScore(SToken* token, float s) {
  for (float& lane : token->scores) lane = s;
  token->exit.score = s;
}

void setSTokenAlign(SToken* token, uint32_t a) {
  for (uint32_t& lane : token->aligns) lane = a;
  token->exit.align.handle = a;
}

void setSTokenArc(SToken* token, int32_t r) {
  for (int32_t& lane : token->arcs) lane = r;
  token->exit.id = r;
}

STheoryList* createSTheoryList(int capacity, int step) {
  STheoryList* list = (STheoryList*)ucalloc(1, sizeof(STheoryList));
  if (!list) {
    LError(ERR_CREATE, "createSTheoryList", "Fail to create STheoryList");
    return nullptr;
  }
  list->items = (SPInst**)umalloc((size_t)(capacity > 0 ? capacity : 1) * sizeof(SPInst*));
  if (!list->items) {
    LError(ERR_CREATE, "createSTheoryList", "Fail to create hypoP");
    ufree(list);
    return nullptr;
  }
  list->capacity = capacity > 0 ? capacity : 1;
  list->step = step > 0 ? step : 1;
  return list;
}

void initSTheoryList(STheoryList* list) {
  for (int i = 0; i < list->count; i++) list->items[i]->active = 0;
  list->count = 0;
}

void freeSTheoryList(STheoryList* list) {
  if (!list) return;
  ufree(list->items);
  ufree(list);
}

int addSTheoryList(STheoryList* list, SPInst* inst) {
  if (list->count == list->capacity) {
    if (list->capacity > INT32_MAX - list->step) return -1;
    int grown = list->capacity + list->step;
    SPInst** items = (SPInst**)urealloc(list->items, (size_t)grown * sizeof(SPInst*));
    if (!items) {
      LError(ERR_CREATE, "addSTheoryList", "Fail to create hypoP");
      return -1;
    }
    list->items = items;
    list->capacity = grown;
  }
  list->items[list->count++] = inst;
  return 0;
}

SHookList* createSHookList(int size) {
  SHookList* list = (SHookList*)ucalloc(1, sizeof(SHookList));
  if (!list) {
    LError(ERR_CREATE, "createSHookList", "Fail to create SHookList");
    return nullptr;
  }
  list->slots = (SPInst**)ucalloc((size_t)(size > 0 ? size : 1), sizeof(SPInst*));
  if (!list->slots) {
    LError(ERR_CREATE, "createSHookList", "Fail to create hookP %d", size);
    ufree(list);
    return nullptr;
  }
  list->size = size;
  return list;
}

void initSHookList(SHookList* list) {
  for (int i = 0; i < list->size; i++) {
    if (list->slots[i]) list->slots[i]->active = 0;
    list->slots[i] = nullptr;
  }
}

void freeSHookList(SHookList* list) {
  if (!list) return;
  ufree(list->slots);
  ufree(list);
}

namespace {

// Lanes of a where the mask is set, of b elsewhere.
inline __m128 pick(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
inline __m128i pick(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// One frame of the instance's lanes: scores and align lanes, and the arc lanes when asked.
// Lane i either stays (the state in lane i + 1 keeps its path) or moves on from lane i; a tie
// stays. The results are rotated up one lane, so each lands in the lane of the state it
// scores; lane 0 takes lane 3's result (log zero for a normal model).
inline void stepSPInstLanes(SPInst* inst, const float* cache, bool withArcs) {
  SToken* tok = &inst->token;
  const SHMM* m = inst->shmm;
  const __m128 lzero = _mm_set1_ps(LZERO);
  __m128 s = _mm_loadu_ps(tok->scores);
  __m128 next = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 2, 1));
  __m128 from = _mm_add_ps(s, _mm_load_ps(m->move.v));
  __m128 stay = _mm_add_ps(next, _mm_load_ps(m->stay.v));
  __m128 stays = _mm_cmple_ps(from, stay);
  __m128 e = _mm_set_ps(LZERO, cache[m->mix.v[2]], cache[m->mix.v[1]], cache[m->mix.v[0]]);
  __m128 v = _mm_add_ps(pick(stays, stay, from), e);
  v = pick(_mm_cmplt_ps(v, lzero), lzero, v);
  _mm_storeu_ps(tok->scores, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 0, 3)));
  __m128i stayMask = _mm_castps_si128(stays);
  __m128i a = _mm_loadu_si128((const __m128i*)tok->aligns);
  __m128i chosen = pick(stayMask, _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 2, 1)), a);
  _mm_storeu_si128((__m128i*)tok->aligns, _mm_slli_si128(chosen, 4));
  if (!withArcs) return;
  __m128i r = _mm_loadu_si128((const __m128i*)tok->arcs);
  chosen = pick(stayMask, _mm_shuffle_epi32(r, _MM_SHUFFLE(3, 3, 2, 1)), r);
  _mm_storeu_si128((__m128i*)tok->arcs, _mm_slli_si128(chosen, 4));
}

}  // namespace

SFType evalSPInstOld(SPInst* inst, const float* cache) {
  stepSPInstLanes(inst, cache, false);
  SFType scores;
  for (int k = 0; k < 4; k++) scores.v[k] = inst->token.scores[k];
  return scores;
}

float evalSPInst(SPInst* inst, const float* cache) {
  stepSPInstLanes(inst, cache, true);
  SToken* tok = &inst->token;
  const SHMM* m = inst->shmm;
  // A score at or below the log-zero floor leaves nullToken; chosen without a branch, which
  // would guess wrong about as often as right.
  float exitScore = tok->scores[3] + m->move.v[3];
  bool leaves = !(exitScore <= LSMALL);
  tok->exit.id = leaves ? tok->arcs[3] : nullToken.id;
  tok->exit.score = leaves ? exitScore : nullToken.score;
  tok->exit.align.handle = leaves ? tok->aligns[3] : 0;
  tok->exit.partial[0] = tok->exit.partial[1] = tok->exit.partial[2] = 0;
  __m128 s = _mm_loadu_ps(tok->scores);
  __m128 best = _mm_max_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 3, 0, 1)));
  best = _mm_max_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm_cvtss_f32(best);
}

void showSToken(FILE* file, const SToken* token) {
  ufprintf(file, "%10s : [ ", "arc");
  for (int32_t arc : token->arcs) ufprintf(file, "%10d", arc);
  ufprintf(file, "%10d ]\n%10s : [ ", token->exit.id, "align");
  for (uint32_t align : token->aligns) ufprintf(file, "%10x", align);
  ufprintf(file, "%10x ]\n%10s : [ ", (uint32_t)token->exit.align.handle, "score");
  for (float score : token->scores) ufprintf(file, "%10.2e", score);
  ufprintf(file, "%10.2e ]\n", token->exit.score);
}

void showSPInst(FILE* file, const SPInst* inst) { showSToken(file, &inst->token); }

void showSPInstList(FILE* file, const STheoryList* list, int t) {
  ufprintf(file, "[%3d:%d]-----------------------\n", t, list->count);
  for (int i = 0; i < list->count; i++) showSPInst(file, list->items[i]);
}

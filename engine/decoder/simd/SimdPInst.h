// Phone instances of the SIMD search: the four-lane token of one phone model on one arc, the
// pool they come from, the list of active instances and the per-arc hook slots.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstdio>

#include "base/LogAdd.h"
#include "base/MemBlock.h"
#include "SimdAModel.h"
#include "search/Token.h"

#pragma pack(push, 4)
typedef struct SToken {
  float scores[4];      // lane 0: entry; lanes 1-3: the emitting states
  uint32_t aligns[4];   // LP32 align handles, 0 = none
  int32_t arcs[4];      // arc through which each lane's path entered the instance
  Token exit;           // the token leaving the last state
} SToken;

typedef struct SPInst {
  SToken token;
  const SHMM* shmm;
  int32_t active;
  float best;   // best lane score of the last evaluation
  int32_t arc;  // arc the instance runs on
} SPInst;
#pragma pack(pop)
static_assert(sizeof(SToken) == 76, "a four-lane token is 76 bytes");
static_assert(sizeof(SPInst) == 96, "a phone instance is 96 bytes");

extern const SToken nullSToken;
extern const SToken startSToken;

typedef MemBlock SPInstList;
typedef MemBlock STokenList;

// Stand-alone four-lane tokens: from a pool (kept until the pool is emptied) or, without one,
// allocated on their own. createSToken gives n tokens set to nullSToken, or null.
STokenList* createSTokenList(int perBlock, int blocks);
void initSTokenList(STokenList* pool);
void freeSTokenList(STokenList* pool);
SToken* createSToken(STokenList* pool, int n);
void freeSToken(STokenList* pool, SToken* tokens);
// Set the four lanes and the exit token's score, align or id.
void setSTokenScore(SToken* token, float s);
void setSTokenAlign(SToken* token, uint32_t a);
void setSTokenArc(SToken* token, int32_t r);

typedef struct STheoryList {
  int32_t capacity;
  int32_t step;
  int32_t count;
  SPInst** items;
} STheoryList;

typedef struct SHookList {
  int32_t size;
  SPInst** slots;  // one per network arc
} SHookList;

SPInstList* createSPInstList(int perBlock, int blocks);
void initSPInstList(SPInstList* pool);
void freeSPInstList(SPInstList* pool);
SPInst* createSPInst(SPInstList* pool, const SHMM* shmm);
void freeSPInst(SPInstList* pool, SPInst* inst);

STheoryList* createSTheoryList(int capacity, int step);
void initSTheoryList(STheoryList* list);
void freeSTheoryList(STheoryList* list);
// Appends, growing by the step when full; -1 when growing fails (the list is unchanged).
int addSTheoryList(STheoryList* list, SPInst* inst);

SHookList* createSHookList(int size);
void initSHookList(SHookList* list);
void freeSHookList(SHookList* list);

// The same frame for the score and align lanes only (arc lanes and exit token untouched);
// the new score lanes.
SFType evalSPInstOld(SPInst* inst, const float* cache);

void showSToken(FILE* file, const SToken* token);
void showSPInst(FILE* file, const SPInst* inst);
void showSPInstList(FILE* file, const STheoryList* list, int t);

// Lanes of a where the mask is set, of b elsewhere.
inline __m128 pickSLanes(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
inline __m128i pickSLanes(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The new lanes of an instance after a step, as stored into its token.
typedef struct SLanes {
  __m128 scores;
  __m128i aligns, arcs;
} SLanes;

// One frame of the instance's lanes: scores and align lanes, and the arc lanes when asked.
// Lane i either stays (the state in lane i + 1 keeps its path) or moves on from lane i; a tie
// stays. The results are rotated up one lane, so each lands in the lane of the state it
// scores; lane 0 takes lane 3's result (log zero for a normal model).
inline SLanes stepSPInstLanes(SPInst* inst, const float* cache, bool withArcs) {
  SToken* tok = &inst->token;
  const SHMM* m = inst->shmm;
  const __m128 lzero = _mm_set1_ps(LZERO);
  SLanes lanes;
  __m128 s = _mm_loadu_ps(tok->scores);
  __m128 next = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 2, 1));
  __m128 from = _mm_add_ps(s, _mm_load_ps(m->move.v));
  __m128 stay = _mm_add_ps(next, _mm_load_ps(m->stay.v));
  __m128 stays = _mm_cmple_ps(from, stay);
  __m128 e = _mm_set_ps(LZERO, cache[m->mix.v[2]], cache[m->mix.v[1]], cache[m->mix.v[0]]);
  __m128 v = _mm_add_ps(pickSLanes(stays, stay, from), e);
  v = pickSLanes(_mm_cmplt_ps(v, lzero), lzero, v);
  lanes.scores = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 0, 3));
  _mm_storeu_ps(tok->scores, lanes.scores);
  __m128i stayMask = _mm_castps_si128(stays);
  __m128i a = _mm_loadu_si128((const __m128i*)tok->aligns);
  __m128i chosen = pickSLanes(stayMask, _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 2, 1)), a);
  lanes.aligns = _mm_slli_si128(chosen, 4);
  _mm_storeu_si128((__m128i*)tok->aligns, lanes.aligns);
  lanes.arcs = _mm_loadu_si128((const __m128i*)tok->arcs);
  if (!withArcs) return lanes;
  chosen = pickSLanes(stayMask, _mm_shuffle_epi32(lanes.arcs, _MM_SHUFFLE(3, 3, 2, 1)), lanes.arcs);
  lanes.arcs = _mm_slli_si128(chosen, 4);
  _mm_storeu_si128((__m128i*)tok->arcs, lanes.arcs);
  return lanes;
}

// After a step of the lanes: the exit token and the best new lane score. The lanes come from
// the step's registers: reading back the stores just made would wait for them.
inline float leaveSPInst(SPInst* inst, const SLanes& lanes) {
  Token* exit = &inst->token.exit;
  const __m128 s = lanes.scores;
  // A score at or below the log-zero floor leaves nullToken; chosen without a branch, which
  // would guess wrong about as often as right.
  float exitScore = _mm_cvtss_f32(_mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3))) + inst->shmm->move.v[3];
  bool leaves = !(exitScore <= LSMALL);
  int32_t arc = _mm_cvtsi128_si32(_mm_shuffle_epi32(lanes.arcs, _MM_SHUFFLE(3, 3, 3, 3)));
  uint32_t align = (uint32_t)_mm_cvtsi128_si32(_mm_shuffle_epi32(lanes.aligns, _MM_SHUFFLE(3, 3, 3, 3)));
  exit->id = leaves ? arc : nullToken.id;
  exit->score = leaves ? exitScore : nullToken.score;
  exit->align.handle = leaves ? align : 0;
  exit->partial[0] = exit->partial[1] = exit->partial[2] = 0;
  __m128 best = _mm_max_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 3, 0, 1)));
  best = _mm_max_ps(best, _mm_shuffle_ps(best, best, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm_cvtss_f32(best);
}

// One frame of the instance's model on four lanes; returns the best new lane score. Inline:
// the search runs it for every active instance of every frame.
inline float evalSPInst(SPInst* inst, const float* cache) {
  return leaveSPInst(inst, stepSPInstLanes(inst, cache, true));
}

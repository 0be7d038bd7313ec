// The lane step of two phone instances at once on 256-bit vectors, for processors with AVX2:
// each 128-bit half does exactly what stepSPInstLanes does for its instance.
#pragma once

#include <immintrin.h>

#include "SimdPInst.h"

#define SPINST_PAIR __attribute__((target("avx2")))

SPINST_PAIR inline __m256 loadSLanePair(const float* lo, const float* hi) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}

// Stores both halves and hands them back.
SPINST_PAIR inline void storeSLanePair(float* lo, float* hi, __m256 v, __m128* loLanes, __m128* hiLanes) {
  *loLanes = _mm256_castps256_ps128(v);
  *hiLanes = _mm256_extractf128_ps(v, 1);
  _mm_storeu_ps(lo, *loLanes);
  _mm_storeu_ps(hi, *hiLanes);
}

// Align or arc lanes of both instances: lane i takes lane i + 1's value where the path stays,
// then everything moves up one lane (lane 0 empties).
SPINST_PAIR inline void moveSLanePair(void* lo, void* hi, __m256i stays, __m128i* loLanes, __m128i* hiLanes) {
  __m256i r = _mm256_castps_si256(loadSLanePair((const float*)lo, (const float*)hi));
  __m256i chosen = _mm256_blendv_epi8(r, _mm256_shuffle_epi32(r, _MM_SHUFFLE(3, 3, 2, 1)), stays);
  __m128 loMoved, hiMoved;
  storeSLanePair((float*)lo, (float*)hi, _mm256_castsi256_ps(_mm256_slli_si256(chosen, 4)), &loMoved, &hiMoved);
  *loLanes = _mm_castps_si128(loMoved);
  *hiLanes = _mm_castps_si128(hiMoved);
}

// The new lanes of p and q go to lp and lq as well.
SPINST_PAIR inline void stepSPInstLanePair(SPInst* p, SPInst* q, const float* cache, SLanes* lp, SLanes* lq) {
  const SHMM* mp = p->shmm;
  const SHMM* mq = q->shmm;
  const __m256 lzero = _mm256_set1_ps(LZERO);
  __m256 s = loadSLanePair(p->token.scores, q->token.scores);
  __m256 next = _mm256_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 2, 1));
  __m256 from = _mm256_add_ps(s, loadSLanePair(mp->move.v, mq->move.v));
  __m256 stay = _mm256_add_ps(next, loadSLanePair(mp->stay.v, mq->stay.v));
  __m256 stays = _mm256_cmp_ps(from, stay, _CMP_LE_OS);
  __m256 e = _mm256_set_ps(LZERO, cache[mq->mix.v[2]], cache[mq->mix.v[1]], cache[mq->mix.v[0]], LZERO,
                           cache[mp->mix.v[2]], cache[mp->mix.v[1]], cache[mp->mix.v[0]]);
  __m256 v = _mm256_add_ps(_mm256_blendv_ps(from, stay, stays), e);
  v = _mm256_blendv_ps(v, lzero, _mm256_cmp_ps(v, lzero, _CMP_LT_OS));
  storeSLanePair(p->token.scores, q->token.scores, _mm256_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 0, 3)), &lp->scores,
                 &lq->scores);
  __m256i stayMask = _mm256_castps_si256(stays);
  moveSLanePair(p->token.aligns, q->token.aligns, stayMask, &lp->aligns, &lq->aligns);
  moveSLanePair(p->token.arcs, q->token.arcs, stayMask, &lp->arcs, &lq->arcs);
}

// The keeping and reclaiming of the SIMD search's align records: which records a result can
// still read, the word ends' records owed until then, and the pool compacted around them.
#include "SimdAlignKeep.h"

#include <algorithm>
#include <cmath>

#include "SimdTokenSearch.h"

enum { SOWED_INITIAL = 4096 };

void initSAlignKeep(SAlignKeep* keep, const AlignList* pool) {
  keep->owedCount = 0;
  keep->pendingCount = 0;
  keep->takenCount = 0;
  keep->takenLost = 0;
  keep->frameFirst = 1;
  keep->alignLimit = pool->perBlock;
  keep->walkRecordsFrom = -1;
}

void freeSAlignKeep(SAlignKeep* keep) {
  ufree(keep->owed);
  ufree(keep->owedBefore);
  ufree(keep->reachScores);
  ufree(keep->pending);
  ufree(keep->pendingScores);
  ufree(keep->taken);
  ufree(keep->frameScores);
  ufree(keep->reachFrames);
  freeAlignMarks(&keep->alignMarks);
}

// The scores a word graph compares the records of a frame with, on a chain whose record r
// closes that frame: r's own, and its predecessor's (0 at the start), which the graph of
// word-boundary-adjusted units takes for a word that r begins (the score before the word's
// boundary unit).
static void chainScoresAt(const AlignList* pool, const Align* r, float* scores) {
  const Align* p = (const Align*)LP32ToLP64(pool, (uint32_t)r->prev.handle);
  scores[0] = r->score;
  scores[1] = p ? p->score : 0.0f;
}

// Whether a score of the sorted list lies above `score` by less than beam + 1 (by a margin that
// covers the graphs that compare with sums of a chain's unit scores).
static bool scoreNear(const float* sorted, int64_t n, float score, float beam) {
  float margin = 1e-3f * std::fabs(score) + 1e-3f, high = score + beam + 1.0f + margin;
  if (n == 0 || sorted[0] >= high) return false;  // most lie far below them all
  const float* above = std::lower_bound(sorted, sorted + n, score - margin);
  return above != sorted + n && *above < high;
}

// Room for twice the pending records (scores apart, so that ruling most out reads them only).
static bool growPending(STokenSearch* s) {
  int64_t capacity = s->keep.pendingCapacity;
  return growArray((void**)&s->keep.pendingScores, &capacity, sizeof(float), SOWED_INITIAL) &&
         growArray((void**)&s->keep.pending, &s->keep.pendingCapacity, sizeof(SPending), SOWED_INITIAL);
}

void oweRecord(STokenSearch* s, int t, float score, uint64_t align, int arc) {
  if (!s->config->wordGraphs) return;  // only word graphs read records that no token took
  if (s->keep.pendingCount == s->keep.pendingCapacity && !growPending(s)) {
    recordAlign(s->aligns, t, score, align, arc);
    return;
  }
  s->keep.pendingScores[s->keep.pendingCount] = score;
  s->keep.pending[s->keep.pendingCount++] = {(uint32_t)align, arc, (uint32_t)getAlignListCount(s->aligns)};
}

// The scores of the frame's records that phone instances took, and of those that lead to them,
// sorted, against which each pending record is judged.
void keepPendingOwed(STokenSearch* s, int t) {
  int64_t n = s->keep.pendingCount, taken = s->keep.takenCount;
  bool lost = s->keep.takenLost;
  s->keep.pendingCount = s->keep.takenCount = 0;
  s->keep.takenLost = 0;
  if (n == 0) return;
  const AlignList* pool = s->aligns;
  int64_t m = 0;
  for (int64_t k = 0; k < taken && m >= 0; k++) {
    for (uint32_t handle = s->keep.taken[k]; handle >= s->keep.frameFirst;) {
      const Align* r = (const Align*)LP32ToLP64(pool, handle);
      if (m + 2 > s->keep.frameScoreCapacity &&
          !growArray((void**)&s->keep.frameScores, &s->keep.frameScoreCapacity, sizeof(float), SOWED_INITIAL)) {
        m = -1;  // every record stays owed
        break;
      }
      chainScoresAt(pool, r, s->keep.frameScores + m);
      m += 2;
      handle = (uint32_t)r->prev.handle;
    }
  }
  bool all = lost || m < 0 || s->config->latTimeDelta > 0;
  if (!all && m == 0) return;
  if (!all) std::sort(s->keep.frameScores, s->keep.frameScores + m);
  // Most lie far below every taken record: below `floor` no score can be near one (the
  // margin of scoreNear, for either sign, widened by more than float rounding).
  float beam = s->config->latEndBeam, lowest = m > 0 ? s->keep.frameScores[0] - beam - 1.001f : 0.0f;
  float floor = std::min(lowest / 0.999f, lowest / 1.001f);
  floor = all ? -INFINITY : floor - 1e-5f * std::fabs(floor) - 1e-3f;
  const float* scores = s->keep.pendingScores;
  for (int64_t k = 0; k < n; k++) {
    if (scores[k] < floor) continue;
    const SPending& owed = s->keep.pending[k];
    float score = scores[k];
    if (!all && !scoreNear(s->keep.frameScores, m, score, beam)) continue;
    if (s->keep.owedCount == s->keep.owedCapacity) {
      int64_t capacity = s->keep.owedCapacity;
      if (!growArray((void**)&s->keep.owed, &capacity, sizeof(Align), SOWED_INITIAL) ||
          !growArray((void**)&s->keep.owedBefore, &s->keep.owedCapacity, sizeof(uint32_t), SOWED_INITIAL)) {
        recordAlign(s->aligns, t, score, owed.prev, owed.arc);
        continue;
      }
    }
    Align* record = &s->keep.owed[s->keep.owedCount];
    record->frame = t;
    record->label = owed.arc;
    record->score = score;
    record->prev.handle = owed.prev;
    record->partial[0] = record->partial[1] = record->partial[2] = 0;
    s->keep.owedBefore[s->keep.owedCount++] = owed.before;
  }
}

// Between frames the only tokens are the listed instances' lanes and exits.
static void markLiveAligns(STokenSearch* s) {
  STheoryList* list = s->theories;
  for (int i = 0; i < list->count; i++) {
    SToken* tok = &list->items[i]->token;
    for (uint32_t handle : tok->aligns) markAlignChainLP32(s->aligns, &s->keep.alignMarks, handle);
    markAlignChainLP32(s->aligns, &s->keep.alignMarks, (uint32_t)tok->exit.align.handle);
  }
}

static void moveLiveAligns(STokenSearch* s) {
  STheoryList* list = s->theories;
  for (int i = 0; i < list->count; i++) {
    SToken* tok = &list->items[i]->token;
    for (uint32_t& handle : tok->aligns) handle = movedAlignLP32(s->aligns, &s->keep.alignMarks, handle);
    tok->exit.align.handle = movedAlignLP32(s->aligns, &s->keep.alignMarks, (uint32_t)tok->exit.align.handle);
  }
}

// The scores that the live chains' records of each frame before t are compared with, in score
// order, and where each frame's run starts; false when the scratch cannot grow. The pool holds
// records in frame order.
static bool collectReach(STokenSearch* s, int t) {
  const AlignList* pool = s->aligns;
  int64_t count = getAlignListCount(pool);
  while (s->keep.reachCapacity < 2 * count)
    if (!growArray((void**)&s->keep.reachScores, &s->keep.reachCapacity, sizeof(float), 2 * count)) return false;
  while (s->keep.reachFrameCapacity < t + 2)
    if (!growArray((void**)&s->keep.reachFrames, &s->keep.reachFrameCapacity, sizeof(int64_t), t + 2)) return false;
  int64_t n = 0;
  int f = 0;
  for (int64_t p = 0; p < count; p++) {
    const Align* r = (const Align*)LP32ToLP64(pool, getAlignHandleAt(pool, p));
    if (r->frame >= t) break;
    for (; f <= r->frame; f++) s->keep.reachFrames[f] = n;
    if (!s->keep.alignMarks.slots[p]) continue;
    chainScoresAt(pool, r, s->keep.reachScores + n);
    n += 2;
  }
  for (; f <= t; f++) s->keep.reachFrames[f] = n;
  for (int g = 0; g < t; g++)
    std::sort(s->keep.reachScores + s->keep.reachFrames[g], s->keep.reachScores + s->keep.reachFrames[g + 1]);
  return true;
}

// Whether a word graph of the chains may read record r: as a competitor of a chain's record
// that ends near it (within LATTIMEDELTA frames, or in its frame) whose own score or whose
// predecessor's lies at most LATENDBEAM + 1 above it; or, while frames near it are still to
// come (frame t is next), at any score. The margin covers the graphs that compare with sums of
// a chain's unit scores.
static bool nearReach(const STokenSearch* s, int t, const Align* r) {
  int delta = s->config->latTimeDelta;
  if (delta > 0 && r->frame > t - delta) return true;
  int reach = delta > 0 ? delta - 1 : 0;
  int first = r->frame - reach > 0 ? r->frame - reach : 0, last = r->frame + reach < t ? r->frame + reach : t - 1;
  for (int f = first; f <= last; f++) {
    int64_t begin = s->keep.reachFrames[f];
    if (scoreNear(s->keep.reachScores + begin, s->keep.reachFrames[f + 1] - begin, r->score, s->config->latEndBeam))
      return true;
  }
  return false;
}

// Marks the scanned records of the newest frames, whole frames, until FORCED_OUTPUT of them
// (at least one) are marked: forced output looks no further back.
static void markScannedTail(STokenSearch* s) {
  const AlignList* pool = s->aligns;
  int64_t want = s->config->forcedOutput > 1 ? s->config->forcedOutput : 1, found = 0;
  int32_t frame = -1;
  for (int64_t p = getAlignListCount(pool) - 1; p >= 0; p--) {
    uint32_t handle = getAlignHandleAt(pool, p);
    const Align* r = (const Align*)LP32ToLP64(pool, handle);
    if (r->frame != frame) {
      if (found >= want) return;
      frame = r->frame;
    }
    if (!s->arcExits[r->label].scanned) continue;
    markAlignChainLP32(pool, &s->keep.alignMarks, handle);
    found++;
  }
}

void reclaimAligns(STokenSearch* s, int t) {
  AlignList* pool = s->aligns;
  int64_t held = getAlignListCount(pool) + s->keep.owedCount;
  if (!s->keep.namesKnown || held < s->keep.alignLimit) return;
  AlignMarks* marks = &s->keep.alignMarks;
  bool graphs = s->config->wordGraphs != 0;
  if (startAlignMarks(pool, marks) < 0 || (markLiveAligns(s), graphs && !collectReach(s, t))) {
    s->keep.alignLimit = held * 2;  // not again before the pool has doubled
    return;
  }
  if (graphs) markAlignRecordsLP32(pool, marks, [&](const Align* r) { return nearReach(s, t, r); });
  markScannedTail(s);
  int64_t owed = 0;
  for (int64_t k = 0; graphs && k < s->keep.owedCount; k++) {
    if (!nearReach(s, t, &s->keep.owed[k])) continue;
    markAlignChainLP32(pool, marks, (uint32_t)s->keep.owed[k].prev.handle);
    s->keep.owed[owed] = s->keep.owed[k];
    s->keep.owedBefore[owed++] = s->keep.owedBefore[k];
  }
  s->keep.owedCount = owed;
  int64_t count = getAlignListCount(pool), kept = compactAlignListLP32(pool, marks);
  moveLiveAligns(s);
  // Owed records keep their places among the records kept.
  int64_t p = 0, keptBefore = 0;
  for (int64_t k = 0; k < owed; k++) {
    for (; p < count && p < (int64_t)s->keep.owedBefore[k]; p++) keptBefore += marks->slots[p] != 0;
    s->keep.owedBefore[k] = (uint32_t)keptBefore;
    s->keep.owed[k].prev.handle = movedAlignLP32(pool, marks, (uint32_t)s->keep.owed[k].prev.handle);
  }
  // The next reclaim comes after at least as many new records as were kept.
  kept += owed;
  s->keep.alignLimit = kept * 2 > pool->perBlock ? kept * 2 : pool->perBlock;
}

// Owed records go into the pool in their places before a result reads it.
static void settleOwed(STokenSearch* s) {
  if (s->keep.owedCount == 0 || !s->aligns) return;
  if (insertAlignRecordsLP32(s->aligns, &s->keep.alignMarks, s->keep.owed, s->keep.owedBefore, s->keep.owedCount) < 0)
    return;
  moveLiveAligns(s);
  s->keep.owedCount = 0;
}

void dropSWalkRecords(STokenSearch* s) {
  int64_t from = s->keep.walkRecordsFrom;
  if (from < 0) return;
  s->keep.walkRecordsFrom = -1;
  if (s->aligns && from < getAlignListCount(s->aligns)) cutAlignList(s->aligns, from);
}

void readySWalk(STokenSearch* s) {
  if (s->keep.resultsOpen > 0 || !s->aligns) return;  // the open result takes the walk's records
  dropSWalkRecords(s);
  settleOwed(s);
  s->keep.walkRecordsFrom = getAlignListCount(s->aligns);
}

int64_t openSResults(STokenSearch* search) {
  readySWalk(search);
  search->keep.resultsOpen++;
  return search->aligns ? getAlignListCount(search->aligns) : 0;
}

void closeSResults(STokenSearch* search, int64_t mark) {
  if (search->aligns && mark < getAlignListCount(search->aligns)) cutAlignList(search->aligns, mark);
  if (--search->keep.resultsOpen == 0) search->keep.walkRecordsFrom = -1;  // cut back to it
}

// The SIMD search's keeping of align records: which records stay in the pool for the results,
// the word ends' records that wait until a token takes them, and the reclaiming of the rest.
//
// What is kept, and why. Within an utterance the pool would otherwise keep every record made,
// one for every unit a token closes, and grow with frames times active instances. Yet the
// results read only these records, which are kept; every other one is reclaimed:
// - the chains of the live tokens (between frames, the listed instances' lanes and exits), which
//   the final tokens continue: texts, N-best lists, alignments;
// - under WORD_GRAPHS, every record that ends near a frame of such a chain (within LATTIMEDELTA
//   frames, or in that frame) within LATENDBEAM + 1 below the chain's record there or below
//   that record's predecessor: the competitors a graph sets beside the chain; and, while frames
//   near it are still to come, every record at any score;
// - under FORCED_OUTPUT, the records of the scanned arcs (no output, or a "#" symbol) in the
//   newest frames, whole frames, until FORCED_OUTPUT of them are found: forced output looks no
//   further back;
// - the last frame's records, all of which forced output's N-best may scan: no reclaim comes
//   between the last frame and the results.
// A reclaim keeps pool order, so that the results' scans of the pool meet the same records in
// the same order as if all were kept, and rewrites the live tokens' handles as their records
// move: no other handle into the pool lasts past the next frame. It runs before a frame once the
// pool holds alignLimit records (those owed counted), and only once the search knows the
// symbols' names (namesKnown, setSTokenSearchWords): without them results may look for any
// record, and every record is made at once and kept.
//
// A word end's record is made only once its token is taken somewhere: most word ends lose
// everywhere they go. One never taken is kept only when a word graph could read it, within
// LATENDBEAM + 1 below a record of its frame that a phone instance took, or one that leads to
// such a record, or below such a record's predecessor (all of them while LATTIMEDELTA lets later
// frames' records count too). It is owed: kept aside with the pool position it would have had,
// judged by each reclaim as the pool's records are, and put in its place when results are read.
// Without WORD_GRAPHS it is never made.
//
// What stays unbounded, and why: the chains grow with the utterance (a record a word, a phone
// under ALIGN_MODE 2 and 3), and with them, for word graphs, the records near them that a
// graph compares them with. The search's memory (decoder_search10k_bench, seeded scores,
// peak over 12 s, and its growth a minute from 6 s to 12 s; ALIGN_MODE 1 / 2 / 3):
//   10k-word loop, WORD_GRAPHS 1:          13 / 174 / 174 MB, about 25 / 770 / 770 MB a minute
//   10k-word loop, WORD_GRAPHS 0:         8.2 / 21 / 21 MB, 2 / 0.2 / 0.2 MB a minute
//   grammar whose paths live 12 s, 1:    158 / 378 / 441 MB, some 0.7 / 1.8 / 2.1 GB a minute
//   grammar whose paths live 12 s, 0:     22 / 23 / 23 MB, 16 / 17 / 24 MB a minute
// (with WORD_GRAPHS 1 the growth is what the peak holds beyond WORD_GRAPHS 0's, five times;
// with 0 most of it is the instances of the arcs a long grammar reaches for the first time,
// one an arc an utterance). The server's models set WORD_GRAPHS 0.
#pragma once

#include <cstdint>

#include "base/SysIo.h"
#include "search/Align.h"

struct STokenSearch;

enum { STAKEN_INITIAL = 256 };

// A word end's record that no token took in this frame (its score apart): previous record, arc,
// and the pool position it would have had.
typedef struct SPending {
  uint32_t prev;
  int32_t arc;
  uint32_t before;
} SPending;

typedef struct SAlignKeep {
  AlignMarks alignMarks;
  int64_t alignLimit;
  int32_t namesKnown;
  Align* owed;
  uint32_t* owedBefore;
  int64_t owedCount, owedCapacity;
  SPending* pending;  // the frame's word ends that no token took, and their scores
  float* pendingScores;
  int64_t pendingCount, pendingCapacity;
  uint32_t* taken;  // the frame's records that phone instances took (from frameFirst on)
  int64_t takenCount, takenCapacity;
  uint32_t frameFirst;
  int32_t takenLost;
  float* frameScores;  // scratch: the scores of a frame's records
  int64_t frameScoreCapacity;
  float* reachScores;  // reclaim's scratch: the live chains' scores by frame, and where each starts
  int64_t reachCapacity;
  int64_t* reachFrames;
  int64_t reachFrameCapacity;
  int32_t resultsOpen;     // results in progress (they nest)
  int64_t walkRecordsFrom;  // where the records a walk left outside any result begin; -1: none
} SAlignKeep;

// Empties the lists for a new utterance over the emptied pool.
void initSAlignKeep(SAlignKeep* keep, const AlignList* pool);
void freeSAlignKeep(SAlignKeep* keep);

// Grows an array of `size`-byte elements to twice its capacity (or `initial`); false when it
// cannot.
static inline bool growArray(void** array, int64_t* capacity, size_t size, int64_t initial) {
  int64_t grown = *capacity ? *capacity * 2 : initial;
  void* bigger = urealloc(*array, (size_t)grown * size);
  if (!bigger) return false;
  *array = bigger;
  *capacity = grown;
  return true;
}

// A record of this frame that a phone instance took: only records reached that way can be on
// a result's chain, so only they make this frame's owed records worth keeping.
// Inline, as the next one: token passing runs them for every token it hands on.
static inline void noteTaken(SAlignKeep* keep, uint64_t align) {
  uint32_t handle = (uint32_t)align;
  if (handle == 0 || handle < keep->frameFirst || (keep->takenCount && keep->taken[keep->takenCount - 1] == handle))
    return;
  if (keep->takenCount == keep->takenCapacity &&
      !growArray((void**)&keep->taken, &keep->takenCapacity, sizeof(uint32_t), STAKEN_INITIAL)) {
    keep->takenLost = 1;
    return;
  }
  keep->taken[keep->takenCount++] = handle;
}

// A token of this score and align leaving through arc at frame t: its new align, or the
// old one when no record can be made.
static inline uint64_t recordAlign(AlignList* aligns, int t, float score, uint64_t align, int arc) {
  uint32_t handle = 0;
  Align* record = createAlignLP32(aligns, &handle);
  if (!record) return align;
  record->frame = t;
  record->label = arc;
  record->score = score;
  record->prev.handle = align;
  record->partial[0] = record->partial[1] = record->partial[2] = 0;
  return handle;
}

// A record that no token took waits for the end of the frame (or is made at once when the list
// cannot grow).
void oweRecord(STokenSearch* s, int t, float score, uint64_t align, int arc);
// At the end of frame t, of the records that no token took only those stay owed that a word
// graph could read (see above).
void keepPendingOwed(STokenSearch* s, int t);
// Keeps the records that a result can still read (see above), before frame t.
void reclaimAligns(STokenSearch* s, int t);

// Results and the records their walks add. A walk to the final states (getFinalSTokenList)
// adds records to the pool, which its final tokens' chains end in and which the rest of the
// result reads with the pool. They belong to that result alone: those a result's walks added go
// when it closes, and those of a walk asked for outside any result as soon as the search takes
// its next frame or another result or walk begins, so that no later frame or result meets them.
// Opening a result (the outermost, when results nest) also puts the owed records in their
// places, which are pool records from then on: results read the pool whole. Opening gives the
// mark to close with.
int64_t openSResults(STokenSearch* search);
void closeSResults(STokenSearch* search, int64_t mark);
// The same for the length of a block.
struct SResultScope {
  STokenSearch* search;
  int64_t mark;
  explicit SResultScope(STokenSearch* s) : search(s), mark(openSResults(s)) {}
  ~SResultScope() { closeSResults(search, mark); }
  SResultScope(const SResultScope&) = delete;
  SResultScope& operator=(const SResultScope&) = delete;
};
// Before a walk to the final states: outside any result, the pool is readied as a result's
// opening readies it, and the walk's records are left until the search goes on.
void readySWalk(STokenSearch* search);
// Takes out the records that a walk outside any result left, before the search goes on.
void dropSWalkRecords(STokenSearch* search);

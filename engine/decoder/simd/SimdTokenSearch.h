// The SIMD token search: frame-synchronous Viterbi token passing over the compiled network,
// four-lane phone instances per arc, beam pruning and align records for the results.
#pragma once

#include <atomic>
#include <cstdint>

#include "search/AConfig.h"
#include "search/Align.h"
#include "SimdAModel.h"
#include "network/SimdLattice.h"
#include "SimdPInst.h"
#include "base/Symbol.h"
#include "search/Token.h"

struct DNN2;

enum {
  SINST_PER_BLOCK = 327680,
  SINST_BLOCKS = 2,
  STHEORY_CAPACITY = 502400,
  STHEORY_STEP = 1024,
  STHEORY_EPS_CAPACITY = 50240,
};

// One pending step of a walk through epsilon arcs: the token and the next successor to try.
typedef struct SWalkStep {
  Token token;
  int32_t arc;
  int32_t next;
} SWalkStep;

// What a frame's evaluation leaves per listed instance, in list order: pruning and passing
// exits on read these instead of going back to the scattered instances.
typedef struct SListed {
  float best;       // best lane score
  float exitScore;  // the exit token's score and align
  uint32_t exitAlign;
  int32_t arc;      // the instance's arc
} SListed;

// Per arc, what passing on an exit token that leaves through it reads: the arc's output and
// model, whether it leads to a state of model arcs only (a fan-out, such as the starts of all
// words), whether its record may wait until the token is taken somewhere (a word, by name),
// whether forced output scans the pool for its records (no output, or a "#" symbol), and the
// only arc after it when that one runs a model (else -1). Weights are read from the arcs
// themselves: the configuration changes them in place. Each search keeps its own table (12
// bytes an arc): the name flags come from the symbols its recogniser hands it at each reset,
// which a table shared by a master's children would have them write under each other.
typedef struct SArcExit {
  int32_t out;
  uint16_t model;
  uint8_t fansOut : 1, recordWaits : 1, scanned : 1;
  int32_t sole;
} SArcExit;

// A word end's record that no token took in this frame (its score apart): previous record, arc,
// and the pool position it would have had.
typedef struct SPending {
  uint32_t prev;
  int32_t arc;
  uint32_t before;
} SPending;

enum { SFANOUT_MAX = 8 };

// A token waiting to fan out into the model arcs of a state: its score and align.
typedef struct SFanOut {
  float score;
  uint32_t align;
} SFanOut;

typedef struct STokenSearch {
  const SAModel* model;
  const NLattice* lattice;
  const AConfig* config;
  SPInstList* instances;
  AlignList* aligns;
  STheoryList* theories;
  STheoryList* epsTheories;  // exits gathered on epsilon arcs, expand mode 2 only
  SGMMSetCache* cache;
  SHookList* hooks;
  SArcExit* arcExits;  // per arc
  struct DNN2* scorer;
  int32_t sharesModel;  // a child's search: the model's activation flags are not its to write
  SListed* listed;     // per listed instance, kept between frames
  int32_t listedCapacity;
  SWalkStep* walk;     // kept between frames
  int32_t walkCapacity;
  // Once the pool holds alignLimit records (those owed counted), the records that no result can
  // read are reclaimed, with the symbols' names known (namesKnown). Results read the chains of
  // live tokens; word graphs (under WORD_GRAPHS only) also every record that ends near a frame
  // of such a chain within LATENDBEAM + 1 below its record there or below that record's
  // predecessor; forced output the records of its scanned arcs in the newest frames until it
  // has found FORCED_OUTPUT of them; the N-best those of the last frame, never reclaimed.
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
  // The instance and align records that frames times active instances would make go.
  // A word end's record is made only once its token is taken somewhere; one never taken that a
  // word graph could read (near a taken record of its frame) is owed (owed, before: the pool
  // position it would have had), judged by each reclaim as the pool's records are and put in
  // its place when results are read; without WORD_GRAPHS it is never made.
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
  // Tokens that fan out into the same state in a row (a frame's word ends and its silence,
  // both into the starts of all words) wait here and go into its arcs in one sweep; they are
  // let go before any other arc is entered, so every instance meets the same tokens in the
  // same order as one sweep per token would give.
  int32_t fanOutState;
  int32_t fanOutCount;
  SFanOut fanOuts[SFANOUT_MAX];
} STokenSearch;

// Null when an argument is null, when the network names a phone model the model lacks or a
// model uses a mixture outside the score cache, or when a part cannot be made.
STokenSearch* createSTokenSearch(const SAModel* model, const NLattice* lattice, const AConfig* config);
void freeSTokenSearch(STokenSearch* search);
// Frees and re-creates the instance and align pools and the theory list; 0 or -1.
int reallocSTokenSearch(STokenSearch* search);
// Prepares a new utterance; -1 when a pool is missing (a failed re-allocation).
int initSTokenSearch(STokenSearch* search);
// The symbols whose names say which records results look for: with them, records are reclaimed
// and word ends' records owed as above; without them (null, and until it is called) every record
// is made and kept.
void setSTokenSearchWords(STokenSearch* search, const SymbolHashSet* symbols);
// Outputs whose align records of the last frame results collect from the pool.
bool isSUtteranceEnd(const char* name);
// Scores frame t into the cache (DNN or mixtures) and advances the search by it.
void processSFrame(STokenSearch* search, int t, int dim, float* x);
// The trace bits of the search that processed the last frame; process-wide, written by every
// recogniser's frame, hence atomic.
extern std::atomic<int> gTrace;
// Forces the one-instance evaluation step where the processor has AVX2 and would step two
// instances at once (process-wide), so that both roads can be tested on one machine.
extern std::atomic<bool> gOneStep;
// Advances the search by frame t over the scores already in the cache.
void advanceSFrame(STokenSearch* search, int t);
// Tokens reaching a final state after frame t, best first; the caller frees the set. The walk
// to the final states adds align records to the pool, which the tokens' chains end in.
TokenAutoSet* getFinalSTokenList(STokenSearch* search, int t);
// A result call: its walks to the final states add records that it reads; closing takes them
// out again, so that a result asked for during an utterance leaves the search as it found it
// (owed records, put in their places on opening, are pool records from then on). Opening
// gives the mark to close with.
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
STheoryList* getFinalSTheoryList(STokenSearch* search);
int tokCmp(const void* a, const void* b);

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
#include "SimdAlignKeep.h"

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
  STheoryList* endings;      // getFinalSTheoryList's, made when first asked for
  SGMMSetCache* cache;
  SHookList* hooks;
  SArcExit* arcExits;  // per arc
  struct DNN2* scorer;
  int32_t sharesModel;  // a child's search: the model's activation flags are not its to write
  SListed* listed;     // per listed instance, kept between frames
  int32_t listedCapacity;
  SWalkStep* walk;     // kept between frames
  int32_t walkCapacity;
  SAlignKeep keep;  // which align records stay for the results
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
// and word ends' records owed (SimdAlignKeep.h); without them (null, and until it is called)
// every record is made and kept.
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
// to the final states adds align records to the pool, which the tokens' chains end in: they
// last as long as the result that asked for the tokens, or, asked for outside any result
// (SResultScope), until the search's next frame or result (SimdAlignKeep.h).
TokenAutoSet* getFinalSTokenList(STokenSearch* search, int t);
// The listed instances whose arc leads to a state without arcs, in a list of the search's that
// the next call refills (the search's own list stays as it is); null when it cannot be made.
STheoryList* getFinalSTheoryList(STokenSearch* search);
int tokCmp(const void* a, const void* b);

#include "SimdTokenSearch.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "libvoreldnn2.h"
#include "base/Error.h"
#include "base/LogAdd.h"
#include "SimdPInstPair.h"
#include "base/SysIo.h"

static const Token startToken = {-1, 0.0f, {nullptr}, {0, 0, 0}};

enum { SWALK_INITIAL = 64, SLISTED_INITIAL = 4096 };

// Every model arc must name a phone model of the image whose three mixtures lie in the cache.
static bool modelCoversNetwork(const SAModel* model, const NLattice* lattice) {
  int gmmN = getSGMMNum(model->gmms);
  for (int a = 0; a < getNArcNum(lattice); a++) {
    int id = getNArcModel(getNArc(lattice, a));
    if (id == 0) continue;
    const SHMM* shmm = getSHMM(model->hmms, id);
    if (!shmm) return false;
    for (int k = 0; k < 3; k++)
      if (shmm->mix.v[k] < 0 || shmm->mix.v[k] >= gmmN) return false;
  }
  return true;
}

// Whether the arc leads to a state of more than one arc, all of them model arcs.
static uint8_t leadsToModelsOnly(const NLattice* lattice, const NArc* arc) {
  if (arc->to < 0) return 0;
  const NState* state = getNState(lattice, arc->to);
  if (state->n < 2) return 0;
  for (int k = 0; k < state->n; k++)
    if (getNArcModel(getNArc(lattice, state->arcs[k])) == 0) return 0;
  return 1;
}

// Most exits go on into one model arc (the next phone of a word): that arc per arc, so that
// passing such an exit on needs no state.
static SArcExit* findArcExits(const NLattice* lattice) {
  int n = getNArcNum(lattice);
  SArcExit* exits = (SArcExit*)umalloc((size_t)(n > 0 ? n : 1) * sizeof(SArcExit));
  if (!exits) return nullptr;
  for (int a = 0; a < n; a++) {
    const NArc* arc = getNArc(lattice, a);
    const int32_t* list;
    int32_t single;
    bool one = getNArcSuccessors(lattice, a, &list, &single) == 1;
    bool sole = one && getNArcModel(getNArc(lattice, list[0])) != 0;
    exits[a] = {arc->out, (uint16_t)getNArcModel(arc), leadsToModelsOnly(lattice, arc), 0, 0, sole ? list[0] : -1};
  }
  return exits;
}

static int createPools(STokenSearch* s) {
  s->instances = createSPInstList(SINST_PER_BLOCK, SINST_BLOCKS);
  s->aligns = createAlignList(SINST_PER_BLOCK, SINST_BLOCKS);
  s->theories = createSTheoryList(STHEORY_CAPACITY, STHEORY_STEP);
  return s->instances && s->aligns && s->theories ? 0 : -1;
}

static void freePools(STokenSearch* s) {
  freeSPInstList(s->instances);
  freeAlignList(s->aligns);
  freeSTheoryList(s->theories);
  s->instances = nullptr;
  s->aligns = nullptr;
  s->theories = nullptr;
}

void freeSTokenSearch(STokenSearch* search) {
  if (!search) return;
  freePools(search);
  freeSTheoryList(search->epsTheories);
  freeSTheoryList(search->endings);
  freeSGMMSetCache(search->cache);
  freeSHookList(search->hooks);
  ufree(search->arcExits);
  ufree(search->listed);
  ufree(search->walk);
  freeSAlignKeep(&search->keep);
  ufree(search);
}

STokenSearch* createSTokenSearch(const SAModel* model, const NLattice* lattice, const AConfig* config) {
  if (!model || !lattice || !config) return nullptr;
  if (!modelCoversNetwork(model, lattice)) {
    LError(ERR_RANGE, "createSTokenSearch", "Network and model do not match");
    return nullptr;
  }
  STokenSearch* s = (STokenSearch*)ucalloc(1, sizeof(STokenSearch));
  if (!s) return nullptr;
  s->model = model;
  s->lattice = lattice;
  s->config = config;
  s->epsTheories = createSTheoryList(STHEORY_EPS_CAPACITY, STHEORY_STEP);
  s->cache = createSGMMSetCache(getSGMMNum(model->gmms));
  s->hooks = createSHookList(getNArcNum(lattice));
  s->listed = (SListed*)umalloc(SLISTED_INITIAL * sizeof(SListed));
  s->walk = (SWalkStep*)umalloc(SWALK_INITIAL * sizeof(SWalkStep));
  s->arcExits = findArcExits(lattice);
  if (createPools(s) < 0 || !s->epsTheories || !s->cache || !s->hooks || !s->listed || !s->walk ||
      !s->arcExits) {
    freeSTokenSearch(s);
    return nullptr;
  }
  s->listedCapacity = SLISTED_INITIAL;
  s->walkCapacity = SWALK_INITIAL;
  resetSGMMSetCache(s->cache);
  return s;
}

int reallocSTokenSearch(STokenSearch* search) {
  initSHookList(search->hooks);
  if (search->theories) initSTheoryList(search->theories);
  freePools(search);
  if (createPools(search) < 0) {
    freePools(search);
    return -1;
  }
  return 0;
}

// The instance hooked on arc d, made or re-activated and listed when needed (in `list`, with
// the arc's model when it has one); null when it cannot be made. Each arc has one record per
// utterance.
// Always inlined: it runs for every arc a token enters.
__attribute__((always_inline)) static inline SPInst* hookArc(STokenSearch* s, int d, STheoryList* list, bool model) {
  SPInst* inst = s->hooks->slots[d];
  if (inst && inst->active) return inst;
  if (!inst) {
    inst = createSPInst(s->instances, model ? getSHMM(s->model->hmms, getNArcModel(getNArc(s->lattice, d))) : nullptr);
    if (!inst) return nullptr;
    inst->arc = d;
    s->hooks->slots[d] = inst;
  } else {
    inst->token = nullSToken;
  }
  if (addSTheoryList(list, inst) < 0) return nullptr;
  inst->active = 1;
  return inst;
}

// The instance of model arc d.
__attribute__((always_inline)) static inline SPInst* enterArc(STokenSearch* s, int d) {
  return hookArc(s, d, s->theories, true);
}

// Lane 0 takes a path entering through arc d; callers offer it only a better score.
static void takeLane0(SPInst* inst, float score, uint64_t align, int d) {
  inst->token.scores[0] = score;
  inst->token.aligns[0] = (uint32_t)align;
  inst->token.arcs[0] = d;
}

// Whether a token leaving through an arc of this output and model leaves a record there.
static bool recordsArc(const STokenSearch* s, int out, int model, bool terminal) {
  if (!s->config->alignRecords) return false;
  if (terminal) return out != 0;
  return ((s->config->alignMode & 1) && out != 0) || ((s->config->alignMode & 2) && model != 0);
}

// The search walks its lists of instances in order, and each instance leads to its arc, the
// arc's state and the instances after it, all scattered in memory: they are fetched a few
// list places ahead of their use.
// Distances in list places: instances (and, for passing exits on, their arcs' entries of the
// per-arc table); arcs and hook slots; states and hooked instances.
enum { SAHEAD_INSTANCE = 16, SAHEAD_ARC = 8, SAHEAD_STATE = 4 };

// Instances are fetched to be written.
static inline void prefetchInstance(const SPInst* inst) {
  __builtin_prefetch(inst, 1, 3);
  __builtin_prefetch((const char*)inst + 64, 1, 3);
  __builtin_prefetch((const char*)inst + sizeof(SPInst) - 1, 1, 3);
}

// The lines of an instance that a path entering it reads and writes: its active flag and
// lane 0, which lie on different lines.
static inline void prefetchEntry(const SPInst* inst) {
  __builtin_prefetch(&inst->active, 1, 3);
  __builtin_prefetch(inst, 1, 3);
}

// Arc d and the hook slot of its instance.
static inline void prefetchArc(const STokenSearch* s, int d) {
  _mm_prefetch((const char*)getNArc(s->lattice, d), _MM_HINT_T0);
  _mm_prefetch((const char*)&s->hooks->slots[d], _MM_HINT_T0);
}

// The waiting tokens go into the arcs of their state, each arc taking them in the order in
// which they came.
static void releaseFanOuts(STokenSearch* s) {
  int m = s->fanOutCount;
  if (m == 0) return;
  s->fanOutCount = 0;
  for (int j = 0; j < m; j++) noteTaken(&s->keep, s->fanOuts[j].align);
  const NState* state = getNState(s->lattice, s->fanOutState);
  const int32_t* list = state->arcs;
  int n = state->n;
  for (int k = 0; k < n; k++) {
    if (k + SAHEAD_ARC < n) prefetchArc(s, list[k + SAHEAD_ARC]);
    if (k + SAHEAD_STATE < n) {
      const SPInst* ahead = s->hooks->slots[list[k + SAHEAD_STATE]];
      if (ahead) prefetchEntry(ahead);
    }
    int d = list[k];
    float weight = getNArc(s->lattice, d)->weight;
    for (int j = 0; j < m; j++) {
      SPInst* inst = enterArc(s, d);
      float score = s->fanOuts[j].score + weight;
      if (inst && score > inst->token.scores[0]) takeLane0(inst, score, s->fanOuts[j].align, d);
    }
  }
}

// A token about to fan out into the arcs after arc c waits for others into the same state.
static void holdFanOut(STokenSearch* s, int c, float score, uint64_t align) {
  int state = getNArc(s->lattice, c)->to;
  if (s->fanOutCount == SFANOUT_MAX || (s->fanOutCount > 0 && s->fanOutState != state)) releaseFanOuts(s);
  s->fanOutState = state;
  s->fanOuts[s->fanOutCount++] = {score, (uint32_t)align};
}

// Pushes a walk step at arc c, recording the token there first; false when the walk stack
// cannot grow.
static bool pushWalk(STokenSearch* s, int* depth, int t, const Token* token, int c, bool terminal) {
  if (*depth == s->walkCapacity) {
    SWalkStep* grown = (SWalkStep*)urealloc(s->walk, (size_t)s->walkCapacity * 2 * sizeof(SWalkStep));
    if (!grown) return false;
    s->walk = grown;
    s->walkCapacity *= 2;
  }
  SWalkStep* step = &s->walk[(*depth)++];
  step->token = *token;
  step->arc = c;
  step->next = 0;
  const NArc* arc = getNArc(s->lattice, c);
  if (recordsArc(s, arc->out, getNArcModel(arc), terminal))
    step->token.align.handle = recordAlign(s->aligns, t, step->token.score, step->token.align.handle, c);
  return true;
}

// Passes a token into the arcs after arc c, crossing epsilon arcs depth first in stored
// order. Within a frame (finals null) model arcs are entered and epsilon arcs are crossed
// while the score stays above g; at the end of an utterance (finals given) only epsilon arcs
// are crossed, without a beam, and tokens reaching a final state go to finals.
static void walkToken(STokenSearch* s, int t, const Token* token, int c, float g, TokenAutoSet* finals) {
  bool terminal = finals != nullptr;
  int depth = 0;
  if (!pushWalk(s, &depth, t, token, c, terminal)) return;
  while (depth > 0) {
    SWalkStep* top = &s->walk[depth - 1];
    const NArc* arc = getNArc(s->lattice, top->arc);
    if (terminal && top->next == 0 && arc->to >= 0) {
      const NState* state = getNState(s->lattice, arc->to);
      if (state->exitWeight > LZERO && top->token.score > LZERO) {
        Token* final = (Token*)createAutoToken();
        if (final) {
          *final = top->token;
          final->score += state->exitWeight;
          if (addAutoSetData(finals, final) < 0) freeAutoToken(final);
        }
        depth--;
        continue;
      }
    }
    if (!terminal && top->next == 0 && s->arcExits[top->arc].fansOut) {
      holdFanOut(s, top->arc, top->token.score, top->token.align.handle);
      depth--;
      continue;
    }
    // The successors in order, until an epsilon arc is to be crossed (a new step on top);
    // the step is done when none is left.
    const int32_t* list;
    int32_t single;
    int n = getNArcSuccessors(s->lattice, top->arc, &list, &single);
    float from = top->token.score;
    uint64_t align = top->token.align.handle;
    bool pushed = false;
    for (int k = top->next; k < n;) {
      if (k + SAHEAD_ARC < n) prefetchArc(s, list[k + SAHEAD_ARC]);
      if (k + SAHEAD_STATE < n) {
        const SPInst* ahead = s->hooks->slots[list[k + SAHEAD_STATE]];
        if (ahead) prefetchEntry(ahead);
      }
      int d = list[k++];
      const NArc* next = getNArc(s->lattice, d);
      float score = from + next->weight;
      if (getNArcModel(next) != 0) {
        if (terminal) continue;
        releaseFanOuts(s);
        SPInst* inst = enterArc(s, d);
        if (inst && score > inst->token.scores[0]) {
          takeLane0(inst, score, align, d);
          noteTaken(&s->keep, align);
        }
      } else if (terminal || score > g) {
        top->next = k;
        Token copy = top->token;
        copy.score = score;
        pushWalk(s, &depth, t, &copy, d, terminal);  // may move the stack: top is stale now
        pushed = true;
        break;
      }
    }
    if (!pushed) depth--;
  }
}

int initSTokenSearch(STokenSearch* search) {
  STokenSearch* s = search;
  initSHookList(s->hooks);
  initSTheoryList(s->epsTheories);
  s->fanOutCount = 0;
  if (!s->instances || !s->aligns || !s->theories) return -1;
  initSTheoryList(s->theories);
  initSPInstList(s->instances);
  initAlignList(s->aligns);
  initSAlignKeep(&s->keep, s->aligns);
  const NState* entry = getNState(s->lattice, s->lattice->entry);
  for (int i = 0; i < entry->n; i++) {
    int a = entry->arcs[i];
    if (getNArcModel(getNArc(s->lattice, a)) != 0) {
      releaseFanOuts(s);
      SPInst* inst = enterArc(s, a);
      if (!inst) continue;
      inst->token = startSToken;
      inst->token.arcs[0] = a;
    } else {
      walkToken(s, 0, &startToken, a, LZERO, nullptr);
    }
  }
  releaseFanOuts(s);
  return 0;
}

static inline void noteListed(SListed* slot, const SPInst* inst, float best) {
  *slot = {best, inst->token.exit.score, (uint32_t)inst->token.exit.align.handle, inst->arc};
}

// What evaluation left for listed instance i: from s->listed when that holds the list, else
// from the instance.
static inline SListed listedAt(const STokenSearch* s, const SListed* listed, int i) {
  if (listed) return listed[i];
  SListed slot;
  noteListed(&slot, s->theories->items[i], s->theories->items[i]->best);
  return slot;
}

// An evaluated instance's best score goes to the instance and, when given, to its slot; the
// running best of the frame.
static inline float noteEvaluated(SPInst* inst, float b, SListed* slot, float best) {
  inst->best = b;
  if (slot) noteListed(slot, inst, b);
  return b > best ? b : best;
}

// Evaluates items[0..n), noting each in listed when given; the best score, from log zero.
static float evaluateRun(SPInst* const* items, int n, const float* cache, SListed* listed) {
  float best = LZERO;
  for (int i = 0; i < n; i++) {
    if (i + SAHEAD_INSTANCE < n) prefetchInstance(items[i + SAHEAD_INSTANCE]);
    best = noteEvaluated(items[i], evalSPInst(items[i], cache), listed ? &listed[i] : nullptr, best);
  }
  return best;
}

// The same, two instances per step where the processor has AVX2.
SPINST_PAIR static float evaluateRunPairs(SPInst* const* items, int n, const float* cache, SListed* listed) {
  float best = LZERO;
  int i = 0;
  for (; i + 1 < n; i += 2) {
    if (i + 1 + SAHEAD_INSTANCE < n) {
      prefetchInstance(items[i + SAHEAD_INSTANCE]);
      prefetchInstance(items[i + 1 + SAHEAD_INSTANCE]);
    }
    SLanes first, second;
    stepSPInstLanePair(items[i], items[i + 1], cache, &first, &second);
    best = noteEvaluated(items[i], leaveSPInst(items[i], first), listed ? &listed[i] : nullptr, best);
    best = noteEvaluated(items[i + 1], leaveSPInst(items[i + 1], second), listed ? &listed[i + 1] : nullptr, best);
  }
  if (i < n) best = noteEvaluated(items[i], evalSPInst(items[i], cache), listed ? &listed[i] : nullptr, best);
  return best;
}

std::atomic<bool> gOneStep{false};

// Whether the processor has AVX2 (asked once, after the processor's features are read) and the
// one-instance step is not forced.
static bool pairSteps() {
  static const bool wide = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return wide && !gOneStep.load(std::memory_order_relaxed);
}

// Evaluates every listed instance into its best score, and into s->listed when that can hold
// them all (*whole tells); the frame's best score.
static float evaluate(STokenSearch* s, bool* whole) {
  STheoryList* list = s->theories;
  int n = list->count;
  SPInst** items = list->items;
  const float* cache = s->cache->scores;
  if (n > s->listedCapacity) {
    // Room for twice the list at least, so that a list growing frame by frame is not moved
    // each time it passes its largest size.
    int32_t capacity = n > s->listedCapacity * 2 ? n : s->listedCapacity * 2;
    SListed* grown = (SListed*)urealloc(s->listed, (size_t)capacity * sizeof(SListed));
    if (grown) {
      s->listed = grown;
      s->listedCapacity = capacity;
    }
  }
  *whole = n <= s->listedCapacity;
  SListed* listed = *whole ? s->listed : nullptr;
  float best = LZERO;
  int threads = getSimdThreads();
  // One thread (the server's case) runs outside any OpenMP region.
  if (threads == 1 || !listed)
    return pairSteps() ? evaluateRunPairs(items, n, cache, listed) : evaluateRun(items, n, cache, listed);
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int i = 0; i < n; i++) noteListed(&listed[i], items[i], items[i]->best = evalSPInst(items[i], cache));
  for (int i = 0; i < n; i++) best = listed[i].best > best ? listed[i].best : best;
  return best;
}

std::atomic<int> gTrace{0};

static void trace(const STokenSearch* s, int t, float best) {
  int bits = s->config->trace;
  gTrace.store(bits, std::memory_order_relaxed);
  if (!bits) return;
  const STheoryList* list = s->theories;
  if (bits & 1) showSPInstList(stdout, list, t);
  if (bits & 2) ufprintf(stdout, "%5d %10d", t, list->count);
  if (bits & 4) ufprintf(stdout, "%10.2f", best);
  if (bits & 32) ufprintf(stdout, "%10d", getActiveSGMMNum(s->model->gmms));
  if (bits & 64) {
    for (int i = 0; i < list->count; i++) ufprintf(stdout, "%10.2e", list->items[i]->best);
    ufprintf(stdout, "\n");
  }
  ufprintf(stdout, "\n");
}

// listed, when given, is compacted along with the list.
static void prune(STheoryList* list, SListed* listed, float threshold) {
  int kept = 0;
  for (int i = 0; i < list->count; i++) {
    SPInst* inst = list->items[i];
    if ((listed ? listed[i].best : inst->best) < threshold) {
      inst->active = 0;
    } else {
      if (kept < i) {  // most frames prune few: nothing moves before the first
        if (listed) listed[kept] = listed[i];
        list->items[kept] = inst;
      }
      kept++;
    }
  }
  list->count = kept;
}

// The slot that gathers exits entering epsilon arc d in this frame; it stays hooked on the arc
// for the utterance, inactive between frames.
static SPInst* attachEpsPInst(STokenSearch* s, int d) { return hookArc(s, d, s->epsTheories, false); }

// Fetches, for the exits a few list places ahead, their arcs, states and the instances they
// pass into; an instance itself is fetched only when its whole exit token will be read.
static inline void prefetchAhead(const STokenSearch* s, const SListed* listed, int i, int n) {
  SPInst* const* items = s->theories->items;
  auto arcAt = [&](int j) { return listed ? listed[j].arc : items[j]->arc; };
  if (i + SAHEAD_INSTANCE < n) _mm_prefetch((const char*)&s->arcExits[arcAt(i + SAHEAD_INSTANCE)], _MM_HINT_T0);
  if (i + SAHEAD_ARC < n) {
    int a = arcAt(i + SAHEAD_ARC);
    int sole = s->arcExits[a].sole;
    if (sole >= 0) {
      prefetchArc(s, sole);
    } else {
      _mm_prefetch((const char*)&items[i + SAHEAD_ARC]->token.exit, _MM_HINT_T0);
      const NArc* arc = getNArc(s->lattice, a);
      if (arc->to >= 0) _mm_prefetch((const char*)getNState(s->lattice, arc->to), _MM_HINT_T0);
    }
  }
  if (i + SAHEAD_STATE < n) {
    int a = arcAt(i + SAHEAD_STATE);
    int sole = s->arcExits[a].sole;
    const int32_t* list;
    int32_t single;
    if (sole >= 0) {
      const SPInst* target = s->hooks->slots[sole];
      if (target) prefetchEntry(target);
    } else if (getNArcSuccessors(s->lattice, a, &list, &single) > 0) {
      prefetchArc(s, list[0]);
    }
  }
}

// Exits are first gathered on the epsilon arcs they reach, so only the best exit into each
// epsilon arc goes on beyond it.
static void propagateGathered(STokenSearch* s, int t, int n, float g, const SListed* listed) {
  STheoryList* eps = s->epsTheories;
  SPInst** items = s->theories->items;
  for (int i = 0; i < n; i++) {
    prefetchAhead(s, listed, i, n);
    SListed exit = listedAt(s, listed, i);
    if (!(exit.exitScore > g)) continue;
    const SArcExit* from = &s->arcExits[exit.arc];
    uint64_t align = exit.exitAlign;
    // Most word ends lose everywhere they go (all but the best meet at the word boundary):
    // a word's record is made only when its token is first taken, and one that no token
    // takes is owed (only word graphs may read it). Other records, and those of words that
    // results look for by name, are made at once.
    bool owed = recordsArc(s, from->out, from->model, false);
    if (owed && !from->recordWaits) {
      align = recordAlign(s->aligns, t, exit.exitScore, align, exit.arc);
      owed = false;
    }
    auto taken = [&]() {
      if (owed) align = recordAlign(s->aligns, t, exit.exitScore, align, exit.arc);
      owed = false;
      return align;
    };
    if (from->sole >= 0) {
      SPInst* target = enterArc(s, from->sole);
      float c = exit.exitScore + getNArc(s->lattice, from->sole)->weight;
      if (target && c > target->token.scores[0]) {
        takeLane0(target, c, taken(), from->sole);
        if (align != exit.exitAlign) noteTaken(&s->keep, align);  // a record of this frame
      }
      if (owed) oweRecord(s, t, exit.exitScore, align, exit.arc);
      continue;
    }
    const Token* token = &items[i]->token.exit;
    const int32_t* list;
    int32_t single;
    int m = getNArcSuccessors(s->lattice, exit.arc, &list, &single);
    for (int k = 0; k < m; k++) {
      int d = list[k];
      const NArc* arc = getNArc(s->lattice, d);
      float c = exit.exitScore + arc->weight;
      SPInst* target = getNArcModel(arc) != 0 ? enterArc(s, d) : attachEpsPInst(s, d);
      if (!target || !(c > target->token.scores[0])) continue;
      takeLane0(target, c, taken(), d);
      if (target->shmm) noteTaken(&s->keep, align);
      if (!target->shmm) {
        target->token.exit = *token;
        target->token.exit.score = c;
        target->token.exit.align.handle = align;
      }
    }
    if (owed) oweRecord(s, t, exit.exitScore, align, exit.arc);
  }
  for (int i = 0; i < eps->count; i++) {
    SPInst* slot = eps->items[i];
    if (slot->token.exit.score > g) {
      Token copy = slot->token.exit;
      walkToken(s, t, &copy, slot->arc, g, nullptr);
    }
  }
  releaseFanOuts(s);
  for (int i = 0; i < eps->count; i++) eps->items[i]->active = 0;
  eps->count = 0;
}

bool isSUtteranceEnd(const char* name) { return strcmp(name, "</s>") == 0 || strcmp(name, "SENT_END") == 0; }

void setSTokenSearchWords(STokenSearch* search, const SymbolHashSet* symbols) {
  STokenSearch* s = search;
  s->keep.namesKnown = symbols != nullptr;
  for (int a = 0; a < getNArcNum(s->lattice); a++) {
    SArcExit* exit = &s->arcExits[a];
    const Symbol* symbol = symbols && exit->out ? (const Symbol*)getHashData(symbols, (uint32_t)exit->out) : nullptr;
    const char* name = symbol ? getSymbolName(symbol) : nullptr;
    exit->recordWaits = name && name[0] != '#' && !isSUtteranceEnd(name);
    exit->scanned = exit->out == 0 || (name && name[0] == '#');
  }
}

void advanceSFrame(STokenSearch* search, int t) {
  STokenSearch* s = search;
  if (!s->instances || !s->aligns || !s->theories) return;
  dropSWalkRecords(s);
  reclaimAligns(s, t);
  // The start's records belong to frame 0.
  s->keep.frameFirst = t == 0 ? 1 : getAlignHandleAt(s->aligns, getAlignListCount(s->aligns));
  const AConfig* config = s->config;
  int evaluated = s->theories->count;
  bool whole;
  float best = evaluate(s, &whole);
  SListed* listed = whole ? s->listed : nullptr;
  float beam = config->adaptiveMode ? getAdaptiveBeam(config, (unsigned)evaluated) : config->genBeam;
  trace(s, t, best);
  prune(s->theories, listed, best - beam);
  float g = best - config->phoneEndBeam;
  int n = s->theories->count;
  if (config->expandMode == 2) {
    propagateGathered(s, t, n, g, listed);
  } else {
    for (int i = 0; i < n; i++) {
      SPInst* inst = s->theories->items[i];
      if (inst->token.exit.score > g) {
        Token copy = inst->token.exit;
        walkToken(s, t, &copy, inst->arc, g, nullptr);
      }
    }
    releaseFanOuts(s);
  }
  keepPendingOwed(s, t);
  if (config->enableSDS && (t & 1)) resetSGMMSetCache(s->cache);
}

// Activates the mixtures of the listed instances, or all of them when so many instances are
// listed that scoring everything is cheaper.
static void activateMixtures(STokenSearch* s) {
  SGMMSet* gmms = s->model->gmms;
  const STheoryList* list = s->theories;
  if ((int64_t)list->count > (int64_t)((double)getSGMMNum(gmms) * s->config->calcWholeSGMM)) {
    activateSGMMSet(gmms, 1);
    return;
  }
  activateSGMMSet(gmms, 0);
  for (int i = 0; i < list->count; i++)
    for (int k = 0; k < 3; k++) activateSGMM(gmms, list->items[i]->shmm->mix.v[k], 1);
}

void processSFrame(STokenSearch* search, int t, int dim, float* x) {
  STokenSearch* s = search;
  if (!s->theories) return;
  const AConfig* config = s->config;
  SGMMSetCache* cache = s->cache;
  if (config->dnn) {
    if (!s->scorer) return;
    if (config->miniBatch != 1) {
      calcDNN2SetLogExt(t, s->scorer, dim, x, cache->n, cache->scores);
    } else {
      calcDNN2SetLog(s->scorer, dim, x, cache->n, cache->scores);
    }
  } else if (!(config->enableSDS && (t & 1))) {
    if (s->sharesModel) {
      calcSGMMSetAll(s->model->gmms, dim, x, cache->n, cache->scores);
    } else {
      activateMixtures(s);
      calcSGMMSet(s->model->gmms, dim, x, cache->n, cache->scores);
    }
  }
  advanceSFrame(s, t);
}

int tokCmp(const void* a, const void* b) {
  float first = (*(const Token* const*)a)->score, second = (*(const Token* const*)b)->score;
  return first > second ? -1 : first < second ? 1 : 0;
}

TokenAutoSet* getFinalSTokenList(STokenSearch* search, int t) {
  STokenSearch* s = search;
  TokenAutoSet* finals = createTokenAutoSet(1024);
  if (!finals) return nullptr;
  if (!s->theories) return finals;
  readySWalk(s);
  for (int i = 0; i < s->theories->count; i++) {
    SPInst* inst = s->theories->items[i];
    if (!inst->active) continue;
    Token copy = inst->token.exit;
    walkToken(s, t, &copy, inst->arc, LZERO, finals);
  }
  // Stable, so tokens of equal score stay in the order in which they reached the end.
  std::stable_sort(finals->items, finals->items + finals->count,
                   [](const void* a, const void* b) { return tokCmp(&a, &b) < 0; });
  return finals;
}

STheoryList* getFinalSTheoryList(STokenSearch* search) {
  STokenSearch* s = search;
  if (!s->endings && !(s->endings = createSTheoryList(STHEORY_STEP, STHEORY_STEP))) return nullptr;
  s->endings->count = 0;
  const STheoryList* list = s->theories;
  for (int i = 0; list && i < list->count; i++) {
    SPInst* inst = list->items[i];
    const NArc* arc = getNArc(s->lattice, inst->arc);
    if (inst->active && arc->to >= 0 && getNState(s->lattice, arc->to)->n == 0 && addSTheoryList(s->endings, inst) < 0)
      return nullptr;
  }
  return s->endings;
}

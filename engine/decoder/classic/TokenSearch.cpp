#include "TokenSearch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "model/AGMM.h"
#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/SysIo.h"
#include "model/calcBjOtExt.h"

enum {
  POOL_RECORDS = 32768,
  POOL_BLOCKS = 2,
  THEORY_CAPACITY = 50240,
  THEORY_STEP = 1024,
  // Arcs without an HMM crossed in a row, and in all, by one propagation: read networks are
  // refused with epsilon cycles, but networks made in memory are not checked, and a cycle or
  // ladder of epsilon arcs must still end.
  EPSILON_DEPTH_MAX = 512,
  EPSILON_CROSSINGS_MAX = 1 << 22,
};

static bool mayCrossEpsilon(int depth, int* left) {
  if (depth >= EPSILON_DEPTH_MAX || *left <= 0) return false;
  --*left;
  return true;
}

static const Token startToken = {-1, 0.0f, {nullptr}, {0, 0, 0}};

TokenSearch* createTokenSearch(AModel* model, Lattice* net, AConfig* config) {
  TokenSearch* search = (TokenSearch*)ucalloc(1, sizeof(TokenSearch));
  if (!search) {
    LError(ERR_CREATE, "createTokenSearch", "Fail to create TokenSearch");
    return nullptr;
  }
  search->model = model;
  search->net = net;
  search->config = config;
  search->best = LZERO;
  search->instances = createPInstList(POOL_RECORDS, POOL_BLOCKS);
  search->tokens = createTokenList(POOL_RECORDS, POOL_BLOCKS);
  search->aligns = createAlignList(POOL_RECORDS, POOL_BLOCKS);
  search->theories = createTheoryList(THEORY_CAPACITY, THEORY_STEP);
  if (!search->instances || !search->tokens || !search->aligns || !search->theories) {
    freeTokenSearch(search);
    return nullptr;
  }
  return search;
}

TokenSearch* createTokenSearchExt(AModel* model, Lattice* net, AConfig* config, NumberSet* numbers) {
  TokenSearch* search = createTokenSearch(model, net, config);
  if (!search) return nullptr;
  search->numbers = numbers;
  if (!numbers) setLogAddProc(logLookUpAdd);
  selectCalcGMMProc(config->enablePrecalc, numbers != nullptr);
  return search;
}

void freeTokenSearch(TokenSearch* search) {
  if (!search) return;
  disableGMMBackOff(search);
  deactivateMultiCondDecoding(search);
  freePInstList(search->instances);
  freeTokenList(search->tokens);
  freeAlignList(search->aligns);
  freeTheoryList(search->theories);
  ufree(search);
}

PInst* makeActive(TokenSearch* search, int32_t index) {
  Arc* arc = getLArc(search->net, index);
  if (!arc) return nullptr;
  PInst* instance = (PInst*)arc->tag.p;
  if (instance && instance->active) return instance;
  if (instance) {
    for (uint32_t i = 0; i < instance->hmm->S + 2; i++) {
      instance->tokens[i] = nullToken;
      instance->tokens[i].id = index;
    }
  } else {
    if (!hasHMM(arc)) return nullptr;
    HMM* hmm = getHMM(search->model->hmms, arc->inSym);
    if (!hmm || hmm->S + 2 > (uint32_t)POOL_RECORDS) return nullptr;
    Token* tokens = createToken(search->tokens, (int)hmm->S + 2);
    if (!tokens) return nullptr;
    for (uint32_t i = 0; i < hmm->S + 2; i++) tokens[i].id = index;
    if (!(instance = createPInst(search->instances, hmm, tokens))) return nullptr;
    instance->arc = index;
    arc->tag.p = instance;
  }
  if (addTheoryList(search->theories, instance) != 0) return nullptr;
  instance->active = 1;
  instance->best = LZERO;
  return instance;
}

static int alignCount(const TokenSearch* search) {
  int n = search->config->calcAGMM ? search->config->calcAGMMN : 0;
  return n < 0 ? 0 : n > 3 ? 3 : n;
}

static void recordAlign(TokenSearch* search, int t, Token* token, int32_t arc) {
  Align* record = createAlign(search->aligns);
  if (!record) return;
  record->frame = t;
  record->label = arc;
  record->score = token->score;
  record->prev.ref = token->align.ref;
  int n = alignCount(search);
  for (int i = 0; i < 3; i++) record->partial[i] = i < n ? token->partial[i] : 0.0f;
  token->align.ref = record;
}

// Whether crossing the arc closes a unit that gets an align record.
static bool closesUnit(const TokenSearch* search, const Arc* arc) {
  if (!search->config->alignRecords) return false;
  int mode = search->config->alignMode;
  return ((mode & 1) && arc->outSym > 0) || ((mode & 2) && hasHMM(arc));
}

// Max-merges the token, with the arc weight added, into the entry token of the arc's instance.
static void enterInstance(TokenSearch* search, const Token* token, int32_t index, float weight) {
  PInst* instance = makeActive(search, index);
  if (!instance) return;
  if (token->score + weight > instance->tokens[0].score) {
    instance->tokens[0] = *token;
    addTokenWeight(&instance->tokens[0], weight);
    instance->tokens[0].id = index;
  }
}

static void passToken(TokenSearch* search, int t, Token* token, int32_t index, float threshold, int depth, int* left) {
  const Arc* arc = getLArc(search->net, index);
  if (!arc) return;
  if (closesUnit(search, arc)) recordAlign(search, t, token, index);
  const State* state = getLState(search->net, arc->toState);
  for (int32_t i = 0; state && i < state->count; i++) {
    int32_t nextIndex = state->arcP[i];
    const Arc* next = getLArc(search->net, nextIndex);
    if (!next) continue;
    if (hasHMM(next)) {
      enterInstance(search, token, nextIndex, next->weight);
    } else if (mayCrossEpsilon(depth, left)) {
      Token copy = *token;
      addTokenWeight(&copy, next->weight);
      if (copy.score > threshold) passToken(search, t, &copy, nextIndex, threshold, depth + 1, left);
    }
  }
}

void propagateToken(TokenSearch* search, int t, Token* token, int32_t arc, float threshold) {
  int left = EPSILON_CROSSINGS_MAX;
  passToken(search, t, token, arc, threshold, 0, &left);
}

// The sub-network number in an output word such as "name{12}"; -1 when there is none.
static int subNetOf(const TokenSearch* search, const Arc* arc) {
  if (arc->outSym <= 0 || !search->symbols) return -1;
  const Symbol* symbol = (const Symbol*)getHashData(search->symbols, (uint32_t)arc->outSym);
  const char* name = symbol ? getSymbolName(symbol) : nullptr;
  const char* brace = name ? strchr(name, '{') : nullptr;
  if (!brace) return -1;
  int number = 0;
  for (const char* c = brace + 1; *c && *c != '}'; c++) {
    if (*c < '0' || *c > '9') return -1;
    number = number * 10 + (*c - '0');
    if (number > 100000000) return -1;
  }
  return number;
}

// Whether an arc may be seeded under the active sub-network set.
static bool seedAllowed(const TokenSearch* search, const Arc* arc) {
  const IntSet* active = search->net->activeSubNets;
  if (!active) return true;
  int number = subNetOf(search, arc);
  return number < 0 || findIntSet(active, number) >= 0;
}

static void passInitToken(TokenSearch* search, Token* token, int32_t index, int depth, int* left) {
  const Arc* arc = getLArc(search->net, index);
  if (!arc) return;
  if (closesUnit(search, arc)) recordAlign(search, 0, token, index);
  const State* state = getLState(search->net, arc->toState);
  for (int32_t i = 0; state && i < state->count; i++) {
    int32_t nextIndex = state->arcP[i];
    const Arc* next = getLArc(search->net, nextIndex);
    if (!next || !seedAllowed(search, next)) continue;
    if (hasHMM(next)) {
      enterInstance(search, token, nextIndex, next->weight);
    } else if (mayCrossEpsilon(depth, left)) {
      Token copy = *token;
      addTokenWeight(&copy, next->weight);
      if (copy.score > LZERO) passInitToken(search, &copy, nextIndex, depth + 1, left);
    }
  }
}

void propagateInitToken(TokenSearch* search, Token* token, int32_t arc) {
  int left = EPSILON_CROSSINGS_MAX;
  passInitToken(search, token, arc, 0, &left);
}

static void passStartToken(TokenSearch* search, int32_t index, int depth, int* left) {
  const Arc* arc = getLArc(search->net, index);
  if (!arc) return;
  if (hasHMM(arc)) {
    PInst* instance = makeActive(search, index);
    if (instance) {
      instance->tokens[0] = startToken;
      instance->tokens[0].id = index;
    }
    return;
  }
  const State* state = getLState(search->net, arc->toState);
  for (int32_t i = 0; state && i < state->count && mayCrossEpsilon(depth, left); i++)
    passStartToken(search, state->arcP[i], depth + 1, left);
}

void propagateStartToken(TokenSearch* search, int32_t arc) {
  int left = EPSILON_CROSSINGS_MAX;
  passStartToken(search, arc, 0, &left);
}

int initTokenSearch(TokenSearch* search) {
  initPInstList(search->instances);
  initTokenList(search->tokens);
  initAlignList(search->aligns);
  search->theories->count = 0;
  search->best = LZERO;
  resetGMMSetCache(search->model->gmms);
  if (search->net) {
    resetArcSet(search->net->arcs);
    const State* entry = getLEntryState(search->net);
    for (int32_t i = 0; entry && i < entry->count; i++) {
      int32_t index = entry->arcP[i];
      const Arc* arc = getLArc(search->net, index);
      if (!arc || !seedAllowed(search, arc)) continue;
      Token start = startToken;
      if (hasHMM(arc)) {
        PInst* instance = makeActive(search, index);
        if (instance) {
          instance->tokens[0] = startToken;
          instance->tokens[0].id = index;
        }
      } else if (search->net->activeSubNets) {
        propagateInitToken(search, &start, index);
      } else {
        propagateToken(search, 0, &start, index, LZERO);
      }
    }
  }
  if (search->backOff) resetGMMBackOffHook(search->backOff);
  if (search->multiCond) resetMultiCondHook(search->multiCond);
  return 0;
}

// The state's mixture score for x: the cached score, or a fresh one (with the back-off).
static float mixtureScore(TokenSearch* search, GMMHandle* handle, int t, const float* x) {
  GMM* gmm = handle->gmm;
  if (gmm->cached) return gmm->score;
  void* context = search->multiCond && handle->hookKind == HOOK_MULTICOND ? handle->hook : (void*)search->numbers;
  float score = getCalcGMMProc()(gmm, x, context);
  const AConfig* c = search->config;
  if (c->gmmBackOff && search->backOff)
    score = getGMMBackOffProb(search->backOff, handle, t, c->backOffParam, score, c->backOffWeight);
  return score;
}

// Token update of one instance for frame t, emitting states from the last to the first so
// that each state still reads its predecessor's previous value.
static void updateInstance(TokenSearch* search, PInst* instance, int t, const float* x) {
  HMM* hmm = instance->hmm;
  int S = (int)hmm->S;
  const float* v = ((const TransP*)refPtr(&hmm->transP))->v;
  Token* tokens = instance->tokens;
  int alternatives = alignCount(search);
  instance->best = LZERO;
  for (int s = S; s >= 1; s--) {
    float candidate = LZERO, transition = 0.0f;
    const Token* source = nullptr;
    float stay = v[2 * (S - s) + 2], enter = v[2 * (S - s) + 3];
    if (tokens[s].score > LZERO && tokens[s].score + stay > LZERO) {
      candidate = tokens[s].score + stay;
      source = &tokens[s];
      transition = stay;
    }
    if (tokens[s - 1].score > LZERO && tokens[s - 1].score + enter > candidate) {
      candidate = tokens[s - 1].score + enter;
      source = &tokens[s - 1];
      transition = enter;
    }
    if (!source) {
      tokens[s] = nullToken;
      continue;
    }
    GMMHandle* handle = (GMMHandle*)refPtr(&hmm->gmm[s - 1]);
    Token next = *source;
    next.score = candidate + mixtureScore(search, handle, t, x);
    for (int i = 0; i < alternatives; i++) {
      AModel* alt = search->config->shareH0 ? search->model : getNthAModel(search->model, i + 1);
      float score = alt ? getAGMMScore(alt, handle, x, search->numbers) : LZERO;
      next.partial[i] = source->partial[i] + transition + score;
    }
    tokens[s] = next;
    if (next.score > instance->best) instance->best = next.score;
  }
  Token exit = tokens[S];
  exit.score += v[1];
  for (int i = 0; i < alternatives; i++) exit.partial[i] += v[1];
  tokens[S + 1] = exit.score <= LSMALL ? nullToken : exit;
}

static void clearMixtureCaches(PInst* instance) {
  for (uint32_t s = 0; s < instance->hmm->S; s++) ((GMMHandle*)refPtr(&instance->hmm->gmm[s]))->gmm->cached = 0;
}

// Nulls tokens below the threshold, deactivates instances left below it and compacts the list.
static void prune(TokenSearch* search, int t, float threshold) {
  TheoryList* list = search->theories;
  bool keepCaches = search->config->enableSDS && t % 2 == 0;
  int32_t kept = 0;
  for (int32_t i = 0; i < list->count; i++) {
    PInst* instance = list->list[i];
    int n = (int)instance->hmm->S + 2;
    instance->tokens[0] = nullToken;
    float best = LZERO;
    for (int k = 1; k < n; k++) {
      if (instance->tokens[k].score < threshold) instance->tokens[k] = nullToken;
      else if (instance->tokens[k].score > best) best = instance->tokens[k].score;
    }
    instance->best = best;
    if (!keepCaches) clearMixtureCaches(instance);
    if (best < threshold) instance->active = 0;
    else list->list[kept++] = instance;
  }
  list->count = kept;
}

static bool higherBest(const PInst* a, const PInst* b) {
  if (a->best != b->best) return a->best > b->best;
  return a->arc < b->arc;
}

static void showFirstInstances(const TheoryList* list) {
  for (int32_t i = 0; i < list->count && i < 5; i++) showPInst(stdout, list->list[i]);
}

static void cutToMaxTheory(TokenSearch* search, int t) {
  TheoryList* list = search->theories;
  int32_t max = search->config->maxTheory;
  if (list->count <= max || max < 0) return;
  bool trace = search->config->trace & 8;
  if (trace) {
    printf("max theory:[time=%3d] %d => %d\n", t, list->count, max);
    showFirstInstances(list);
    printf("====================\n");
  }
  std::sort(list->list, list->list + list->count, higherBest);
  for (int32_t i = max; i < list->count; i++) list->list[i]->active = 0;
  list->count = max;
  if (trace) showFirstInstances(list);
}

static float beamThreshold(const TokenSearch* search, float beam) {
  const AConfig* c = search->config;
  if (c->adaptiveMode) return search->best - getAdaptiveBeam(c, (unsigned)search->theories->count);
  return search->best - beam;
}

int processFrame(TokenSearch* search, int t, const float* x) {
  AConfig* c = search->config;
  AModel* model = search->model;
  if (c->enablePrecalc == 1) {
    if (search->numbers) fixedCalcSVecSet(model->svecs, x);
    else floatCalcSVecSet(model->svecs, x);
  }
  resetSVecSet(model->svecs);
  if (c->calcAGMM) resetAGMMSet(model);
  if (c->multiCond && search->multiCond) stepMultiCondFrame(search->multiCond, t);

  TheoryList* list = search->theories;
  search->best = LZERO;
  for (int32_t i = 0; i < list->count; i++) {
    updateInstance(search, list->list[i], t, x);
    if (list->list[i]->best > search->best) search->best = list->list[i]->best;
  }
  float threshold = beamThreshold(search, c->genBeam);
  if (c->trace & 1) showPInstList(stdout, list, t);
  if (c->trace & 2) printf("%5d %10d", t, list->count);
  if (c->trace & 4) printf("%10.2f %10.2f", AL2F(search->best), AL2F(threshold));
  if (c->trace & 7) printf("\n");
  prune(search, t, threshold);
  cutToMaxTheory(search, t);
  float phoneEnd = beamThreshold(search, c->phoneEndBeam);
  int32_t n = list->count;
  for (int32_t i = 0; i < n; i++) {
    PInst* instance = list->list[i];
    Token exit = instance->tokens[instance->hmm->S + 1];
    if (exit.score > phoneEnd) propagateToken(search, t, &exit, instance->arc, phoneEnd);
  }
  return 0;
}

static void terminalToken(TokenSearch* search, TokenAutoSet* set, int T, Token* token, int32_t index, int depth,
                          int* left) {
  const Arc* arc = getLArc(search->net, index);
  if (!arc) return;
  if (search->config->alignRecords && arc->outSym > 0) recordAlign(search, T, token, index);
  const State* state = getLState(search->net, arc->toState);
  if (!state) return;
  if ((state->flag & 1) && token->score > LZERO) {
    Token* copy = (Token*)createAutoToken();
    if (!copy) return;
    *copy = *token;
    addTokenWeight(copy, getExitStateWeight(search->net->exits, state->id));
    if (addAutoSetData(set, copy) < 0) freeAutoToken(copy);
    return;
  }
  for (int32_t i = 0; i < state->count; i++) {
    const Arc* next = getLArc(search->net, state->arcP[i]);
    if (!next || hasHMM(next) || !mayCrossEpsilon(depth, left)) continue;
    Token copy = *token;
    addTokenWeight(&copy, next->weight);
    terminalToken(search, set, T, &copy, state->arcP[i], depth + 1, left);
  }
}

void propagateTerminal(TokenSearch* search, TokenAutoSet* set, int T, Token* token, int32_t arc) {
  int left = EPSILON_CROSSINGS_MAX;
  terminalToken(search, set, T, token, arc, 0, &left);
}

TokenAutoSet* getFinalTokenList(TokenSearch* search, int T) {
  TokenAutoSet* set = createTokenAutoSet(1024);
  if (!set) return nullptr;
  TheoryList* list = search->theories;
  for (int32_t i = 0; i < list->count; i++) {
    PInst* instance = list->list[i];
    if (!instance->active) continue;
    Token exit = instance->tokens[instance->hmm->S + 1];
    propagateTerminal(search, set, T, &exit, instance->arc);
  }
  std::stable_sort((Token**)set->items, (Token**)set->items + set->count,
                   [](const Token* a, const Token* b) { return a->score > b->score; });
  return set;
}

// Keeps, in order, the listed instances that satisfy the test.
template <typename Test>
static TheoryList* narrowTheories(TokenSearch* search, Test keep) {
  TheoryList* list = search->theories;
  int32_t kept = 0;
  for (int32_t i = 0; i < list->count; i++)
    if (keep(getLState(search->net, getLArc(search->net, list->list[i]->arc)->toState)))
      list->list[kept++] = list->list[i];
  list->count = kept;
  return list;
}

TheoryList* getImplicitFinalTheoryList(TokenSearch* search) {
  const Lattice* net = search->net;
  return narrowTheories(search, [net](const State* to) {
    if (!to || to->count == 0) return true;
    for (int32_t i = 0; i < to->count; i++) {
      const State* after = getLState(net, getLArc(net, to->arcP[i])->toState);
      if (!after || after->count == 0) return true;
    }
    return false;
  });
}

TheoryList* getFinalTheoryList(TokenSearch* search) {
  TheoryList* list = search->theories;
  int32_t finals = 0;
  for (int32_t i = 0; i < list->count; i++) {
    const State* to = getLState(search->net, getLArc(search->net, list->list[i]->arc)->toState);
    if (to && (to->flag & 1)) finals++;
  }
  if (finals == 0) return getImplicitFinalTheoryList(search);
  return narrowTheories(search, [](const State* to) { return to && (to->flag & 1); });
}

PInst* getBestPInst(const TokenSearch* search) {
  PInst* best = nullptr;
  float score = LZERO;
  for (int32_t i = 0; i < search->theories->count; i++) {
    PInst* instance = search->theories->list[i];
    if (instance->best > score) {
      score = instance->best;
      best = instance;
    }
  }
  return best;
}

int enableGMMBackOff(TokenSearch* search, int depth, float penalty) {
  AConfig* c = search->config;
  c->gmmBackOff = 1;
  c->backOffWeight = penalty;
  c->backOffParam = depth;
  if (search->backOff) return 0;
  GMMBackOff* backOff = createGMMBackOff();
  if (!backOff) return -1;
  search->backOff = backOff;
  if (attachGMMBackOffHook(backOff, search->model->gmms, depth) != 0) {
    disableGMMBackOff(search);
    c->gmmBackOff = 1;
    return -1;
  }
  return 0;
}

int disableGMMBackOff(TokenSearch* search) {
  search->config->gmmBackOff = 0;
  if (search->backOff) {
    detachGMMBackOffHook(search->backOff);
    freeGMMBackOff(search->backOff);
    search->backOff = nullptr;
  }
  return 0;
}

int activateMultiCondDecoding(TokenSearch* search, int K, int G, int interval) {
  search->config->multiCond = 1;
  if (!search->multiCond) {
    MultiCond* mc = createMultiCond(search->model->gmms, K, G, interval);
    if (!mc) return -1;
    search->multiCond = mc;
    if (attachMultiCondHook(mc) != 0) {
      deactivateMultiCondDecoding(search);
      search->config->multiCond = 1;
      return -1;
    }
  }
  setCalcGMMProc(multiCondCalcGMM);
  return 0;
}

int deactivateMultiCondDecoding(TokenSearch* search) {
  AConfig* c = search->config;
  bool wasOn = search->multiCond != nullptr;
  c->multiCond = 0;
  if (search->multiCond) {
    detachMultiCondHook(search->multiCond);
    freeMultiCond(search->multiCond);
    search->multiCond = nullptr;
  }
  if (wasOn) selectCalcGMMProc(c->enablePrecalc, search->numbers != nullptr);
  return 0;
}

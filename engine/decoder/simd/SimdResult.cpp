#include "SimdResult.h"

#include <cmath>
#include <cstring>

#include "base/Error.h"
#include "results/GLattice.h"
#include "base/LogAdd.h"
#include "base/SysIo.h"

static const char* symbolName(const SymbolHashSet* symbols, int id) {
  const Symbol* symbol = symbols ? (const Symbol*)getHashData(symbols, (uint32_t)id) : nullptr;
  const char* name = symbol ? getSymbolName(symbol) : nullptr;
  return name ? name : "";
}

static const Align* alignOf(const AlignList* pool, uint64_t handle) {
  return (const Align*)LP32ToLP64(pool, (uint32_t)handle);
}

// "%5d %5d %10s %10.2f" for a unit, without cutting its name.
static void appendTimedUnit(char* dst, int size, const AData* u, const char* name) {
  char number[32];
  snprintf(number, sizeof number, "%5d %5d ", u->st, u->et);
  appendResultText(dst, size, number);
  for (size_t pad = ustrlen(name); pad < 10; pad++) appendResultText(dst, size, " ");
  appendResultText(dst, size, name);
  snprintf(number, sizeof number, " %10.2f", u->score);
  appendResultText(dst, size, number);
}

static bool isWord(int osym, int phiId, int wbId) { return phiId > 0 && phiId < osym && osym < wbId; }

static AData* unitFailed(AData* list) {
  LError(ERR_CREATE, "getADataFromAlignLP32", "%s", "");
  freeAData(list);
  return nullptr;
}

// Puts the units of the chain ending at q before list. A word gets a boundary unit before it:
// at its start in the timed text (forced 0), over its span with the word shrunk to its end in
// the forced output.
static AData* prependChain(const AlignList* pool, const Align* q, const NLattice* lattice, int phiId, int wbId,
                           bool forced, AData* list) {
  for (const Align* r = q; r;) {
    const Align* p = alignOf(pool, r->prev.handle);
    const NArc* arc = getNArc(lattice, r->label);
    int st = p ? p->frame + 1 : 0, et = r->frame + 1;
    float score = r->score - (p ? p->score : 0.0f);
    bool word = isWord(arc->out, phiId, wbId);
    AData* unit = createAData(getNArcModel(arc), arc->out, word && forced ? et : st, et, score);
    if (!unit) return unitFailed(list);
    list = list ? joinAData(unit, list) : unit;
    if (word) {
      AData* boundary = createAData(0, wbId, st, forced ? et : st, 0.0f);
      if (!boundary) return unitFailed(list);
      list = joinAData(boundary, list);
    }
    r = p;
  }
  return list;
}

// The unit of the token's own arc after its last align record; null when empty and not forced.
static AData* tailUnit(const Align* q, const Token* token, int t, const NLattice* lattice, bool always) {
  int st = q ? q->frame + 1 : 0;
  if (!always && st >= t) return nullptr;
  const NArc* arc = getNArc(lattice, token->id);
  return createAData(getNArcModel(arc), arc->out, st, t, token->score - (q ? q->score : 0.0f));
}

static bool validTokenArc(const NLattice* lattice, const Token* token) {
  return token->id >= 0 && token->id < getNArcNum(lattice);
}

char* getSTokenResultGLatticeLP32AdjustWBStringMT(const NLattice* lattice, const Token* token, int t,
                                                 const AlignList* pool, int phiId, int wbId,
                                                 const SymbolHashSet* symbols, char* dst, int size, int mode) {
  const Align* q = alignOf(pool, token->align.handle);
  AData* list = nullptr;
  if (validTokenArc(lattice, token) && (q ? q->frame + 1 : 0) < t) {
    list = tailUnit(q, token, t, lattice, false);
    if (!list) return (char*)unitFailed(nullptr);
  }
  list = prependChain(pool, q, lattice, phiId, wbId, false, list);
  if (!list) return nullptr;
  pushADataToWB(list, wbId);
  mergeADataEps(list);
  for (const AData* u = list; u; u = u->next) {
    const char* name = symbolName(symbols, u->osym);
    if (mode == 1) {
      if (dst[0]) appendResultText(dst, size, "\n");
      appendTimedUnit(dst, size, u, name);
    } else {
      appendResultText(dst, size, " ");
      appendResultText(dst, size, name);
    }
  }
  if (dst[0]) appendResultText(dst, size, "\n");
  freeAData(list);
  return dst;
}

char* getSTokenResultGLatticeLP32AdjustWBString(const NLattice* lattice, const Token* token, int t,
                                               const AlignList* pool, int phiId, int wbId,
                                               const SymbolHashSet* symbols) {
  static char buffer[SRESULT_TEXT_SIZE];
  buffer[0] = 0;
  return getSTokenResultGLatticeLP32AdjustWBStringMT(lattice, token, t, pool, phiId, wbId, symbols, buffer,
                                                     (int)sizeof buffer, 1);
}

AData* getADataFromAlignLP32(const AlignList* pool, const Align* record, const NLattice* lattice, int phiId,
                             int wbId) {
  return prependChain(pool, record, lattice, phiId, wbId, true, nullptr);
}

AData* getADataFromTokenLP32(const AlignList* pool, const Token* token, int t, const NLattice* lattice, int phiId,
                             int wbId) {
  if (!validTokenArc(lattice, token)) return nullptr;
  const Align* q = alignOf(pool, token->align.handle);
  AData* tail = tailUnit(q, token, t, lattice, true);
  if (!tail) return unitFailed(nullptr);
  return prependChain(pool, q, lattice, phiId, wbId, true, tail);
}

AData* getADataOfTokenPathLP32(const AlignList* pool, const Token* token, int t, const NLattice* lattice, int phiId,
                               int wbId) {
  if (!validTokenArc(lattice, token)) return nullptr;
  const Align* q = alignOf(pool, token->align.handle);
  AData* list = nullptr;
  if ((q ? q->frame + 1 : 0) < t && !(list = tailUnit(q, token, t, lattice, false))) return unitFailed(nullptr);
  list = prependChain(pool, q, lattice, phiId, wbId, true, list);
  if (list) {
    pushADataToWB(list, wbId);
    mergeADataEps(list);
  }
  return list;
}

// Adds the timed listing of a forced-output unit list to the set.
static void addForcedResult(AResultSet* set, AData* list, int wbId, const SymbolHashSet* symbols, char* text) {
  text[0] = 0;
  float score = 0.0f;
  if (list) {
    pushADataToWB(list, wbId);
    mergeADataEps(list);
    for (const AData* u = list; u; u = u->next) {
      appendTimedUnit(text, SRESULT_TEXT_SIZE, u, symbolName(symbols, u->osym));
      appendResultText(text, SRESULT_TEXT_SIZE, "\n");
    }
    score = LZERO;
    freeAData(list);
  }
  addAResultSet(set, text, score);
}

// Align records ending at frame f whose arc outputs nothing or a boundary symbol; each adds
// its text. `most` limits how many are taken; the count taken.
static int addRecordsAt(STokenSearch* search, const SymbolHashSet* symbols, int f, int phiId, int wbId, int most,
                        AResultSet* set, char* text) {
  const AlignList* pool = search->aligns;
  int found = 0;
  for (int block = 1; block <= pool->blocksInUse && found < most; block++) {
    int n = block < pool->blocksInUse ? pool->perBlock : pool->used;
    for (int index = 1; index <= n && found < most; index++) {
      const Align* r = (const Align*)getMemBlockPtr(pool, block, index);
      if (r->frame + 1 != f) continue;
      int out = getNArc(search->lattice, r->label)->out;
      if (out != 0 && symbolName(symbols, out)[0] != '#') continue;
      addForcedResult(set, getADataFromAlignLP32(pool, r, search->lattice, phiId, wbId), wbId, symbols, text);
      found++;
    }
  }
  return found;
}

// A result set and a text buffer for building its texts; -1 when either cannot be made or the
// search has no align records to build from.
static int openResults(const STokenSearch* search, AResultSet** set, char** text) {
  *set = createAResultSet(1024);
  *text = (char*)umalloc(SRESULT_TEXT_SIZE);
  if (*set && *text && search->aligns) return 0;
  freeAResultSet(*set);
  ufree(*text);
  return -1;
}

// Frames are tried from t backwards while forced output is on and fewer than `want` results
// were found; then the final tokens of the last frame tried stand in when nothing was found.
static AResultSet* forcedResults(STokenSearch* search, const SymbolHashSet* symbols, int t, int phiId, int wbId,
                                 int want, int most) {
  SResultScope scope(search);
  AResultSet* set;
  char* text;
  if (openResults(search, &set, &text) < 0) return nullptr;
  int f = t, found = addRecordsAt(search, symbols, f, phiId, wbId, most, set, text);
  while (found < want && search->config->forcedOutput > 0 && f > 1) {
    f--;
    found += addRecordsAt(search, symbols, f, phiId, wbId, most, set, text);
  }
  if (set->count == 0) {
    TokenAutoSet* finals = getFinalSTokenList(search, f - 1);
    for (int i = 0; finals && i < finals->count; i++)
      addForcedResult(set, getADataFromTokenLP32(search->aligns, (const Token*)finals->items[i], f - 1,
                                                 search->lattice, phiId, wbId),
                      wbId, symbols, text);
    freeTokenAutoSet(finals);
  }
  ufree(text);
  sortAResultSet(set);
  return set;
}

AResultSet* getSTokenSearch1BestAdjustWB(STokenSearch* search, const SymbolHashSet* symbols, int t, int mode,
                                         int phiId, int wbId) {
  (void)mode;
  return forcedResults(search, symbols, t, phiId, wbId, 1, 1);
}

AResultSet* getSTokenSearchNBestAdjustWB(STokenSearch* search, const SymbolHashSet* symbols, int t, int mode,
                                         int phiId, int wbId) {
  (void)mode;
  int want = search->config->forcedOutput > 0 ? search->config->forcedOutput : 1;
  return forcedResults(search, symbols, t, phiId, wbId, want, INT32_MAX);
}

// The records of the chain ending at r, earliest first, in a new array (null when it cannot
// be made); *n is their count.
static const Align** collectChain(const AlignList* pool, const Align* r, int* n) {
  *n = 0;
  for (const Align* q = r; q; q = alignOf(pool, q->prev.handle)) (*n)++;
  const Align** chain = (const Align**)umalloc((size_t)(*n > 0 ? *n : 1) * sizeof(Align*));
  int i = *n;
  for (const Align* q = r; chain && q; q = alignOf(pool, q->prev.handle)) chain[--i] = q;
  return chain;
}

// The text of the chain ending at record r, earliest record first; records are named by
// their arcs under the ALIGN_MODE flags.
static void makeAResultLP32Ext(const AlignList* pool, const Align* r, const NLattice* lattice,
                               const SymbolHashSet* symbols, int mode, int flags, char* text) {
  int n;
  const Align** chain = collectChain(pool, r, &n);
  if (!chain) return;
  char name[OUTSYM_NAME_SIZE];
  for (int i = 0; i < n; i++) {
    const Align* p = i > 0 ? chain[i - 1] : nullptr;
    const NArc* arc = getNArc(lattice, chain[i]->label);
    name[0] = 0;
    getSOutSymNameMT(arc, symbols, flags, name);
    if (mode == 1) {
      AData unit = {};
      unit.st = p ? p->frame + 1 : 0;
      unit.et = chain[i]->frame + 1;
      unit.score = chain[i]->score - (p ? p->score : 0.0f);
      appendTimedUnit(text, SRESULT_TEXT_SIZE, &unit, name);
      appendResultText(text, SRESULT_TEXT_SIZE, "\n");
    } else if (mode == 0) {
      const char* word = symbolName(symbols, arc->out);
      if (strcmp(word, "<s>") == 0 || strcmp(word, "</s>") == 0) continue;
      appendResultText(text, SRESULT_TEXT_SIZE, name);
      appendResultText(text, SRESULT_TEXT_SIZE, " ");
    } else {
      appendResultText(text, SRESULT_TEXT_SIZE, name);
      appendResultText(text, SRESULT_TEXT_SIZE, "\n");
    }
  }
  if (mode == 0) appendResultText(text, SRESULT_TEXT_SIZE, "\n");
  ufree(chain);
}

// Whether record r ends the utterance after t frames in a word end: its arc outputs nothing,
// "</s>" or "SENT_END".
static bool endsUtterance(const STokenSearch* search, const SymbolHashSet* symbols, const Align* r, int t) {
  if (r->frame + 1 != t) return false;
  int out = getNArc(search->lattice, r->label)->out;
  const char* name = symbolName(symbols, out);
  return out == 0 || isSUtteranceEnd(name);
}

// Adds the texts of the chains that end the utterance, those scoring below `below` only.
static void addWordEnds(STokenSearch* search, const SymbolHashSet* symbols, int t, int mode, float below,
                        AResultSet* set, char* text) {
  const AlignList* pool = search->aligns;
  forEachAlign(pool, [&](const Align* r) {
    if (!endsUtterance(search, symbols, r, t) || !(r->score < below)) return;
    text[0] = 0;
    makeAResultLP32Ext(pool, r, search->lattice, symbols, mode, search->config->alignMode, text);
    addAResultSet(set, text, r->score);
  });
}

// Adds the texts of the final tokens' chains; the best score added, or 0 without a token.
static float addFinalTokens(STokenSearch* search, const SymbolHashSet* symbols, int t, int mode, AResultSet* set,
                            char* text) {
  float best = 0.0f;
  TokenAutoSet* finals = getFinalSTokenList(search, t);
  for (int i = 0; finals && i < finals->count; i++) {
    const Token* token = (const Token*)finals->items[i];
    const Align* last = alignOf(search->aligns, token->align.handle);
    float score = last ? last->score : token->score;
    text[0] = 0;
    makeAResultLP32Ext(search->aligns, last, search->lattice, symbols, mode, search->config->alignMode, text);
    addAResultSet(set, text, score);
    if (i == 0 || score > best) best = score;
  }
  freeTokenAutoSet(finals);
  return best;
}

AResultSet* getSTokenSearchNBest(STokenSearch* search, const SymbolHashSet* symbols, int t, int mode) {
  SResultScope scope(search);
  AResultSet* set;
  char* text;
  if (openResults(search, &set, &text) < 0) return nullptr;
  addWordEnds(search, symbols, t, mode, INFINITY, set, text);
  if (set->count == 0) addFinalTokens(search, symbols, t, mode, set, text);
  ufree(text);
  sortAResultSet(set);
  return set;
}

char* getSTokenSearchPartialResultMT(STokenSearch* search, const SymbolHashSet* symbols, float* score, int* count,
                                     char* dst, int size) {
  const STheoryList* list = search->theories;
  const SPInst* best = nullptr;
  for (int i = 0; list && i < list->count; i++) {
    const SPInst* inst = list->items[i];
    const NArc* arc = getNArc(search->lattice, inst->arc);
    if (arc->to < 0 || !(getNState(search->lattice, arc->to)->exitWeight > LZERO)) continue;
    if (!best || inst->best > best->best) best = inst;
  }
  if (!best) return nullptr;
  *score = best->best;
  *count = list->count;
  int n;
  const Align** chain = collectChain(search->aligns, alignOf(search->aligns, best->token.exit.align.handle), &n);
  if (!chain) return nullptr;
  dst[0] = 0;
  for (int k = 0; k < n; k++) {
    appendResultText(dst, size, symbolName(symbols, getNArc(search->lattice, chain[k]->label)->out));
    appendResultText(dst, size, " ");
  }
  ufree(chain);
  appendResultText(dst, size, symbolName(symbols, getNArc(search->lattice, best->arc)->out));
  return dst;
}

AResultSet* getSTokenSearchNBest2(STokenSearch* search, const SymbolHashSet* symbols, int t, int mode) {
  return getSTokenSearchNBest(search, symbols, t, mode);
}

AResultSet* getSTokenSearchNBestExt(STokenSearch* search, const SymbolHashSet* symbols, int t, int mode) {
  SResultScope scope(search);
  AResultSet* set;
  char* text;
  if (openResults(search, &set, &text) < 0) return nullptr;
  float best = addFinalTokens(search, symbols, t, mode, set, text);
  addWordEnds(search, symbols, t, mode, best, set, text);
  ufree(text);
  sortAResultSet(set);
  return set;
}

char* getSTokenSearchPartialResult(STokenSearch* search, const SymbolHashSet* symbols, int a, int b, float* score,
                                   int* count) {
  (void)a;
  (void)b;
  static char buffer[SRESULT_TEXT_SIZE];
  return getSTokenSearchPartialResultMT(search, symbols, score, count, buffer, (int)sizeof buffer);
}

void showSTokenSearchAlignList(const STokenSearch* search, FILE* file) {
  char* text = (char*)umalloc(SRESULT_TEXT_SIZE);
  if (!text) return;
  forEachAlign(search->aligns, [&](const Align* r) {
    text[0] = 0;
    makeAResultLP32Ext(search->aligns, r, search->lattice, getGlobalSymbolSet(), 1, search->config->alignMode, text);
    ufprintf(file, "%s\n", text);
  });
  ufree(text);
}

#include "TokenResult.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/NumberSet.h"
#include "base/SysIo.h"

AlignList* gl_memP = nullptr;
int gl_nn = 0;
std::mutex wordGraphMutex;

namespace {

// Predecessor of a record: by address, or by LP32 handle in the given pool.
const Align* previousOf(const AlignList* lp32Pool, const Align* record) {
  if (!lp32Pool) return record->prev.ref;
  return record->prev.handle ? (const Align*)LP32ToLP64(lp32Pool, (uint32_t)record->prev.handle) : nullptr;
}

// The last record of a token's path, linked as previousOf links records.
const Align* lastOf(const AlignList* lp32Pool, const Token* token) {
  if (!lp32Pool) return token->align.ref;
  return token->align.handle ? (const Align*)LP32ToLP64(lp32Pool, (uint32_t)token->align.handle) : nullptr;
}

// One unit of a path: the records R and its predecessor P.
struct Unit {
  int start, end;
  float score;
  int label;
};

Unit unitOf(const Align* R, const Align* P) {
  return Unit{P ? P->frame + 1 : 0, R->frame + 1, P ? R->score - P->score : R->score, R->label};
}

const char* outputName(const Lattice* net, int label, int flags, char* buffer) {
  buffer[0] = 0;
  const Arc* arc = getLArc(net, label);
  const SymbolHashSet* global = getGlobalSymbolSet();
  if (!arc || !global) return buffer;
  if (flags > 0) return getOutSymNameMT(arc, global, flags, buffer);
  const Symbol* symbol = arc->outSym >= 0 ? (const Symbol*)getHashData(global, (uint32_t)arc->outSym) : nullptr;
  const char* name = symbol ? getSymbolName(symbol) : nullptr;
  snprintf(buffer, OUTSYM_NAME_SIZE, "%s", name ? name : "");
  return buffer;
}

void copyText(const std::string& text, char* out) {
  size_t len = text.size() < RESULT_TEXT_SIZE - 1 ? text.size() : RESULT_TEXT_SIZE - 1;
  memcpy(out, text.data(), len);
  out[len] = 0;
}

void resultText(const char* start, const Lattice* net, const Align* R, float* total, char* out, int mode, int flags) {
  std::string text = start ? start : "";
  char name[OUTSYM_NAME_SIZE], line[OUTSYM_NAME_SIZE + 64];
  for (; R; R = R->prev.ref) {
    Unit u = unitOf(R, R->prev.ref);
    *total += u.score;
    outputName(net, u.label, flags, name);
    if (mode == 1) {
      snprintf(line, sizeof line, "%5d %5d %10s %10.2f\n", u.start, u.end, name, u.score);
    } else if (mode == 0) {
      if (strcmp(name, "<s>") == 0 || strcmp(name, "</s>") == 0) continue;
      snprintf(line, sizeof line, "%s ", name);
    } else {
      snprintf(line, sizeof line, "%s\n", name);
    }
    text.insert(0, line);
    if (text.size() >= RESULT_TEXT_SIZE) text.resize(RESULT_TEXT_SIZE - 1);
  }
  if (mode == 0) text += "\n";
  copyText(text, out);
}

State* stateAt(GLattice* graph, int frame) {
  State* state = getGLState(graph, frame);
  return state ? state : createGLState(graph, frame);
}

// Joins the units of the chain ending in R, from the last back, each from a state at its
// start to the state made before it (first `previous`); zero-length units are skipped when
// asked. False when a state or arc cannot be made.
bool joinUnits(GLattice* graph, const Align* R, int previous, bool skipEmpty, const AlignList* lp32Pool) {
  for (const Align* X = R; X; X = previousOf(lp32Pool, X)) {
    Unit u = unitOf(X, previousOf(lp32Pool, X));
    if (skipEmpty && u.end <= u.start) continue;
    if (!stateAt(graph, u.start) || !joinGLState(graph, u.start, previous, u.label, u.start, u.end, u.score))
      return false;
    previous = u.start;
  }
  return true;
}

// The graph when it was made whole, else null after freeing it.
GLattice* wholeOrNull(GLattice* graph, bool made) {
  if (made) return graph;
  freeGLattice(graph);
  return nullptr;
}

}  // namespace

namespace {


// The output word of a record's arc in the global symbol set, or null.
const Symbol* wordOf(const Lattice* net, const Align* R) {
  const Arc* arc = getLArc(net, R->label);
  const SymbolHashSet* global = getGlobalSymbolSet();
  if (!arc || !global || arc->outSym < 0) return nullptr;
  return (const Symbol*)getHashData(global, (uint32_t)arc->outSym);
}

struct Candidate {
  std::string word;
  float score;
};

}  // namespace

void makeConfusionResult(const TokenSearch* search, const char* start, const Align* R, char* out, int mode) {
  enum { CONFUSION_TEXTS = 6 };  // the word and up to five competitors
  std::string text = start ? start : "";
  bool trace = search->config->trace & 128;
  for (; R; R = R->prev.ref) {
    Unit u = unitOf(R, R->prev.ref);
    if (trace) printf("st, et, ac = %d %d %f\n", u.start, u.end, u.score);
    const Symbol* word = wordOf(search->net, R);
    const char* name = word && getSymbolName(word) ? getSymbolName(word) : "";
    std::vector<Candidate> set{{name, u.score}};
    forEachAlign(search->aligns, [&](const Align* Y) {
      Unit y = unitOf(Y, Y->prev.ref);
      const Symbol* other = wordOf(search->net, Y);
      if (y.end != u.end || y.start != u.start || y.score >= u.score || !other || !word || other->user != word->user)
        return;
      set.push_back({getSymbolName(other) ? getSymbolName(other) : "", y.score});
    });
    std::stable_sort(set.begin(), set.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::string line;
    int taken = 0;
    for (size_t i = 0; i < set.size() && taken < CONFUSION_TEXTS; i++) {
      bool repeated = false;
      for (size_t j = 0; j < i && !repeated; j++) repeated = set[j].word == set[i].word;
      if (repeated) continue;
      if (taken++ > 0) line += " | ";
      line += set[i].word;
    }
    text.insert(0, line + "\n");
    if (text.size() >= RESULT_TEXT_SIZE) text.resize(RESULT_TEXT_SIZE - 1);
  }
  if (mode == 0) text += "\n";
  copyText(text, out);
}

void makeAResult(const char* text, const Lattice* net, const Align* R, float* total, char* out, int mode) {
  resultText(text, net, R, total, out, mode, 0);
}

void makeAResultExt(const char* text, const Lattice* net, const Align* R, float* total, char* out, int mode,
                    int flags) {
  resultText(text, net, R, total, out, mode, flags);
}

namespace {

// The chain of one token's path as states keyed by frame; null when a state cannot be made.
GLattice* tokenChain(const Token* token, int T, const AlignList* lp32Pool) {
  GLattice* graph = createGLattice();
  if (!graph) return nullptr;
  const Align* R = lastOf(lp32Pool, token);
  bool made = createGLState(graph, T) != nullptr;
  if (made && !R) {
    made = createGLState(graph, 0) && joinGLState(graph, 0, T, token->id, 0, T, token->score);
  } else if (made) {
    int previous = T;
    if (R->frame + 1 < T) {
      made = createGLState(graph, R->frame + 1) &&
             joinGLState(graph, R->frame + 1, T, token->id, R->frame + 1, T, token->score - R->score);
      previous = R->frame + 1;
    }
    made = made && joinUnits(graph, R, previous, true, lp32Pool);
  }
  return wholeOrNull(graph, made);
}

}  // namespace

GLattice* getTokenResultGLattice(const Token* token, int T) { return tokenChain(token, T, nullptr); }

GLattice* getSTokenResultGLatticeLP32(const Token* token, int t, const AlignList* pool) {
  return tokenChain(token, t, pool);
}

namespace {

// A unit's score under the score mode: the main difference, alternative k's difference, or
// the main minus alternative k; divided by the length when asked (and the length is not 0).
float modeScore(const Align* P, float main, const float* partialEnd, int scoreMode, int normalise, int length) {
  int k = (scoreMode < 0 ? -scoreMode : scoreMode) - 1;
  if (k > 2) k = 2;
  float partial = scoreMode != 0 ? partialEnd[k] - (P ? P->partial[k] : 0.0f) : 0.0f;
  float score = scoreMode == 0 ? main : scoreMode > 0 ? partial : main - partial;
  return normalise && length > 0 ? score / (float)length : score;
}

}  // namespace

GLattice* getTokenResultGLatticeExt(const Token* token, int T, int scoreMode, int normalise) {
  GLattice* graph = createGLattice();
  if (!graph) return nullptr;
  const Align* R = token->align.ref;
  int last = T + 1;
  bool made = createGLState(graph, last) != nullptr;
  int start = R ? R->frame + 1 : 0;
  int previous = last;
  if (made && start < last) {
    float main = R ? token->score - R->score : token->score;
    int length = R ? T - R->frame : T + 1;
    float score = modeScore(R, main, token->partial, scoreMode, normalise, length);
    made = stateAt(graph, start) && joinGLState(graph, start, last, token->id, start, last, score);
    previous = start;
  }
  for (const Align* X = R; made && X; X = X->prev.ref) {
    const Align* P = X->prev.ref;
    Unit u = unitOf(X, P);
    float score = modeScore(P, u.score, X->partial, scoreMode, normalise, u.end - u.start);
    if (u.end <= u.start) {
      made = joinGLState(graph, previous, previous, u.label, u.start, u.end, score) != nullptr;
      continue;
    }
    made = stateAt(graph, u.start) && joinGLState(graph, u.start, previous, u.label, u.start, u.end, score);
    previous = u.start;
  }
  return wholeOrNull(graph, made);
}

namespace {

// The chain of a phone instance's exit token, whose last unit runs on the instance's arc.
GLattice* instanceChain(const Token* exit, int32_t arc, int T) {
  GLattice* graph = createGLattice();
  if (!graph) return nullptr;
  const Align* R = exit->align.ref;
  int start = R ? R->frame + 1 : 0;
  bool made = stateAt(graph, T) && stateAt(graph, start) &&
              joinGLState(graph, start, T, arc, start, T, R ? exit->score - R->score : exit->score);
  return wholeOrNull(graph, made && joinUnits(graph, R, start, false, nullptr));
}

}  // namespace

GLattice* getResultGLattice(const PInst* instance, int T) {
  return instanceChain(&instance->tokens[instance->hmm->S + 1], instance->arc, T);
}

GLattice* getSResultGLattice(const SPInst* instance, int t) {
  return instanceChain(&instance->token.exit, instance->arc, t);
}

GLattice* getSTokenResultGLattice(const Token* token, int t) { return getTokenResultGLattice(token, t); }

namespace {

// The network a path's labels index, classic or compiled, and how its units are named.
struct PathNames {
  const Lattice* net;
  const NLattice* compiled;
  const SymbolHashSet* symbols;
  int flags;
};

AlignData* unitRecord(const PathNames& p, int label, int start, int end, int n, const float* scores) {
  if (!p.compiled) return createAlignData(p.net->arcs, p.symbols, label, start, end, n, scores, p.flags);
  char name[OUTSYM_NAME_SIZE] = "";
  const NArc* arc = label >= 0 && label < getNArcNum(p.compiled) ? getNArc(p.compiled, label) : nullptr;
  if (arc) getSOutSymNameMT(arc, p.symbols, p.flags, name);
  return createSAlignData(name, start, end, n, scores);
}

// One record per unit of a token's path, in time order, with n scores; null when a record
// cannot be made.
AlignData* tokenAlignData(const PathNames& p, const AlignList* lp32Pool, const Token* token, int T, int n) {
  if (n < 1) n = 1;
  if (n > 4) n = 4;
  float scores[4];
  const Align* R = lastOf(lp32Pool, token);
  AlignData* list = nullptr;
  int start = R ? R->frame + 1 : 0;
  if (start <= T) {
    scores[0] = R ? token->score - R->score : token->score;
    for (int i = 1; i < n; i++) scores[i] = token->partial[i - 1] - (R ? R->partial[i - 1] : 0.0f);
    if (!(list = unitRecord(p, token->id, start, T, n, scores))) return nullptr;
  }
  for (const Align* X = R; X; X = previousOf(lp32Pool, X)) {
    const Align* P = previousOf(lp32Pool, X);
    Unit u = unitOf(X, P);
    scores[0] = u.score;
    for (int i = 1; i < n; i++) scores[i] = X->partial[i - 1] - (P ? P->partial[i - 1] : 0.0f);
    int end = X->frame < u.start ? u.start : X->frame;
    AlignData* record = unitRecord(p, u.label, u.start, end, n, scores);
    if (!record) {
      freeAlignData(list);
      return nullptr;
    }
    record->next = list;
    list = record;
  }
  return list;
}

}  // namespace

Lattice* getSTokenResultLatticeLP32(const NLattice* network, const Token* token, int t, const AlignList* pool) {
  (void)t;
  Lattice* lattice = createLattice();
  if (!lattice) return nullptr;
  // The path runs from the highest state down to state 0, one arc per record.
  int32_t previous = 0, state = 1;
  bool made = createLState(lattice, 0) != nullptr;
  int32_t label = token->id;
  for (const Align* X = lastOf(pool, token);; X = previousOf(pool, X)) {
    const NArc* arc = label >= 0 && label < getNArcNum(network) ? getNArc(network, label) : nullptr;
    made = made && arc && createLState(lattice, state) &&
           joinLState(lattice, state, previous, getNArcModel(arc), arc->out, 0.0f);
    if (!made || !X) break;
    previous = state++;
    label = X->label;
  }
  if (!made) {
    freeLattice(lattice);
    return nullptr;
  }
  checkEntryState(lattice);
  return lattice;
}

Lattice* getSTokenResultLattice(const NLattice* network, const Token* token) {
  return getSTokenResultLatticeLP32(network, token, 0, nullptr);
}

Lattice* adjustWordBoundary(Lattice* lattice, const SymbolHashSet* symbols) {
  auto named = [&](int32_t id, const char* name) {
    const Symbol* symbol = id > 0 ? (const Symbol*)getHashData(symbols, (uint32_t)id) : nullptr;
    const char* stored = symbol ? getSymbolName(symbol) : nullptr;
    return stored && strcmp(stored, name) == 0;
  };
  // A word moves along single-arc states onto the last arc of its stretch.
  for (int i = 0; i < getLArcN(lattice); i++) {
    for (Arc* a = getLArc(lattice, i); a->outSym > 0 && !named(a->outSym, "#");) {
      const State* to = a->toState >= 1 ? getLState(lattice, a->toState) : nullptr;
      Arc* b = to && to->count == 1 ? getLArc(lattice, to->arcP[0]) : nullptr;
      if (!b || b->outSym > 0) break;
      b->outSym = a->outSym;
      a->outSym = 0;
      a = b;
    }
  }
  for (int i = 0; i < getLArcN(lattice); i++) {
    Arc* a = getLArc(lattice, i);
    if (named(a->outSym, "#")) a->outSym = 0;
  }
  return lattice;
}

AlignData* getTokenResultAlignData(const Lattice* net, const SymbolHashSet* symbols, int flags, const Token* token,
                                   int T, int n) {
  return tokenAlignData(PathNames{net, nullptr, symbols, flags}, nullptr, token, T, n);
}

AlignData* getSTokenResultAlignData(const AlignList* pool, const NLattice* network, const SymbolHashSet* symbols,
                                    int flags, const Token* token, int t, int n) {
  return tokenAlignData(PathNames{nullptr, network, symbols, flags}, pool, token, t, n);
}

namespace {

bool nearBoundary(int end, int t, int delta) {
  if (delta == 0) return end == t;
  return t >= delta && end > t - delta && end < t + delta;
}

double endStatistics(const AlignList* pool, int t, int N, int delta, float refScore, float beam) {
  int count = 0;
  double largest = 0, smallest = 0;
  forEachAlign(pool, [&](const Align* Y) {
    double gap = (double)refScore - Y->score;
    if (!nearBoundary(Y->frame + 1, t, delta) || gap <= 0 || gap >= beam) return;
    if (count == 0 || gap > largest) largest = gap;
    if (count == 0 || gap < smallest) smallest = gap;
    count++;
  });
  if (count == 0 || N <= 0) return (double)beam + 1e10;
  double r = (double)count / N;
  if (r < 1) r = 1;
  if (r > N) r = N;
  double limit = largest - (largest - smallest) / N * (r - 1);
  return beam - limit;
}

// A branch for the competing end Y into the later node; false when a node cannot be made.
bool branch(const AlignList* lp32Pool, GLattice* graph, const Align* Y, GNode* later, GNode* entry) {
  GNode* current = createGLNode(graph, gl_nn++);
  if (!current) return false;
  if (!linkGLNode(graph, current->id, later->id, later->sym, Y->frame + 1, later->time, later->score)) return false;
  for (const Align* X = Y; X;) {
    const Align* P = previousOf(lp32Pool, X);
    current->sym = X->label;
    current->time = X->frame;
    current->score = P ? X->score - P->score : X->score;
    if (!P) return linkGLNode(graph, entry->id, current->id, X->label, 0, X->frame, X->score) != nullptr;
    if (P->frame + 1 >= X->frame) {
      X = P;
      continue;
    }
    GNode* node = createGLNode(graph, gl_nn++);
    if (!node || !linkGLNode(graph, node->id, current->id, X->label, P->frame + 1, X->frame, current->score))
      return false;
    X = P;
    current = node;
  }
  return true;
}

int alignList(const AlignList* pool, const AlignList* lp32Pool, GLattice* graph, GNode* later, GNode* entry, int t,
              int N, float refScore, float beam, int delta) {
  double limit = (double)beam - endStatistics(pool, t, N, delta, refScore, beam) + 1;
  bool made = true;
  forEachAlign(pool, [&](const Align* Y) {
    double gap = (double)refScore - Y->score;
    if (made && nearBoundary(Y->frame + 1, t, delta) && gap > 0 && gap < limit)
      made = branch(lp32Pool, graph, Y, later, entry);
  });
  return made ? 0 : -1;
}

}  // namespace

double latEndStatistics(int t, int N, int delta, float refScore, float beam) {
  return endStatistics(gl_memP, t, N, delta, refScore, beam);
}

int getAlignListGLattice(GLattice* graph, GNode*, GNode* later, GNode* entry, int t, int N, float refScore,
                         float beam, int delta) {
  return alignList(gl_memP, nullptr, graph, later, entry, t, N, refScore, beam, delta);
}

int getAlignListGLatticeLP32(AlignList* pool, GLattice* graph, GNode*, GNode* later, GNode* entry, int t,
                             float refScore, float beam, int N, int delta) {
  return alignList(pool, pool, graph, later, entry, t, N, refScore, beam, delta);
}

namespace {

// Adds one final token's path to the lattice, with competing word ends from gl_memP at its
// word boundaries; false when a node cannot be made.
// A boundary filter: with a network, alternatives are looked for only after arcs that output wbId.
struct BoundaryFilter {
  const NLattice* network;
  int wbId;
  bool admits(int label) const {
    if (!network) return true;
    return label >= 0 && label < getNArcNum(network) && getNArc(network, label)->out == wbId;
  }
};

bool addFinalPath(const AConfig* c, const AlignList* lp32Pool, GLattice* graph, GNode* entry, const Token* token,
                  int T, BoundaryFilter filter) {
  const Align* R = lastOf(lp32Pool, token);
  GNode* end = createGLNode(graph, gl_nn++);
  if (!end) return false;
  end->sym = token->id;
  end->time = T;
  end->score = R ? token->score - R->score : token->score;
  if (!R) return linkGLNode(graph, entry->id, end->id, token->id, 0, T, token->score) != nullptr;
  GNode* current = end;
  if (R->frame + 1 < T) {
    GNode* before = createGLNode(graph, gl_nn++);
    if (!before || !linkGLNode(graph, before->id, end->id, token->id, R->frame + 1, T, end->score)) return false;
    current = before;
  }
  for (const Align* X = R; X;) {
    const Align* P = previousOf(lp32Pool, X);
    Unit u = unitOf(X, P);
    current->sym = u.label;
    current->time = u.end;
    current->score = u.score;
    if (!P) return linkGLNode(graph, entry->id, current->id, u.label, 0, u.end, X->score) != nullptr;
    if (u.end <= u.start) {
      X = P;
      continue;
    }
    GNode* node = createGLNode(graph, gl_nn++);
    if (!node || !linkGLNode(graph, node->id, current->id, u.label, u.start, u.end, u.score)) return false;
    if (filter.admits(u.label) && alignList(gl_memP, lp32Pool, graph, current, entry, u.start, c->latEndHypoNum,
                                            P->score, c->latEndBeam, c->latTimeDelta) != 0)
      return false;
    current = node;
    X = P;
  }
  return true;
}

// The word graph of the final tokens' paths, over the align pool `pool`.
GLattice* finalPathsGraph(const std::vector<Token>& tokens, const AConfig* c, AlignList* pool,
                          const AlignList* lp32Pool, int T, BoundaryFilter filter) {
  gl_memP = pool;
  GLattice* graph = createGLattice();
  GNode* entry = graph ? createGLNode(graph, 0) : nullptr;
  if (!entry) {
    freeGLattice(graph);
    return nullptr;
  }
  entry->time = 0;
  gl_nn = 1;
  for (const Token& token : tokens) {
    if (!addFinalPath(c, lp32Pool, graph, entry, &token, T, filter)) {
      freeGLattice(graph);
      return nullptr;
    }
  }
  return graph;
}

// Copies of the tokens of a final set, which is freed.
std::vector<Token> takeTokens(TokenAutoSet* finals) {
  std::vector<Token> tokens;
  for (int i = 0; i < finals->count; i++) tokens.push_back(*(const Token*)finals->items[i]);
  freeTokenAutoSet(finals);
  return tokens;
}

}  // namespace

GLattice* makeGLattice(TokenSearch* search, int T) {
  TokenAutoSet* finals = getFinalTokenList(search, T);
  std::vector<Token> tokens;
  if (finals) {
    tokens = takeTokens(finals);
  } else {
    TheoryList* list = getFinalTheoryList(search);
    for (int32_t i = 0; i < list->count; i++) tokens.push_back(list->list[i]->tokens[list->list[i]->hmm->S + 1]);
  }
  return finalPathsGraph(tokens, search->config, search->aligns, nullptr, T, BoundaryFilter{nullptr, -1});
}

namespace {

GLattice* finalSPathsGraph(STokenSearch* search, int t, BoundaryFilter filter) {
  TokenAutoSet* finals = getFinalSTokenList(search, t);
  if (!finals) return nullptr;
  return finalPathsGraph(takeTokens(finals), search->config, search->aligns, search->aligns, t, filter);
}

}  // namespace

GLattice* makeSGLattice(STokenSearch* search, int t) { return finalSPathsGraph(search, t, BoundaryFilter{nullptr, -1}); }

GLattice* makeSGLatticeExtOrg(STokenSearch* search, int t, const SymbolHashSet* symbols) {
  if (!symbols) return makeSGLattice(search, t);
  return finalSPathsGraph(search, t, BoundaryFilter{search->lattice, getSymbolHashSetId(symbols, "#")});
}

void backtrackDecoratedAlign(const char* text, const Lattice* net, const Align* R, FILE* file) {
  float total = 0.0f;
  char out[RESULT_TEXT_SIZE];
  resultText(text, net, R, &total, out, 1, 0);
  ufprintf(file, "%s\n", out);
}

namespace {

// Prints the chain ending in R, records linked as previousOf links them, one line per unit
// earliest first, before `text`.
void backtrackChain(const char* text, const AlignList* lp32Pool, const Align* R, FILE* file) {
  std::string result = text ? text : "";
  char line[128];
  for (; R; R = previousOf(lp32Pool, R)) {
    Unit u = unitOf(R, previousOf(lp32Pool, R));
    snprintf(line, sizeof line, "%10d\t%10d\t%10d\t%10f\n", u.start, u.end, u.label, AL2F(u.score));
    result.insert(0, line);
  }
  ufprintf(file, "%s\n", result.c_str());
}

// Prints the chain of an instance's exit token, ended by the unit of the instance's own arc
// from the chain's last record to frame T.
void backtrackExit(const Token* exit, int arc, int T, const AlignList* lp32Pool, FILE* file) {
  const Align* R = lastOf(lp32Pool, exit);
  char line[128];
  snprintf(line, sizeof line, "%10d\t%10d\t%10d\t%10f\n", R ? R->frame + 1 : 0, T, arc,
           AL2F(R ? exit->score - R->score : exit->score));
  backtrackChain(line, lp32Pool, R, file);
}

}  // namespace

void backtrackAlign(const char* text, const Align* R, FILE* file) { backtrackChain(text, nullptr, R, file); }

void backtrackingPInst(const PInst* instance, int T, FILE* file) {
  backtrackExit(&instance->tokens[instance->hmm->S + 1], instance->arc, T, nullptr, file);
}

void backtrackingSPInst(const SPInst* instance, int t, const AlignList* pool, FILE* file) {
  backtrackExit(&instance->token.exit, instance->arc, t, pool, file);
}

void showTokenSearchAlignList(const TokenSearch* search, FILE* file) {
  forEachAlign(search->aligns, [&](const Align* R) { backtrackDecoratedAlign("", search->net, R, file); });
}

namespace {

// Whether a record ends the utterance after T frames in a word end: no output word, or "</s>"
// or "SENT_END".
bool endsUtterance(const TokenSearch* search, const Align* R, int T) {
  const Arc* arc = R->frame + 1 == T ? getLArc(search->net, R->label) : nullptr;
  if (!arc) return false;
  if (arc->outSym <= 0) return true;
  const Symbol* word = wordOf(search->net, R);
  const char* name = word ? getSymbolName(word) : nullptr;
  return name && (strcmp(name, "</s>") == 0 || strcmp(name, "SENT_END") == 0);
}

// Adds the texts of the chains that end the utterance, those scoring below `below` only;
// -1 when a result cannot be added.
int addWordEnds(TokenSearch* search, int T, int mode, int flags, float below, AResultSet* found) {
  char text[RESULT_TEXT_SIZE];
  int status = 0;
  forEachAlign(search->aligns, [&](const Align* R) {
    if (status < 0 || !endsUtterance(search, R, T)) return;
    float total = 0.0f;
    makeAResultExt("", search->net, R, &total, text, mode, flags);
    if (total < below) status = addAResultSet(found, text, total);
  });
  return status;
}

// Adds the texts of the final tokens' chains; *best receives the best final token's score,
// or 0 without one. -1 when a result cannot be added.
int addFinalTokens(TokenSearch* search, int T, int mode, int flags, AResultSet* found, float* best) {
  char text[RESULT_TEXT_SIZE];
  TokenAutoSet* finals = getFinalTokenList(search, T);
  int status = 0;
  *best = 0.0f;
  for (int i = 0; finals && i < finals->count && status == 0; i++) {
    const Token* token = (const Token*)finals->items[i];
    float total = 0.0f;
    makeAResultExt("", search->net, token->align.ref, &total, text, mode, flags);
    status = addAResultSet(found, text, total);
    if (i == 0 || token->score > *best) *best = token->score;
  }
  freeTokenAutoSet(finals);
  return status;
}

enum { NBEST_CAPACITY = 1024 };

// Sorts a complete set best first; frees it and gives null after a failed addition.
AResultSet* sortedOrNull(AResultSet* found, int status) {
  if (status < 0) {
    freeAResultSet(found);
    return nullptr;
  }
  sortAResultSet(found);
  return found;
}

}  // namespace

AResultSet* getTokenSearchNBest(TokenSearch* search, SymbolHashSet* symbols, int T, int mode) {
  setGlobalSymbolSet(symbols);
  AResultSet* found = createAResultSet(NBEST_CAPACITY);
  if (!found) return nullptr;
  int flags = search->config->alignMode;
  float best;
  int status = addWordEnds(search, T, mode, flags, 1e30f, found);
  if (status == 0 && found->count == 0) status = addFinalTokens(search, T, mode, flags, found, &best);
  return sortedOrNull(found, status);
}

AResultSet* getTokenSearchNBestExt(TokenSearch* search, SymbolHashSet* symbols, int T, int mode) {
  setGlobalSymbolSet(symbols);
  AResultSet* found = createAResultSet(NBEST_CAPACITY);
  if (!found) return nullptr;
  float best;
  int status = addFinalTokens(search, T, mode, 0, found, &best);
  if (status == 0) status = addWordEnds(search, T, mode, 0, best, found);
  return sortedOrNull(found, status);
}

AResultSet* getTokenSearchConfusionNBest(TokenSearch* search, SymbolHashSet* symbols, int T, int mode) {
  setGlobalSymbolSet(symbols);
  AResultSet* found = createAResultSet(NBEST_CAPACITY);
  if (!found) return nullptr;
  char text[RESULT_TEXT_SIZE];
  TokenAutoSet* finals = getFinalTokenList(search, T);
  int status = 0;
  for (int i = 0; finals && i < finals->count && status == 0; i++) {
    const Token* token = (const Token*)finals->items[i];
    makeConfusionResult(search, "", token->align.ref, text, mode);
    status = addAResultSet(found, text, token->score);
  }
  freeTokenAutoSet(finals);
  if (search->config->trace & 128) showAlignList(stdout, search->aligns);
  return sortedOrNull(found, status);
}

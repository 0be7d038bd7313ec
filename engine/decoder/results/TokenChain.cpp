#include "TokenChain.h"

#include <string>

#include "base/NumberSet.h"
#include "base/SysIo.h"

AlignList* gl_memP = nullptr;
int gl_nn = 0;
std::mutex wordGraphMutex;

const Align* previousOf(const AlignList* lp32Pool, const Align* record) {
  if (!lp32Pool) return record->prev.ref;
  return record->prev.handle ? (const Align*)LP32ToLP64(lp32Pool, (uint32_t)record->prev.handle) : nullptr;
}

const Align* lastOf(const AlignList* lp32Pool, const Token* token) {
  if (!lp32Pool) return token->align.ref;
  return token->align.handle ? (const Align*)LP32ToLP64(lp32Pool, (uint32_t)token->align.handle) : nullptr;
}

Unit unitOf(const Align* R, const Align* P) {
  return Unit{P ? P->frame + 1 : 0, R->frame + 1, P ? R->score - P->score : R->score, R->label};
}

State* stateAt(GLattice* graph, int frame) {
  State* state = getGLState(graph, frame);
  return state ? state : createGLState(graph, frame);
}

namespace {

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

}  // namespace

GLattice* wholeOrNull(GLattice* graph, bool made) {
  if (made) return graph;
  freeGLattice(graph);
  return nullptr;
}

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

GLattice* instanceChain(const Token* exit, int32_t arc, int T) {
  GLattice* graph = createGLattice();
  if (!graph) return nullptr;
  const Align* R = exit->align.ref;
  int start = R ? R->frame + 1 : 0;
  bool made = stateAt(graph, T) && stateAt(graph, start) &&
              joinGLState(graph, start, T, arc, start, T, R ? exit->score - R->score : exit->score);
  return wholeOrNull(graph, made && joinUnits(graph, R, start, false, nullptr));
}

namespace {

AlignData* unitRecord(const PathNames& p, int label, int start, int end, int n, const float* scores) {
  if (!p.compiled) return createAlignData(p.net->arcs, p.symbols, label, start, end, n, scores, p.flags);
  char name[OUTSYM_NAME_SIZE] = "";
  const NArc* arc = label >= 0 && label < getNArcNum(p.compiled) ? getNArc(p.compiled, label) : nullptr;
  if (arc) getSOutSymNameMT(arc, p.symbols, p.flags, name);
  return createSAlignData(name, start, end, n, scores);
}

}  // namespace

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

}  // namespace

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

double latEndStatistics(int t, int N, int delta, float refScore, float beam) {
  return endStatistics(gl_memP, t, N, delta, refScore, beam);
}

namespace {

// Adds one final token's path to the lattice, with competing word ends from gl_memP at its
// word boundaries; false when a node cannot be made.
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

}  // namespace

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

std::vector<Token> takeTokens(TokenAutoSet* finals) {
  std::vector<Token> tokens;
  for (int i = 0; i < finals->count; i++) tokens.push_back(*(const Token*)finals->items[i]);
  freeTokenAutoSet(finals);
  return tokens;
}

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

void backtrackExit(const Token* exit, int arc, int T, const AlignList* lp32Pool, FILE* file) {
  const Align* R = lastOf(lp32Pool, exit);
  char line[128];
  snprintf(line, sizeof line, "%10d\t%10d\t%10d\t%10f\n", R ? R->frame + 1 : 0, T, arc,
           AL2F(R ? exit->score - R->score : exit->score));
  backtrackChain(line, lp32Pool, R, file);
}

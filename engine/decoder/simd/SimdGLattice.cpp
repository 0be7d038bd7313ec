#include "SimdGLattice.h"

#include <cmath>

#include "SimdResult.h"
#include "SimdTokenResult.h"
#include "results/TokenChain.h"

namespace {

bool endsNear(int end, int f, int timeDelta) {
  return timeDelta == 0 ? end == f : std::abs(end - f) < timeDelta;
}

// Labels node p with a unit and joins the units before it back to the start node.
bool joinUnitsBack(GLattice* graph, GNode* p, GNode* start, const AData* last) {
  for (const AData* u = last;; u = u->prev) {
    p->sym = u->osym;
    p->time = u->et;
    p->score = u->score;
    if (!u->prev) return linkGLNode(graph, start->id, p->id, u->osym, u->st, u->et, u->score) != nullptr;
    GNode* n = createGLNode(graph, gl_nn++);
    if (!n || !linkGLNode(graph, n->id, p->id, u->osym, u->st, u->et, u->score)) return false;
    p = n;
  }
}

}  // namespace

int addADataToGLattice(GLattice* graph, GNode* later, GNode* start, const AData* units) {
  if (!units) return -1;
  const AData* last = getADataTail((AData*)units);
  GNode* p = createGLNode(graph, gl_nn++);
  if (!p || !linkGLNode(graph, p->id, later->id, later->sym, last->st, later->time, later->score)) return -1;
  return joinUnitsBack(graph, p, start, last) ? 0 : -1;
}

double getAlignListGLatticeLP32Ext(const AlignList* pool, GLattice* graph, GNode* node, GNode* later, GNode* start,
                                   int f, float m, float beam, int hypoNum, const NLattice* network, int phiId,
                                   int wbId, int timeDelta) {
  (void)node;
  double d = latEndStatistics(f, hypoNum, timeDelta, m, beam);
  bool made = true;
  forEachAlign(pool, [&](const Align* r) {
    double gap = (double)m - r->score;
    if (!made || !endsNear(r->frame + 1, f, timeDelta) || gap <= 0 || gap >= beam - d + 1) return;
    if (r->label < 0 || r->label >= getNArcNum(network) || getNArc(network, r->label)->out != wbId) return;
    AData* units = getADataFromAlignLP32(pool, r, network, phiId, wbId);
    if (!units) return;
    pushADataToWB(units, wbId);
    mergeADataEps(units);
    // A competing word end: its closing boundary took a word. The boundary units that
    // "#phi" places at word starts stay by design, so only the last unit is looked at.
    if (getADataTail(units)->osym != wbId) made = addADataToGLattice(graph, later, start, units) == 0;
    freeAData(units);
  });
  return made ? d : -1e30;
}

namespace {

// One final token's adjusted path with the alternatives at its word starts.
bool addAdjustedPath(STokenSearch* search, GLattice* graph, GNode* start, const Token* token, int t, int phiId,
                     int wbId) {
  const AConfig* c = search->config;
  AData* units = getADataOfTokenPathLP32(search->aligns, token, t, search->lattice, phiId, wbId);
  if (!units) return true;
  GNode* r = createGLNode(graph, gl_nn++);
  bool made = r != nullptr;
  const AData* last = getADataTail(units);
  for (const AData* u = last; made; u = u->prev) {
    r->sym = u->osym;
    r->time = u->et;
    r->score = u->score;
    if (!u->prev) {
      made = linkGLNode(graph, start->id, r->id, u->osym, u->st, u->et, u->score) != nullptr;
      break;
    }
    float before = 0.0f;
    for (const AData* b = u->prev; b; b = b->prev) before += b->score;
    GNode* n = createGLNode(graph, gl_nn++);
    made = n && linkGLNode(graph, n->id, r->id, u->osym, u->st, u->et, u->score) &&
           getAlignListGLatticeLP32Ext(search->aligns, graph, n, r, start, u->st, before, c->latEndBeam,
                                       c->latEndHypoNum, search->lattice, phiId, wbId, c->latTimeDelta) > -1e29;
    r = n;
  }
  freeAData(units);
  return made;
}

}  // namespace

GLattice* makeSGLatticeAdjustWB(STokenSearch* search, int t, int phiId, int wbId) {
  SResultScope scope(search);
  TokenAutoSet* finals = getFinalSTokenList(search, t);
  if (!finals) return nullptr;
  gl_memP = search->aligns;
  GLattice* graph = createGLattice();
  GNode* start = graph ? createGLNode(graph, 0) : nullptr;
  bool made = start != nullptr;
  if (made) start->time = 0;
  gl_nn = 1;
  for (int i = 0; made && i < finals->count; i++)
    made = addAdjustedPath(search, graph, start, (const Token*)finals->items[i], t, phiId, wbId);
  freeTokenAutoSet(finals);
  if (made) return graph;
  freeGLattice(graph);
  return nullptr;
}

GLattice* makeSGLatticeExt(STokenSearch* search, int t, int phiId, int wbId) {
  return wbId == -1 ? makeSGLattice(search, t) : makeSGLatticeAdjustWB(search, t, phiId, wbId);
}

GLattice* getSTokenResultGLatticeLP32AdjustWB(const NLattice* network, const Token* token, int t,
                                              const AlignList* pool, int phiId, int wbId) {
  const Align* last = token->align.handle ? (const Align*)LP32ToLP64(pool, (uint32_t)token->align.handle) : nullptr;
  AData* units = last ? getADataFromAlignLP32(pool, last, network, phiId, wbId) : nullptr;
  if (!units) return nullptr;
  pushADataToWB(units, wbId);
  mergeADataEps(units);
  GLattice* graph = createGLattice();
  bool made = graph && createGLState(graph, t);
  int reached = t;
  for (const AData* u = getADataTail(units); made && u; u = u->prev) {
    int from = u->prev ? u->st : 0;
    made = (getGLState(graph, from) || createGLState(graph, from)) &&
           joinGLState(graph, from, reached, u->osym, u->st, u->et, u->score);
    reached = from;
  }
  freeAData(units);
  if (made) return graph;
  freeGLattice(graph);
  return nullptr;
}

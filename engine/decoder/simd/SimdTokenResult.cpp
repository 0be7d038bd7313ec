#include "SimdTokenResult.h"

#include <cstring>

#include "results/TokenChain.h"

GLattice* getSTokenResultGLatticeLP32(const Token* token, int t, const AlignList* pool) {
  return tokenChain(token, t, pool);
}

GLattice* getSResultGLattice(const SPInst* instance, int t) {
  return instanceChain(&instance->token.exit, instance->arc, t);
}

GLattice* getSTokenResultGLattice(const Token* token, int t) { return tokenChain(token, t, nullptr); }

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

AlignData* getSTokenResultAlignData(const AlignList* pool, const NLattice* network, const SymbolHashSet* symbols,
                                    int flags, const Token* token, int t, int n) {
  return tokenAlignData(PathNames{nullptr, network, symbols, flags}, pool, token, t, n);
}

int getAlignListGLatticeLP32(AlignList* pool, GLattice* graph, GNode*, GNode* later, GNode* entry, int t,
                             float refScore, float beam, int N, int delta) {
  return alignList(pool, pool, graph, later, entry, t, N, refScore, beam, delta);
}

namespace {

GLattice* finalSPathsGraph(STokenSearch* search, int t, BoundaryFilter filter) {
  SResultScope scope(search);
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

void backtrackingSPInst(const SPInst* instance, int t, const AlignList* pool, FILE* file) {
  backtrackExit(&instance->token.exit, instance->arc, t, pool, file);
}

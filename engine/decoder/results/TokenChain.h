// Align chains as both searches leave them, linked by address (classic) or by LP32 handle in
// the search's align pool (SIMD): their word graphs, alignment data and printouts.
#pragma once

#include <cstdio>
#include <mutex>
#include <vector>

#include "AlignData.h"
#include "GLattice.h"
#include "network/Lattice.h"
#include "network/SimdLattice.h"
#include "search/AConfig.h"
#include "search/Align.h"
#include "search/Token.h"

// The pool searched for competing word ends and the next node id of the lattice builders;
// process-wide, so lattices are built by one thread at a time.
extern AlignList* gl_memP;
extern int gl_nn;
// Held by the recognisers' word-graph calls, which build over gl_memP and gl_nn.
extern std::mutex wordGraphMutex;

// Predecessor of a record: by address, or by LP32 handle in the given pool.
const Align* previousOf(const AlignList* lp32Pool, const Align* record);
// The last record of a token's path, linked as previousOf links records.
const Align* lastOf(const AlignList* lp32Pool, const Token* token);

// One unit of a path: the records R and its predecessor P.
struct Unit {
  int start, end;
  float score;
  int label;
};
Unit unitOf(const Align* R, const Align* P);

// The state of a frame, made when missing.
State* stateAt(GLattice* graph, int frame);
// The graph when it was made whole, else null after freeing it.
GLattice* wholeOrNull(GLattice* graph, bool made);

// The chain of one token's path as states keyed by frame; null when a state cannot be made.
GLattice* tokenChain(const Token* token, int T, const AlignList* lp32Pool);
// The chain of a phone instance's exit token, whose last unit runs on the instance's arc.
GLattice* instanceChain(const Token* exit, int32_t arc, int T);

// The network a path's labels index, classic or compiled, and how its units are named.
struct PathNames {
  const Lattice* net;
  const NLattice* compiled;
  const SymbolHashSet* symbols;
  int flags;
};
// One record per unit of a token's path, in time order, with n scores; null when a record
// cannot be made.
AlignData* tokenAlignData(const PathNames& p, const AlignList* lp32Pool, const Token* token, int T, int n);

// Competing word ends of a pool near frame t: latEndStatistics (over gl_memP) is the part of
// the beam alignList leaves out; alignList branches the ends within the rest into the graph
// before `later` (0, or -1 when a node cannot be made).
double latEndStatistics(int t, int N, int delta, float refScore, float beam);
int alignList(const AlignList* pool, const AlignList* lp32Pool, GLattice* graph, GNode* later, GNode* entry, int t,
              int N, float refScore, float beam, int delta);

// A boundary filter: with a network, alternatives are looked for only after arcs that output wbId.
struct BoundaryFilter {
  const NLattice* network;
  int wbId;
  bool admits(int label) const {
    if (!network) return true;
    return label >= 0 && label < getNArcNum(network) && getNArc(network, label)->out == wbId;
  }
};
// The word graph of the final tokens' paths, over the align pool `pool`.
GLattice* finalPathsGraph(const std::vector<Token>& tokens, const AConfig* c, AlignList* pool,
                          const AlignList* lp32Pool, int T, BoundaryFilter filter);
// Copies of the tokens of a final set, which is freed.
std::vector<Token> takeTokens(TokenAutoSet* finals);

// Prints the chain ending in R, records linked as previousOf links them, one line per unit
// earliest first, before `text`.
void backtrackChain(const char* text, const AlignList* lp32Pool, const Align* R, FILE* file);
// Prints the chain of an instance's exit token, ended by the unit of the instance's own arc
// from the chain's last record to frame T.
void backtrackExit(const Token* exit, int arc, int T, const AlignList* lp32Pool, FILE* file);

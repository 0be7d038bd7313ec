// Results of the SIMD search from its align chains: word graphs, best paths as classic
// networks, alignment data and printouts.
#pragma once

#include <cstdio>

#include "SimdPInst.h"
#include "SimdTokenSearch.h"
#include "results/AlignData.h"
#include "results/GLattice.h"
#include "network/Lattice.h"
#include "network/SimdLattice.h"

// Records link by LP32 handle in the search's align pool: the
// chain of one final token, and the word graph of all final tokens with competing word ends
// (labels are arcs of the compiled network). Null when the graph cannot be made.
GLattice* getSTokenResultGLatticeLP32(const Token* token, int t, const AlignList* pool);
GLattice* makeSGLattice(STokenSearch* search, int t);
// makeSGLattice with competing word ends looked for only after arcs that output "#" (at
// every boundary without symbols).
GLattice* makeSGLatticeExtOrg(STokenSearch* search, int t, const SymbolHashSet* symbols);
// The best path of a token as a classic network from its highest state down to state 0, arcs
// labelled with the compiled network's symbols; null when it cannot be made.
Lattice* getSTokenResultLatticeLP32(const NLattice* network, const Token* token, int t, const AlignList* pool);
// The forms over records linked by address: the chain of a token, the chain of a phone
// instance's exit token, and the best path as a classic network.
GLattice* getSTokenResultGLattice(const Token* token, int t);
GLattice* getSResultGLattice(const SPInst* instance, int t);
Lattice* getSTokenResultLattice(const NLattice* network, const Token* token);
// Moves each word label along single-arc states onto the end of its word and drops "#" labels.
Lattice* adjustWordBoundary(Lattice* lattice, const SymbolHashSet* symbols);
AlignData* getSTokenResultAlignData(const AlignList* pool, const NLattice* network, const SymbolHashSet* symbols,
                                    int flags, const Token* token, int t, int n);
int getAlignListGLatticeLP32(AlignList* pool, GLattice* graph, GNode* boundary, GNode* later, GNode* entry, int t,
                             float refScore, float beam, int N, int delta);
// The same for a SIMD phone instance, whose records link by LP32 handle in the search's align
// pool.
void backtrackingSPInst(const SPInst* instance, int t, const AlignList* pool, FILE* file);

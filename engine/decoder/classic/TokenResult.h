// Results of the classic search: result texts of align chains, per-token word graphs and
// alignment data, and the word lattice with competing word ends at each boundary.
#pragma once

#include <cstdio>
#include <mutex>

#include "results/AResult.h"
#include "results/AlignData.h"
#include "results/GLattice.h"
#include "simd/SimdTokenSearch.h"
#include "TokenSearch.h"

enum { RESULT_TEXT_SIZE = 4096 };

// The pool searched for competing word ends and the next node id of the lattice builders;
// process-wide, so lattices are built by one thread at a time.
extern AlignList* gl_memP;
extern int gl_nn;
// Held by the recognisers' word-graph calls, which build over gl_memP and gl_nn.
extern std::mutex wordGraphMutex;

// The text of the chain ending in R after `text`, into out (RESULT_TEXT_SIZE bytes); *total
// receives the chain's score. Mode 0: words and blanks, 1: timed lines, other: word lines.
void makeAResult(const char* text, const Lattice* net, const Align* R, float* total, char* out, int mode);
void makeAResultExt(const char* text, const Lattice* net, const Align* R, float* total, char* out, int mode,
                    int flags);

// The confusion text of the chain ending in R: per unit from the first, the word and its
// competitors with the same frames and a lower score, best first, joined by " | ".
void makeConfusionResult(const TokenSearch* search, const char* text, const Align* R, char* out, int mode);

// N-best lists are result sets sorted best first; null when the set cannot be made. The
// caller frees them (freeAResultSet).
// The chains of the align records that end the utterance in a word end (no output word,
// "</s>" or "SENT_END"), or the final tokens' chains when none does. Makes the symbols the
// global symbol set.
AResultSet* getTokenSearchNBest(TokenSearch* search, SymbolHashSet* symbols, int T, int mode);
// The final tokens' chains first, then those record chains that score below the best final
// token (0 without one).
AResultSet* getTokenSearchNBestExt(TokenSearch* search, SymbolHashSet* symbols, int T, int mode);
// One confusion text per final token.
AResultSet* getTokenSearchConfusionNBest(TokenSearch* search, SymbolHashSet* symbols, int T, int mode);

GLattice* getTokenResultGLattice(const Token* token, int T);
GLattice* getTokenResultGLatticeExt(const Token* token, int T, int scoreMode, int normalise);
GLattice* getResultGLattice(const PInst* instance, int T);
AlignData* getTokenResultAlignData(const Lattice* net, const SymbolHashSet* symbols, int flags, const Token* token,
                                   int T, int n);

GLattice* makeGLattice(TokenSearch* search, int T);
// The same over the SIMD search, whose records link by LP32 handle in its align pool: the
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
double latEndStatistics(int t, int N, int delta, float refScore, float beam);
int getAlignListGLattice(GLattice* graph, GNode* boundary, GNode* later, GNode* entry, int t, int N, float refScore,
                         float beam, int delta);
int getAlignListGLatticeLP32(AlignList* pool, GLattice* graph, GNode* boundary, GNode* later, GNode* entry, int t,
                             float refScore, float beam, int N, int delta);

void backtrackAlign(const char* text, const Align* R, FILE* file);
void backtrackDecoratedAlign(const char* text, const Lattice* net, const Align* R, FILE* file);
void backtrackingPInst(const PInst* instance, int T, FILE* file);
// The same for a SIMD phone instance, whose records link by LP32 handle in the search's align
// pool.
void backtrackingSPInst(const SPInst* instance, int t, const AlignList* pool, FILE* file);
void showTokenSearchAlignList(const TokenSearch* search, FILE* file);

// Results of the classic search: result texts of align chains, per-token word graphs and
// alignment data, and the word lattice with competing word ends at each boundary.
#pragma once

#include <cstdio>
#include <mutex>

#include "results/AResult.h"
#include "results/AlignData.h"
#include "results/GLattice.h"
#include "results/TokenChain.h"
#include "TokenSearch.h"

enum { RESULT_TEXT_SIZE = 4096 };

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
int getAlignListGLattice(GLattice* graph, GNode* boundary, GNode* later, GNode* entry, int t, int N, float refScore,
                         float beam, int delta);

void backtrackAlign(const char* text, const Align* R, FILE* file);
void backtrackDecoratedAlign(const char* text, const Lattice* net, const Align* R, FILE* file);
void backtrackingPInst(const PInst* instance, int T, FILE* file);
void showTokenSearchAlignList(const TokenSearch* search, FILE* file);

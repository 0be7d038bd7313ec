// Texts of the SIMD search's hypotheses: the word-boundary-adjusted text of a final token and
// the forced output built from the align records when no token reached the end.
#pragma once

#include "results/AData.h"
#include "results/AResult.h"
#include "search/Align.h"
#include "network/SimdLattice.h"
#include "SimdTokenSearch.h"
#include "base/Symbol.h"
#include "search/Token.h"

enum { SRESULT_TEXT_SIZE = 819200 };

// Appends the text of one final token after t frames to dst (size bytes); null when the
// hypothesis has no unit or a unit cannot be made.
char* getSTokenResultGLatticeLP32AdjustWBStringMT(const NLattice* lattice, const Token* token, int t,
                                                 const AlignList* pool, int phiId, int wbId,
                                                 const SymbolHashSet* symbols, char* dst, int size, int mode);
// The same text in the timed form, in a buffer of its own that the next call overwrites.
char* getSTokenResultGLatticeLP32AdjustWBString(const NLattice* lattice, const Token* token, int t,
                                               const AlignList* pool, int phiId, int wbId,
                                               const SymbolHashSet* symbols);
AData* getADataFromAlignLP32(const AlignList* pool, const Align* record, const NLattice* lattice, int phiId,
                             int wbId);
AData* getADataFromTokenLP32(const AlignList* pool, const Token* token, int t, const NLattice* lattice, int phiId,
                             int wbId);
// The units of a token's path as the server's text takes them (a tail unit only when the
// token's arc covers frames), with each word's boundary unit over the word's span and the
// word shrunk to its end, pushed to the word boundaries and merged; null when there is none.
AData* getADataOfTokenPathLP32(const AlignList* pool, const Token* token, int t, const NLattice* lattice, int phiId,
                               int wbId);
// N-best results from the align records that end at the last frame (or from the final
// tokens when none does), best first; null when the set cannot be made.
AResultSet* getSTokenSearchNBest(STokenSearch* search, const SymbolHashSet* symbols, int t, int mode);
// The same set under the name of the recogniser's backtracking N-best.
AResultSet* getSTokenSearchNBest2(STokenSearch* search, const SymbolHashSet* symbols, int t, int mode);
// The final tokens' chains first, then those chains ending the utterance that score below the
// best of them (0 without a final token); best first.
AResultSet* getSTokenSearchNBestExt(STokenSearch* search, const SymbolHashSet* symbols, int t, int mode);
// The chain of the best instance that can end the network now, earliest word first, followed
// by the instance's own output, in dst; null when no listed instance can end it.
char* getSTokenSearchPartialResultMT(STokenSearch* search, const SymbolHashSet* symbols, float* score, int* count,
                                     char* dst, int size);
// The same in a buffer of its own that the next call overwrites (a and b are not read).
char* getSTokenSearchPartialResult(STokenSearch* search, const SymbolHashSet* symbols, int a, int b, float* score,
                                   int* count);
// For debugging: the timed chain of every align record of the pool, names from the global
// symbol set, each chain followed by an empty line.
void showSTokenSearchAlignList(const STokenSearch* search, FILE* file);
AResultSet* getSTokenSearch1BestAdjustWB(STokenSearch* search, const SymbolHashSet* symbols, int t, int mode,
                                         int phiId, int wbId);
AResultSet* getSTokenSearchNBestAdjustWB(STokenSearch* search, const SymbolHashSet* symbols, int t, int mode,
                                         int phiId, int wbId);

// Word graphs as text, over the classic network or the compiled one: result strings of six
// kinds from the state graph, listings written to a file, and the word lattice in HTK SLF.
#pragma once

#include <cstddef>
#include <cstdio>

#include "GLattice.h"

enum { GLATTICE_TEXT_SIZE = 819200 };

// Kinds: 0 timed ids, 1 timed names, 2 names run together, 3 one name per line, 4 ids with
// scores, 5 names run together and the total score. Null words are left out of kinds 2, 3, 5.
char* getGLatticeString(const GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols, int kind);
char* getGLatticeStringExt(const GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols, int flags,
                           int kind);
// Into the caller's buffer of `capacity` bytes; the text is cut where it would not fit.
char* getGLatticeStringExtMT(const GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols, int flags,
                             int kind, char* buffer, size_t capacity);
// A string allocated for the caller (kind 1 when named, else kind 0); null when memory runs out.
char* getGLatticeLongString(const GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols, int named);
char* getGLatticeLongStringExt(const GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols, int flags,
                               int named);
void decorateGLattice(FILE* file, const GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols);
void decorateGLatticeFP(FILE* file, const GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols,
                        int flags);
// 0, or -1 when the file cannot be written.
int writeGLatticeSLF(FILE* file, GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols);

// The compiled network's forms: word-graph labels are indices of its arcs.
char* getSGLatticeString(const GLattice* graph, const NLattice* net, const SymbolHashSet* symbols, int kind);
char* getSGLatticeStringExt(const GLattice* graph, const NLattice* net, const SymbolHashSet* symbols, int flags,
                            int kind);
char* getSGLatticeStringExtMT(const GLattice* graph, const NLattice* net, const SymbolHashSet* symbols, int flags,
                              int kind, char* buffer, size_t capacity);
char* getSGLatticeLongString(const GLattice* graph, const NLattice* net, const SymbolHashSet* symbols, int named);
void decorateSGLattice(FILE* file, const GLattice* graph, const NLattice* net, const SymbolHashSet* symbols);
// Node words named by flags; the word-boundary-adjusted form names node labels as symbol ids.
// Mode 0 writes the first, mode 1 the second, other modes nothing. 0, or -1 when the file
// cannot be written.
int writeSGLatticeSLF(FILE* file, GLattice* graph, const NLattice* net, const SymbolHashSet* symbols, int flags);
int writeSGLatticeSLFAdjustWB(FILE* file, GLattice* graph, const NLattice* ignored, const SymbolHashSet* symbols);
int writeSGLatticeSLFExt(FILE* file, GLattice* graph, const NLattice* net, const SymbolHashSet* symbols, int flags,
                         int mode);

// Word graphs of the SIMD search over word-boundary-adjusted units: node labels are output
// symbol ids, with the competing word ends that close at each boundary.
#pragma once

#include "results/AData.h"
#include "results/GLattice.h"
#include "SimdTokenSearch.h"

// Null when the graph cannot be made. Builds over the process-wide gl_memP and gl_nn.
GLattice* makeSGLatticeAdjustWB(STokenSearch* search, int t, int phiId, int wbId);
// makeSGLattice when wbId is -1, else makeSGLatticeAdjustWB.
GLattice* makeSGLatticeExt(STokenSearch* search, int t, int phiId, int wbId);
// Adds the adjusted paths of the records that end near frame f in a boundary within the beam
// of score m into `later`; the lattice-end statistic, or -1e30 when a node cannot be made.
double getAlignListGLatticeLP32Ext(const AlignList* pool, GLattice* graph, GNode* node, GNode* later, GNode* start,
                                   int f, float m, float beam, int hypoNum, const NLattice* network, int phiId,
                                   int wbId, int timeDelta);
// One alternative path of units from the start node into `later`; 0, or -1 when the list is
// empty or a node cannot be made (the caller frees the graph).
int addADataToGLattice(GLattice* graph, GNode* later, GNode* start, const AData* units);
// The adjusted path of one token as a chain of states keyed by frame, labels output symbol ids;
// null when the token has no align record or the graph cannot be made.
GLattice* getSTokenResultGLatticeLP32AdjustWB(const NLattice* network, const Token* token, int t,
                                              const AlignList* pool, int phiId, int wbId);

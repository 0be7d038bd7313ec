// The compiled search network image ".sfsm.bin": 16-byte arcs in one flat array, states that
// list their outgoing arcs with an exit weight, and the entry state.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/MemImage.h"

typedef struct NArc {
  float weight;
  int32_t in;   // phone model id in the low 16 bits; 0 there = epsilon arc
  int32_t out;  // output symbol id, 0 for none
  int32_t to;   // destination state, or minus the only arc leaving it (direct form)
} NArc;
static_assert(sizeof(NArc) == 16, "arcs are 16 bytes");

typedef struct MEState {
  float exitWeight;  // log zero for a state that is not final
  int32_t n;
  int32_t arcs[1];   // n arc indices
} MEState;
typedef MEState NState;

// The state form without an exit weight, which the writers can still produce.
typedef struct MState {
  int32_t n;
  int32_t arcs[1];  // n arc indices
} MState;

// Flags of a classic state while it is written as an image: final, or folded into the only
// arc that leaves it (then written as nothing in the used-states form).
enum { STATE_FINAL = 1, STATE_FOLDED = 2 };

typedef struct NLattice {
  MemImage* arcs;    // NArc records, not indexed
  MemImage* states;  // state records, indexed
  int32_t entry;
  int64_t stateBytes;  // record bytes of the state image
} NLattice;

static inline int getNArcModel(const NArc* arc) { return arc->in & 0xffff; }

NLattice* createNLattice();
// Reads and checks the image: every arc and state reference in range, the entry state a whole
// state, no cycle of epsilon arcs and no arc starting a million epsilon paths. 0, or -1 after
// a report.
int readNLattice(FILE* file, NLattice* lattice, int flag);
int saveNLattice(FILE* file, const NLattice* lattice);
void freeNLattice(NLattice* lattice);

int getNArcNum(const NLattice* lattice);
int getNStateNum(const NLattice* lattice);
// Inline: the search follows arcs and states for every token of every frame.
inline NArc* getNArc(const NLattice* lattice, int index) { return (NArc*)lattice->arcs->data + index; }
inline const NState* getNState(const NLattice* lattice, int index) {
  return (const NState*)lattice->states->index[index];
}

// The arcs a token may take after arc a: the list of its destination state, or the one arc of
// the direct form (then held in *single).
inline int getNArcSuccessors(const NLattice* lattice, int a, const int32_t** list, int32_t* single) {
  const NArc* arc = getNArc(lattice, a);
  if (arc->to < 0) {
    *single = -arc->to;
    *list = single;
    return 1;
  }
  const NState* state = getNState(lattice, arc->to);
  *list = state->arcs;
  return state->n;
}

int applyNLMWeight(NLattice* lattice, float w);
int applyNInsPenalty(NLattice* lattice, int symbol, float p);

// The older arc-centric network: each arc lists the arcs that may follow it, and one entry
// record lists the arcs leaving the entry state.
typedef struct MArc {
  float weight;
  int32_t in, out, n;
  int32_t arcs[1];  // n arc indices
} MArc;
typedef struct SLattice {
  MemImage* entry;  // one MArc
  MemImage* arcs;   // MArc records, indexed
} SLattice;
SLattice* createSLattice();
void freeSLattice(SLattice* lattice);
// 0, or -1 after a report; records that announce more arcs than they hold or name arcs out of
// range are refused.
int readSLattice(FILE* file, SLattice* lattice, int flag);
void showSLattice(FILE* file, const SLattice* lattice);
void showSArc(FILE* file, const MArc* arc);

// Bytes of each record form in an image, from the arc count the record announces.
int64_t sizeNArc(const NArc* arc);
int64_t sizeMArc(const MArc* arc);
int64_t sizeMState(const MState* state);
int64_t sizeMEState(const MEState* state);
// 0 for a state folded into its only arc, else its MEState size.
int64_t sizeMEXState(const MEState* state, int stateFlags);

// Points every arc into a state with exactly one arc at that arc instead (final states too).
int enableNextArcDirectAccess(NLattice* lattice);

// The name of an id in the global symbol set (which must be set), "NULL" for none.
const char* getGlobalSymbolNameOrNULL(int32_t id);
// The name of a phone-model id in the input set chained behind the global symbol set (which
// must be set), "NULL" for none; the id as a number, written into buffer, without that set.
const char* getGlobalInputNameOrId(int32_t in, char* buffer, size_t size);
void showNLattice(FILE* file, const NLattice* lattice);
void showNLatticeInfo(FILE* file, const NLattice* lattice);
void showNArc(FILE* file, const NArc* arc);
void showNState(FILE* file, const NState* state);

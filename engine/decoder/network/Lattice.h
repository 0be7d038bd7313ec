// The classic recognition network: states joined by weighted arcs with input (HMM) and
// output (word) symbols, its construction and editing, active sub-networks and FSM files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Arc.h"
#include "base/BasicAutoSet.h"
#include "State.h"
#include "base/Symbol.h"

typedef struct Lattice {
  ArcSet* arcs;
  StateHashSet* states;
  SymbolHashSet* symbols;  // output symbols for merging; owned by whoever set it
  ExitStateHashSet* exits;
  int32_t entryState;      // -1: state 0 serves as entry
  IntSet* activeSubNets;   // null: every sub-network is active
} Lattice;

Lattice* createLattice();
void freeLattice(Lattice* net);
State* createLState(Lattice* net, int32_t id);
Arc* joinLState(Lattice* net, int32_t from, int32_t to, int32_t inSym, int32_t outSym, float weight);
State* getLState(const Lattice* net, int32_t id);
State* getLEntryState(const Lattice* net);
Arc* getLArc(const Lattice* net, int32_t index);
int getLArcN(const Lattice* net);
State* isLArcConnected(const Lattice* net, const State* state, int32_t inSym, int32_t outSym);
Arc* findLArc(const Lattice* net, int byOut, int32_t key);
Arc* findLArcExt(const Lattice* net, int byOut, int32_t key, int offset);
int findArcFromState(const Lattice* net, const State* state, int byOut, int32_t key);
int checkEntryState(Lattice* net);

int readFSMLattice(FILE* file, Lattice* net, int flag);
int readFSMLatticeV20(FILE* file, Lattice* net, int flag);
int saveFSMLattice(FILE* file, const Lattice* net, int binary);
int saveLattice(FILE* file, const Lattice* net, int flag);
int readLattice(FILE* file, Lattice* net, int flag);

void applyLMWeight(Lattice* net, float w);
void applyInsPenalty(Lattice* net, int32_t outSym, float p);
void pushLabel(Lattice* net);
Lattice* mergeLattice(Lattice* net, const Lattice* other, int32_t* offset);
Lattice* concatLattice(Lattice* net, const Lattice* other);
Lattice* unionLattice(Lattice* net, const Lattice* other);
Lattice* cloneLattice(const Lattice* net);
int getLatticeDepth(const Lattice* net);

int setActiveSubNets(Lattice* net, int all);
int activateSubNets(Lattice* net, int n, const int* ids);
int deactivateSubNets(Lattice* net, int n, const int* ids);
int getActiveSubNets(const Lattice* net, int capacity, int* out);

void showLattice(FILE* file, const Lattice* net);

// Arcs of the classic recognition network: weighted transitions with an input (HMM) and an
// output (word) symbol, kept in an auto set in which an arc's index is its position.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/AutoSet.h"

#pragma pack(push, 4)
typedef struct Arc {
  int32_t fromState;
  int32_t toState;  // -1 for the exit record of a final state
  float weight;
  int32_t inSym;   // HMM id; 0 for epsilon
  int32_t outSym;  // word id; 0 (or less) for none
  union {
    void* p;  // the search's phone instance on this arc
    uint64_t value;
  } tag;
} Arc;
#pragma pack(pop)
static_assert(sizeof(Arc) == 28, "arcs are 28 bytes");

typedef AutoSet ArcSet;

// Whether the arc runs an HMM; the others (input 0, or -1 as exit records hold) are epsilon.
static inline bool hasHMM(const Arc* arc) { return arc->inSym != 0 && arc->inSym != -1; }

Arc* createArc();
void freeArc(void* arc);
int sizeArc(const void* arc);
int saveArc(FILE* file, const void* arc, int flag);
int readArc(FILE* file, void* arc, int flag);
void showArc(FILE* file, const Arc* arc);

ArcSet* createArcSet(int capacity);
void freeArcSet(ArcSet* set);
int saveArcSet(FILE* file, const ArcSet* set, int flag);
int readArcSet(FILE* file, ArcSet* set, int flag);
ArcSet* cloneArcSet(const ArcSet* set);
void resetArcSet(ArcSet* set);

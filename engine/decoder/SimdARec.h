// The SIMD recogniser record behind a Vorel handle: the acoustic model, network, search,
// symbols, configuration, result buffer and DNN scorer, owned or taken from a master.
#pragma once

#include <atomic>
#include <cstdint>

#include "AConfig.h"
#include "SimdAModel.h"
#include "SimdLattice.h"
#include "SimdTokenSearch.h"
#include "Symbol.h"
#include "Vorel.h"

typedef struct Vorel {
  SAModel* model;
  NLattice* lattice;
  STokenSearch* search;
  SymbolHashSet* symbols;
  AConfig* config;
  char* buffer;
  struct DNN2* scorer;
  int32_t bufferSize;
  int32_t child;  // shares its master's parts, which it never writes
  struct Vorel* master;            // of a child
  std::atomic<int32_t> children;  // live children of a master, released on their own threads
} SARec;

// Whether a path names a file ("NULL" names none).
bool namesFile(const char* path);
// True, after a report under `name`, while children of the master are alive.
bool refusedWhileChildren(const SARec* rec, const char* name);
// Readers of the images that report failures under `name`; null after the report.
SAModel* loadSAModel(const char* sam, const char* name);
NLattice* readSARecNetwork(const char* sfsm, const char* name, const char* createText);
SymbolHashSet* readSARecSymbols(const char* sym, const char* name, const char* failText);

// A DNN recogniser whose scorer takes one frame at a time (a mini-batch of 1); freed with
// freeMasterVorelDNN. Null after freeing what was made.
SARec* createSARecDNN2(const char* sam, const char* adapt, const char* prior, const char* lda, int useGPU, int idGPU,
                       float priorWeight, const char* sfsm, const char* sym);

char* getSARecWBAdjustedResultString(SARec* rec, int nFrames, int count, int printMode);
// The texts of the first `count` final tokens' chains (kind printMode), joined by "///" when
// more than one; null without a final token.
char* getSARecResultString1(SARec* rec, int nFrames, int count, int printMode);

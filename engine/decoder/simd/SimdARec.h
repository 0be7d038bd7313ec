// The SIMD recogniser record behind a Vorel handle: the acoustic model, network, search,
// symbols, configuration, result buffer and DNN scorer, owned or taken from a master.
#pragma once

#include <atomic>
#include <cstdint>

#include "search/AConfig.h"
#include "SimdAModel.h"
#include "network/SimdLattice.h"
#include "SimdTokenSearch.h"
#include "base/Symbol.h"
#include "Vorel.h"

typedef struct Vorel {
  SAModel* model;
  NLattice* lattice;
  STokenSearch* search;
  SymbolHashSet* symbols;
  AConfig* config;
  char* buffer;
  char* work;  // one result's text while the buffer gathers them, as large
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

// The recogniser-level names of the interface functions (Vorel.h), each the same function.
SARec* createSARec(const char* sam, const char* sfsm, const char* sym);
SARec* createSARecExt(const char* sam, const char* sfsm, const char* sym, const char* extraSym);
SARec* createSARecDNN2Ext(const char* sam, const char* adapt, const char* prior, const char* lda, int miniBatch,
                          int useGPU, float priorWeight, int idGPU, const char* sfsm, const char* sym);
SARec* createMasterSARecDNN(const char* sam, const char* adapt, const char* prior, const char* lda, int miniBatch,
                            int useGPU, float priorWeight, int idGPU, const char* sfsm, const char* sym);
SARec* createMasterSARec(const char* sam, const char* sfsm, const char* sym);
SARec* createChildSARec(SARec* master);
SARec* createChildSARecDNN(SARec* master, const char* sam, const char* adapt, const char* prior, const char* lda,
                           int miniBatch, float priorWeight, int useGPU, int idGPU);
SARec* createChildSARecExt(SARec* master, const char* sam);
void freeSARec(SARec* rec);
void freeMasterSARec(SARec* rec);
void freeMasterSARecDNN(SARec* rec);
void freeChildSARec(SARec* rec);
void freeChildSARecDNN(SARec* rec);
void freeChildSARecExt(SARec* rec);
int resetSARec(SARec* rec);
void* stepSARecFrame(SARec* rec, int frameIndex, float* frame);
int reallocSARecMemory(SARec* rec);
int readSARecConfig(SARec* rec, const char* path);
int setSARecConfigString(SARec* rec, const char* key, const char* value);
int getSARecConfigString(SARec* rec, const char* key, char* out);
char* getSARecWBAdjustedResult(SARec* rec, int nFrames, int nBest, int printMode);
char* getSARecResultString(SARec* rec, int nFrames, int nBest, int printMode);
char* getSARecResultStringN(SARec* rec, int nFrames, int nBest, int printMode);
char* getSARecResultStringBT(SARec* rec, int nFrames, int nBest, int printMode);
char* getSARecPartialResultString(SARec* rec, int frameIndex);
int getSARecResultSLF(SARec* rec, int nFrames, const char* path);
int getSARecResultSLFExt(SARec* rec, int nFrames, const char* path, const char* word);
Lattice* getSARecResultLattice(SARec* rec, int nFrames, int adjust);
AlignData* getSARecResultAlignData(SARec* rec, int nFrames);
AlignData* convertStateAlign2ModelAlignData(const SAlign* list);
int loadSARecFsm(SARec* rec, const char* sfsm, const char* sym);
int unloadSARecFsm(SARec* rec);

// One value by its code, the text parsed as the key of that code is: the codes of the keys
// that setSVorelConfig handles itself, EXPAND_MODE and FORCED_OUTPUT. 0, or -1 after a report
// for any other code.
int setSARecConfig(SARec* rec, long code, const char* value);

// The classic recogniser record behind the AVorel interface and its direct operations.
#pragma once

#include <cstdio>

#include "search/AConfig.h"
#include "model/AModel.h"
#include "AVorel.h"
#include "results/AlignData.h"
#include "network/Lattice.h"
#include "base/NumberSet.h"
#include "base/Symbol.h"
#include "TokenSearch.h"

typedef struct ARec {
  AModel* model;
  Lattice* net;
  TokenSearch* search;
  SymbolHashSet* symbols;
  AConfig* config;
  NumberSet* numbers;
  char* result;
  int32_t resultSize;
  char* longResult;  // the last long-utterance text, kept until the next result call
} ARec;

ARec* createARec(const char* am, const char* fsm, const char* sym);
ARec* createARecExt(const char* am, const char* fsm, const char* sym, int withNumbers);
void freeARec(ARec* rec);
int resetARec(ARec* rec);
int stepARecFrame(ARec* rec, int frameIndex, float* frame);
char* runARec(ARec* rec, const char* path, int swap, int nBest);
char* runARecExt(ARec* rec, const char* path, int swap, int nBest, int printMode);

char* getARecResultString(ARec* rec, int nFrames, int nBest, int printMode);
char* getARecResultString1(ARec* rec, int nFrames, int count, int printMode);
char* getARecResultStringN(ARec* rec, int nFrames, int nBest, int printMode);
int getARecResult(ARec* rec, FILE* out, int nFrames, int count);
int getARecResultSLF(ARec* rec, int nFrames, const char* path);
AlignData* getARecResultAlignData(ARec* rec, int nFrames);
AlignData* getARecPartialAlignData(ARec* rec, int frameIndex);
const char* getBestPartialResult(ARec* rec);
const char* getARecWordPronString(const char* phoneSetPath, const char* pronDbPath, int wordIndex);

int setARecConfig(ARec* rec, const char* key, const char* value);
int setARecConfigString(ARec* rec, const char* key, const char* value);
int getARecConfigString(ARec* rec, const char* key, char* out);
int readARecConfig(ARec* rec, const char* path);
AConfig* getARecConfig(ARec* rec);
void showARecConfig(ARec* rec, FILE* out);

int loadFsm(ARec* rec, const char* fsm, const char* sym);
int unloadFsm(ARec* rec);
int setARecLattice(ARec* rec, Lattice* network, int base);
int addARecSymbolSet(ARec* rec, const char* extraSym);
int removeWordFromSymbolSet(ARec* rec, const char* word);
int getARecLatticeDepth(ARec* rec);
int activateARecSubNets(ARec* rec, int n, int* ids);
int deactivateARecSubNets(ARec* rec, int n, int* ids);
int setARecSubNets(ARec* rec, int id);
int getARecActiveSubNets(ARec* rec, int n, int* out);

AModel* addARecAGMM(ARec* rec, const char* am, const char* agmm);
int delARecAGMM(ARec* rec, AModel* model);
int activateARecAGMM(ARec* rec, int n, int scoreMode);
int deactivateARecAGMM(ARec* rec);
int activateARecMultiCondDecoding(ARec* rec, int K, int G, int interval);
int deactivateARecMultiCondDecoding(ARec* rec);

// The classic token search: frame-synchronous Viterbi token passing over a classic network,
// scored by the classic model, leaving align records for the results.
#pragma once

#include <cstdint>

#include "search/AConfig.h"
#include "model/AModel.h"
#include "search/Align.h"
#include "model/GMMBackOff.h"
#include "network/Lattice.h"
#include "model/MultiCond.h"
#include "base/NumberSet.h"
#include "PInst.h"
#include "base/Symbol.h"
#include "search/Token.h"

typedef struct TokenSearch {
  AModel* model;  // first of the chain: the recogniser's own model
  Lattice* net;
  SymbolHashSet* symbols;
  PInstList* instances;
  TokenList* tokens;
  AlignList* aligns;
  TheoryList* theories;
  AConfig* config;
  GMMBackOff* backOff;
  NumberSet* numbers;
  MultiCond* multiCond;
  float best;  // the last frame's best score
} TokenSearch;

TokenSearch* createTokenSearch(AModel* model, Lattice* net, AConfig* config);
TokenSearch* createTokenSearchExt(AModel* model, Lattice* net, AConfig* config, NumberSet* numbers);
// Also switches off and releases the back-off and multi-condition records.
void freeTokenSearch(TokenSearch* search);
int initTokenSearch(TokenSearch* search);
// Frame t (from 0); x holds the model's feature dimension (model->dim values).
int processFrame(TokenSearch* search, int t, const float* x);
TokenAutoSet* getFinalTokenList(TokenSearch* search, int T);
TheoryList* getFinalTheoryList(TokenSearch* search);
TheoryList* getImplicitFinalTheoryList(TokenSearch* search);
PInst* getBestPInst(const TokenSearch* search);
int enableGMMBackOff(TokenSearch* search, int depth, float penalty);
int disableGMMBackOff(TokenSearch* search);
int activateMultiCondDecoding(TokenSearch* search, int K, int G, int interval);
int deactivateMultiCondDecoding(TokenSearch* search);

PInst* makeActive(TokenSearch* search, int32_t arc);
void propagateToken(TokenSearch* search, int t, Token* token, int32_t arc, float threshold);
void propagateInitToken(TokenSearch* search, Token* token, int32_t arc);
void propagateStartToken(TokenSearch* search, int32_t arc);
void propagateTerminal(TokenSearch* search, TokenAutoSet* set, int T, Token* token, int32_t arc);

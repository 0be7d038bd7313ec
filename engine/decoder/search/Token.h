// Tokens of the searches: the 28-byte classic token, its pools and auto sets, and token
// pools with a score vector per token.
#pragma once

#include <cstdint>

#include "Align.h"
#include "base/AutoSet.h"
#include "base/MemBlock.h"

#pragma pack(push, 4)
typedef struct Token {
  int32_t id;       // arc whose phone instance holds the token; -1 when empty
  float score;      // log zero when empty
  AlignLink align;  // last align record of the path
  float partial[3];
} Token;
#pragma pack(pop)
static_assert(sizeof(Token) == 28, "tokens are 28 bytes");

extern const Token nullToken;

typedef MemBlock TokenList;
typedef AutoSet TokenAutoSet;

typedef struct NTokenList {
  TokenList* tokens;
  MemBlock1D* scores;  // one vector of N floats per token
} NTokenList;

TokenList* createTokenList(int perBlock, int blocks);
void freeTokenList(TokenList* pool);
void initTokenList(TokenList* pool);
// n tokens set to nullToken, from the pool or, without one, separately allocated.
Token* createToken(TokenList* pool, int n);
void freeToken(TokenList* pool, Token* tokens);
void addTokenWeight(Token* token, float w);

void* createAutoToken();
void freeAutoToken(void* token);
TokenAutoSet* createTokenAutoSet(int capacity);
void freeTokenAutoSet(TokenAutoSet* set);

NTokenList* createNTokenList(int N, int perBlock, int blocks);
void freeNTokenList(NTokenList* list);
void initNTokenList(NTokenList* list);
Token* createNToken(NTokenList* list, int n);
float* getNTokenScorePtr(NTokenList* list);

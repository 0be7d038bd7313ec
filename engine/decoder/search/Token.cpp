#include "Token.h"

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/SysIo.h"

const Token nullToken = {-1, LZERO, {nullptr}, {0, 0, 0}};

TokenList* createTokenList(int perBlock, int blocks) { return createMemBlock(perBlock, sizeof(Token), blocks); }

void freeTokenList(TokenList* pool) { freeMemBlock(pool); }

void initTokenList(TokenList* pool) { initMemBlock(pool); }

Token* createToken(TokenList* pool, int n) {
  Token* tokens = pool ? (Token*)createMemBlockData(pool, n) : (Token*)umalloc((size_t)(n > 0 ? n : 1) * sizeof(Token));
  if (!tokens) {
    LError(ERR_CREATE, "createToken", "Fail to create Token");
    return nullptr;
  }
  for (int i = 0; i < n; i++) tokens[i] = nullToken;
  return tokens;
}

void freeToken(TokenList* pool, Token* tokens) {
  if (!pool) ufree(tokens);
}

void addTokenWeight(Token* token, float w) {
  token->score += w;
  for (float& p : token->partial) p += w;
}

void* createAutoToken() {
  void* token = ucalloc(1, sizeof(Token));
  if (!token) LError(ERR_CREATE, "createToken", "Fail to create Token");
  return token;
}

void freeAutoToken(void* token) { ufree(token); }

TokenAutoSet* createTokenAutoSet(int capacity) {
  TokenAutoSet* set = createAutoSet(capacity, createAutoToken, freeAutoToken, nullptr, nullptr, nullptr, nullptr);
  if (!set) LError(ERR_CREATE, "createArcSet", "Fail to create AutoSet");
  return set;
}

void freeTokenAutoSet(TokenAutoSet* set) { freeAutoSet(set); }

void freeNTokenList(NTokenList* list) {
  if (!list) return;
  freeTokenList(list->tokens);
  freeMemBlock1D(list->scores);
  ufree(list);
}

NTokenList* createNTokenList(int N, int perBlock, int blocks) {
  NTokenList* list = (NTokenList*)ucalloc(1, sizeof(NTokenList));
  if (list) {
    list->tokens = createTokenList(perBlock, blocks);
    list->scores = N > 0 ? createMemBlock1D(perBlock, N * (int)sizeof(float), blocks) : nullptr;
  }
  if (!list || !list->tokens || !list->scores) {
    LError(ERR_CREATE, "createNTokenList", "Fail to create NTokenList");
    freeNTokenList(list);
    return nullptr;
  }
  return list;
}

void initNTokenList(NTokenList* list) {
  initTokenList(list->tokens);
  initMemBlock1D(list->scores);
}

Token* createNToken(NTokenList* list, int n) { return createToken(list->tokens, n); }

float* getNTokenScorePtr(NTokenList* list) { return (float*)list->scores->data; }

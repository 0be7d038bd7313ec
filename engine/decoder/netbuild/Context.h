// The triphone table of the network builder: for each (left, centre, right) phone triple the
// id of its context-dependent model, with phones whose context is ignored.
#pragma once

#include <cstdint>
#include <cstdio>

enum { CTX_INDEPENDENT_MAX = 32 };

typedef struct ContextSet {
  int32_t baseN;
  int32_t symN;
  uint16_t* symP;
  int32_t ciN;
  int32_t ci[CTX_INDEPENDENT_MAX];
} ContextSet;

ContextSet* createContextSet();
void freeContextSet(ContextSet* contexts);
int readContextSet(FILE* file, ContextSet* contexts);
int appendCtxIndSymbol(ContextSet* contexts, int phone);
// The model id of the centre phone in its context, or -1 when the triple lies outside the
// table (a phone the phone list does not know, for instance).
int getCtxSymbol(const ContextSet* contexts, int left, int centre, int right);
void showContextSet(FILE* file, const ContextSet* contexts);

// The network builder: expands words into arcs of context-dependent models, as trees between
// keyed entry and exit states or as chains attached to the grammar slots of a network.
#pragma once

#include <cstdint>

#include "Context.h"
#include "base/HashSet.h"
#include "network/Lattice.h"
#include "PhoneSet.h"

typedef struct NetworkBuilder {
  PhoneSet* phones;
  ContextSet* contexts;
  Lattice* net;
  HashSet* entryMap;  // caller key -> State (not owned)
  HashSet* exitMap;
} NetworkBuilder;

NetworkBuilder* createNetBuilder(const char* phoneFile, const char* contextFile);
void freeNetBuilder(NetworkBuilder* builder);
NetworkBuilder* createNetworkBuilder();
void freeNetworkBuilder(NetworkBuilder* builder);
int prepareNetworkBuilder(NetworkBuilder* builder, PhoneSet* phones, ContextSet* contexts);
int prepareNetBuilder(NetworkBuilder* builder);
void unprepareNetworkBuilder(NetworkBuilder* builder);
void unprepareNetBuilder(NetworkBuilder* builder);
Lattice* getNetworkBuilderLattice(NetworkBuilder* builder);
Lattice* getNetBuilderLattice(NetworkBuilder* builder);

int expandWord(NetworkBuilder* builder, int entryKey, int exitKey, int word, int n, const int* phones);
int expandWordExt(NetworkBuilder* builder, int entryKey, int exitKey, int word, int n, const int* phones,
                  int withSil);
int expandPron(NetworkBuilder* builder, int entryKey, int exitKey, int word, int n, const char* const* phoneNames);
void expandCrossWord(NetworkBuilder* builder);
void expandWordPairs(NetworkBuilder* builder, int exitKey, int entryKey);

int attachWordToSlot(Lattice* net, SymbolHashSet* symbols, NetworkBuilder* builder, const char* slot, int isNew,
                     int tree, const char* word, int n, const char* const* phoneNames);
int attachWordToSlotExt(Lattice* net, SymbolHashSet* symbols, NetworkBuilder* builder, const char* slot, int isNew,
                        int tree, const char* word, int n, const char* const* phoneNames, const char* leftContext,
                        const char* rightContext);
int attachTriphoneWordToSlot(Lattice* net, SymbolHashSet* symbols, void* ignored, const char* slot, int isNew,
                             int ignoredTree, const char* word, int n, const unsigned* modelIds);
int attachWordToBlank(Lattice* net, SymbolHashSet* symbols, NetworkBuilder* builder, const char* blank,
                      const char* word, int n, const char* const* phoneNames);
int detachWordFromSlot(Lattice* net, SymbolHashSet* symbols, const char* slot, const char* word);
int detachWordFromBlank(Lattice* net, SymbolHashSet* symbols, const char* blank, const char* word);
// The slot arc, its weight set to log zero; null when the slot is not a symbol or no arc carries it.
Arc* resetSlot(Lattice* net, SymbolHashSet* symbols, const char* slot);
int resetMultiSlot(Lattice* net, SymbolHashSet* symbols, int n, const char* const* slots);

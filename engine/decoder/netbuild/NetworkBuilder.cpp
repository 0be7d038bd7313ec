#include "NetworkBuilder.h"

#include <vector>

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/SysIo.h"

enum { BUILDER_MAP_BUCKETS = 13059 };

NetworkBuilder* createNetworkBuilder() {
  NetworkBuilder* builder = (NetworkBuilder*)ucalloc(1, sizeof(NetworkBuilder));
  if (!builder) LError(ERR_CREATE, "createLatticebuilder", "Fail to create Latticebuilder");
  return builder;
}

void freeNetworkBuilder(NetworkBuilder* builder) { ufree(builder); }

static ContextSet* loadContextSet(const char* path) {
  ContextSet* contexts = createContextSet();
  FILE* file = contexts ? ufopen(path, "rb") : nullptr;
  if (contexts && !file) LError(ERR_OPEN, "readContextSet", "Fail to open \"%s\"", path ? path : "(null)");
  int rc = file ? readContextSet(file, contexts) : -1;
  if (file) ufclose(file);
  if (rc != 0) {
    freeContextSet(contexts);
    return nullptr;
  }
  return contexts;
}

NetworkBuilder* createNetBuilder(const char* phoneFile, const char* contextFile) {
  NetworkBuilder* builder = createNetworkBuilder();
  if (!builder) return nullptr;
  builder->phones = createPhoneSet();
  if (!builder->phones || loadPhoneSet(phoneFile, builder->phones) != 0 ||
      !(builder->contexts = loadContextSet(contextFile))) {
    freeNetBuilder(builder);
    return nullptr;
  }
  // Only phones the set holds: a missing one would list the value -1.
  for (const char* name : {"sil", "sp"}) {
    int value = getPhoneSetValue(builder->phones, name);
    if (value >= 0) appendCtxIndSymbol(builder->contexts, value);
  }
  return builder;
}

void freeNetBuilder(NetworkBuilder* builder) {
  if (!builder) return;
  freePhoneSet(builder->phones);
  freeContextSet(builder->contexts);
  ufree(builder);
}

int prepareNetworkBuilder(NetworkBuilder* builder, PhoneSet* phones, ContextSet* contexts) {
  if (!builder) return 0;
  if (!phones || !contexts) return -1;
  builder->phones = phones;
  builder->contexts = contexts;
  builder->entryMap = createHashSet(BUILDER_MAP_BUCKETS, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  builder->exitMap = createHashSet(BUILDER_MAP_BUCKETS, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  builder->net = createLattice();
  if (!builder->entryMap || !builder->exitMap || !builder->net) {
    unprepareNetworkBuilder(builder);
    freeLattice(builder->net);
    builder->net = nullptr;
    return -1;
  }
  return 0;
}

int prepareNetBuilder(NetworkBuilder* builder) {
  return builder ? prepareNetworkBuilder(builder, builder->phones, builder->contexts) : 0;
}

void unprepareNetworkBuilder(NetworkBuilder* builder) {
  if (builder->entryMap) freeHashSet(builder->entryMap);
  if (builder->exitMap) freeHashSet(builder->exitMap);
  builder->entryMap = builder->exitMap = nullptr;
}

void unprepareNetBuilder(NetworkBuilder* builder) {
  if (builder) unprepareNetworkBuilder(builder);
}

Lattice* getNetworkBuilderLattice(NetworkBuilder* builder) { return builder ? builder->net : nullptr; }

Lattice* getNetBuilderLattice(NetworkBuilder* builder) {
  if (!builder || !builder->net) return nullptr;
  checkEntryState(builder->net);
  return builder->net;
}

// A new state with the network's next id.
static State* newState(Lattice* net) {
  State* state = createLState(net, net->states->idCounter);
  if (!state) LError(ERR_CREATE, "expandPron", "Fail to create LState");
  return state;
}

// The state a key maps to, made and recorded when the key is new.
static State* keyedState(Lattice* net, HashSet* map, int key) {
  State* state = (State*)getHashData(map, (uint32_t)key);
  if (state) return state;
  if (!(state = newState(net)) || !addHashData(map, (uint32_t)key, state)) return nullptr;
  return state;
}

// The model id of every phone in its context; false when one of them has none.
static bool modelIds(const ContextSet* contexts, int n, const int* phones, int left, int right, std::vector<int>* ids) {
  ids->resize((size_t)n);
  for (int i = 0; i < n; i++) {
    int l = i == 0 ? left : phones[i - 1], r = i == n - 1 ? right : phones[i + 1];
    (*ids)[(size_t)i] = getCtxSymbol(contexts, l, phones[i], r);
    if ((*ids)[(size_t)i] < 0) return false;
  }
  return true;
}

// Tree expansion: shares arcs with the same model and output, the word on the last arc.
static int expandTree(Lattice* net, State* start, State* end, int word, const std::vector<int>& ids) {
  State* current = start;
  for (size_t i = 0; i < ids.size(); i++) {
    bool last = i + 1 == ids.size();
    int out = last ? word : 0;
    State* next = isLArcConnected(net, current, ids[i], out);
    if (!next) {
      next = last ? end : newState(net);
      if (!next || !joinLState(net, current->id, next->id, ids[i], out, 0.0f)) return -1;
    }
    current = next;
  }
  return 0;
}

// Linear expansion: a fresh chain, the word on the first arc.
static int expandLinear(Lattice* net, int from, int to, int word, const std::vector<int>& ids) {
  int current = from;
  for (size_t i = 0; i < ids.size(); i++) {
    bool last = i + 1 == ids.size();
    State* next = last ? getLState(net, to) : newState(net);
    if (!next || !joinLState(net, current, next->id, ids[i], i == 0 ? word : 0, 0.0f)) return -1;
    current = next->id;
  }
  return 0;
}

int expandWordExt(NetworkBuilder* builder, int entryKey, int exitKey, int word, int n, const int* phones,
                  int withSil) {
  int sil = getPhoneSetValue(builder->phones, "sil");
  std::vector<int> pron(phones, phones + (n > 0 ? n : 0));
  if (withSil) {
    pron.insert(pron.begin(), sil);
    pron.push_back(sil);
  }
  std::vector<int> ids;
  if (pron.empty() || !modelIds(builder->contexts, (int)pron.size(), pron.data(), sil, sil, &ids)) return -1;
  State* start = keyedState(builder->net, builder->entryMap, entryKey);
  State* end = start ? keyedState(builder->net, builder->exitMap, exitKey) : nullptr;
  if (!end) return -1;
  return expandTree(builder->net, start, end, word, ids);
}

int expandWord(NetworkBuilder* builder, int entryKey, int exitKey, int word, int n, const int* phones) {
  return expandWordExt(builder, entryKey, exitKey, word, n, phones, 0);
}

static bool phoneValues(const PhoneSet* phones, int n, const char* const* names, std::vector<int>* values) {
  values->clear();
  for (int i = 0; i < n; i++) {
    values->push_back(getPhoneSetValue(phones, names[i]));
    if (values->back() < 0) return false;
  }
  return n > 0;
}

int expandPron(NetworkBuilder* builder, int entryKey, int exitKey, int word, int n, const char* const* phoneNames) {
  std::vector<int> values;
  if (!phoneValues(builder->phones, n, phoneNames, &values)) return -1;
  return expandWord(builder, entryKey, exitKey, word, n, values.data());
}

void expandCrossWord(NetworkBuilder* builder) {
  HashSet* entries = builder->entryMap;
  for (int b = 0; b < entries->bucketN; b++) {
    for (const HashItem* item = entries->buckets[b]; item; item = item->next) {
      const State* exit = (const State*)getHashData(builder->exitMap, (uint32_t)item->key);
      if (exit) joinLState(builder->net, exit->id, ((const State*)item->data)->id, 0, 0, 0.0f);
    }
  }
}

void expandWordPairs(NetworkBuilder* builder, int exitKey, int entryKey) {
  const State* exit = (const State*)getHashData(builder->exitMap, (uint32_t)exitKey);
  const State* entry = (const State*)getHashData(builder->entryMap, (uint32_t)entryKey);
  if (exit && entry) joinLState(builder->net, exit->id, entry->id, 0, 0, 0.0f);
}

// The first arc whose output is the named symbol; null when the name is no symbol or no
// arc carries it.
static Arc* findSlotArc(const Lattice* net, const SymbolHashSet* symbols, const char* slot) {
  int id = slot ? getSymbolHashSetId(symbols, slot) : -1;
  return id >= 0 ? findLArc(net, 1, id) : nullptr;
}

// The word's id: a new symbol when isNew (the word must not be known), else the known one.
static int wordSymbol(SymbolHashSet* symbols, const char* word, int isNew) {
  int id = getSymbolHashSetId(symbols, word);
  if (isNew) return id >= 0 ? -1 : getSymbol(symbols, word);
  return id;
}

// Attaches a word whose model ids are known; every check happens before anything changes.
static int attachIds(Lattice* net, SymbolHashSet* symbols, const char* slot, int isNew, bool tree, const char* word,
                     const std::vector<int>& ids) {
  Arc* slotArc = findSlotArc(net, symbols, slot);
  if (!slotArc || !word || ids.empty() || !getLState(net, slotArc->fromState) || !getLState(net, slotArc->toState))
    return -1;
  if (isNew && getSymbolHashSetId(symbols, word) >= 0) return -1;
  int id = wordSymbol(symbols, word, isNew);
  if (id < 0) return -1;
  slotArc->weight = LZERO;
  int32_t from = slotArc->fromState, to = slotArc->toState;
  if (tree) return expandTree(net, getLState(net, from), getLState(net, to), id, ids);
  return expandLinear(net, from, to, id, ids);
}

int attachWordToSlotExt(Lattice* net, SymbolHashSet* symbols, NetworkBuilder* builder, const char* slot, int isNew,
                        int tree, const char* word, int n, const char* const* phoneNames, const char* leftContext,
                        const char* rightContext) {
  std::vector<int> values, ids;
  if (!builder || !phoneValues(builder->phones, n, phoneNames, &values)) return -1;
  int sil = getPhoneSetValue(builder->phones, "sil");
  int left = tree ? sil : getPhoneSetValue(builder->phones, leftContext ? leftContext : "sil");
  int right = tree ? sil : getPhoneSetValue(builder->phones, rightContext ? rightContext : "sil");
  if (!modelIds(builder->contexts, n, values.data(), left, right, &ids)) return -1;
  return attachIds(net, symbols, slot, isNew, tree != 0, word, ids);
}

int attachWordToSlot(Lattice* net, SymbolHashSet* symbols, NetworkBuilder* builder, const char* slot, int isNew,
                     int tree, const char* word, int n, const char* const* phoneNames) {
  return attachWordToSlotExt(net, symbols, builder, slot, isNew, tree, word, n, phoneNames, nullptr, nullptr);
}

int attachTriphoneWordToSlot(Lattice* net, SymbolHashSet* symbols, void*, const char* slot, int isNew, int,
                             const char* word, int n, const unsigned* modelIds) {
  if (n <= 0 || !modelIds) return -1;
  std::vector<int> ids(modelIds, modelIds + n);
  return attachIds(net, symbols, slot, isNew, false, word, ids);
}

int attachWordToBlank(Lattice* net, SymbolHashSet* symbols, NetworkBuilder* builder, const char* blank,
                      const char* word, int n, const char* const* phoneNames) {
  std::vector<int> values, ids;
  if (!builder || !word || !phoneValues(builder->phones, n, phoneNames, &values)) return -1;
  int sil = getPhoneSetValue(builder->phones, "sil");
  if (!modelIds(builder->contexts, n, values.data(), sil, sil, &ids)) return -1;
  Arc* blankArc = findSlotArc(net, symbols, blank);
  if (!blankArc || !getLState(net, blankArc->toState)) return -1;
  int32_t from = blankArc->fromState, to = blankArc->toState;
  int id = addNewSymbol(symbols, word);
  return id < 0 ? -1 : expandLinear(net, from, to, id, ids);
}

// Removes an arc from the arc set and renumbers the arc lists of every state.
static void removeArc(Lattice* net, int32_t index) {
  delAutoSetData(net->arcs, index);
  syncStateArcsHashSet(net->states, index, 1);
}

// The only arc that enters the state; -1 when none or several do.
static int32_t soleArcInto(const Lattice* net, int32_t state) {
  int32_t found = -1;
  for (int32_t i = 0; i < net->arcs->count; i++) {
    if (((const Arc*)net->arcs->items[i])->toState != state) continue;
    if (found >= 0) return -1;
    found = i;
  }
  return found;
}

// Removes one tree-form chain of the word between the slot's states: the word sits on the
// chain's last arc, into `to`, and the states before it are shared with the other words that
// begin alike. The word's arc goes, then every state back towards `from` that is left
// without arcs, with the one arc that led into it. False when no such chain is left.
static bool removeTreeChain(Lattice* net, int32_t from, int32_t to, int word) {
  for (int32_t i = 0; i < net->arcs->count; i++) {
    const Arc* arc = (const Arc*)net->arcs->items[i];
    if (arc->outSym != word || arc->toState != to || arc->fromState == from) continue;
    // A tree chain reaches back to the slot's from-state through states entered once.
    int32_t state = arc->fromState;
    while (state != from) {
      int32_t into = soleArcInto(net, state);
      if (into < 0) break;
      state = ((const Arc*)net->arcs->items[into])->fromState;
    }
    if (state != from) continue;
    state = arc->fromState;
    detachArc(getLState(net, state), i);
    removeArc(net, i);
    while (state != from && getLState(net, state)->count == 0) {
      int32_t into = soleArcInto(net, state);
      int32_t before = ((const Arc*)net->arcs->items[into])->fromState;
      detachArc(getLState(net, before), into);
      removeArc(net, into);
      delHashData(net->states, (uint32_t)state);
      state = before;
    }
    return true;
  }
  return false;
}

// Removes every chain of the word that leaves the slot's from-state; the number removed,
// or -1 when the slot, its states or the word are missing.
static int removeChains(Lattice* net, SymbolHashSet* symbols, const char* slot, const char* word) {
  Arc* slotArc = findSlotArc(net, symbols, slot);
  int id = word ? getSymbolHashSetId(symbols, word) : -1;
  if (!slotArc || id < 0) return -1;
  State* from = getLState(net, slotArc->fromState);
  int32_t to = slotArc->toState;
  if (!from || !getLState(net, to)) return -1;
  int removed = 0;
  for (int at; (at = findArcFromState(net, from, 1, id)) >= 0; removed++) {
    int32_t current = getLArc(net, at)->toState;
    detachArc(from, at);
    removeArc(net, at);
    // Follows the chain through each state's first arc, as a linear attachment made it.
    while (current != to) {
      State* state = getLState(net, current);
      if (!state || state->count == 0) break;
      int32_t first = state->arcP[0];
      const Arc* arc = getLArc(net, first);
      if (!arc) break;
      int32_t next = arc->toState;
      removeArc(net, first);
      delHashData(net->states, (uint32_t)current);
      current = next;
    }
  }
  while (removeTreeChain(net, from->id, to, id)) removed++;
  return removed;
}

int detachWordFromSlot(Lattice* net, SymbolHashSet* symbols, const char* slot, const char* word) {
  if (removeChains(net, symbols, slot, word) < 0) return -1;
  // Ids of removed states are issued again only where no state above them remains.
  net->states->idCounter = getLargestStateId(net->states) + 1;
  return 0;
}

int detachWordFromBlank(Lattice* net, SymbolHashSet* symbols, const char* blank, const char* word) {
  return removeChains(net, symbols, blank, word) > 0 ? 0 : -1;
}

Arc* resetSlot(Lattice* net, SymbolHashSet* symbols, const char* slot) {
  Arc* arc = findSlotArc(net, symbols, slot);
  if (arc) arc->weight = LZERO;
  return arc;
}

int resetMultiSlot(Lattice* net, SymbolHashSet* symbols, int n, const char* const* slots) {
  std::vector<int> ids;
  for (int i = 0; i < n; i++) {
    int id = getSymbolHashSetId(symbols, slots[i]);
    if (id < 0) return -1;
    ids.push_back(id);
  }
  for (int i = 0; i < net->arcs->count; i++) {
    Arc* arc = (Arc*)net->arcs->items[i];
    for (int id : ids)
      if (arc->outSym != 0 && arc->outSym == id) arc->weight = LZERO;
  }
  return 0;
}

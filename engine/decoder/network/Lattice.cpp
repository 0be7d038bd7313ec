#include "Lattice.h"

#include <vector>

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/NumberSet.h"
#include "base/SysIo.h"

Lattice* createLattice() {
  Lattice* net = (Lattice*)ucalloc(1, sizeof(Lattice));
  if (!net) {
    LError(ERR_CREATE, "createLattice", "Fail to create Lattice");
    return nullptr;
  }
  net->entryState = -1;
  const char* failed = nullptr;
  if (!(net->arcs = createArcSet(16))) failed = "Fail to create ArcSet";
  else if (!(net->states = createStateHashSet(5701))) failed = "Fail to create StateHashSet";
  else if (!(net->exits = createExitStateHashSet(1023))) failed = "Fail to create StateHashSet";
  if (failed) {
    LError(ERR_CREATE, "createLattice", "%s", failed);
    freeLattice(net);
    return nullptr;
  }
  return net;
}

void freeLattice(Lattice* net) {
  if (!net) return;
  freeStateHashSet(net->states);
  freeArcSet(net->arcs);
  freeExitStateHashSet(net->exits);
  freeIntSet(net->activeSubNets);
  ufree(net);
}

State* createLState(Lattice* net, int32_t id) {
  // An id in use would leave the new state out of the table.
  State* state = id >= 0 && !getLState(net, id) ? createState() : nullptr;
  if (state) state->id = id;
  if (!state || !addHashData(net->states, (uint32_t)id, state)) {
    freeState(state);
    LError(ERR_CREATE, "createLState", "Fail to create State");
    return nullptr;
  }
  return state;
}

// Appends an arc and gives back its index, or -1 after a report under `function`.
static int32_t appendArc(Lattice* net, const Arc& values, const char* function) {
  Arc* arc = createArc();
  if (!arc || addAutoSetData(net->arcs, arc) < 0) {
    freeArc(arc);
    LError(ERR_CREATE, function, "Fail to create Arc");
    return -1;
  }
  *arc = values;
  return net->arcs->count - 1;
}

Arc* joinLState(Lattice* net, int32_t from, int32_t to, int32_t inSym, int32_t outSym, float weight) {
  State* state = getLState(net, from);
  if (!state || !getLState(net, to)) return nullptr;
  int32_t index = appendArc(net, Arc{from, to, weight, inSym, outSym, {nullptr}}, "joinLState");
  if (index < 0 || addArc(state, index) < 0) return nullptr;
  return getLArc(net, index);
}

State* getLState(const Lattice* net, int32_t id) {
  return id >= 0 ? (State*)getHashData(net->states, (uint32_t)id) : nullptr;
}

State* getLEntryState(const Lattice* net) { return getLState(net, net->entryState < 0 ? 0 : net->entryState); }

Arc* getLArc(const Lattice* net, int32_t index) { return (Arc*)getData(net->arcs, index); }

int getLArcN(const Lattice* net) { return net->arcs->count; }

State* isLArcConnected(const Lattice* net, const State* state, int32_t inSym, int32_t outSym) {
  for (int32_t i = 0; i < state->count; i++) {
    const Arc* arc = getLArc(net, state->arcP[i]);
    if (arc && arc->inSym == inSym && arc->outSym == outSym) return getLState(net, arc->toState);
  }
  return nullptr;
}

static int32_t arcKey(const Arc* arc, int byOut) { return byOut ? arc->outSym : arc->inSym; }

Arc* findLArcExt(const Lattice* net, int byOut, int32_t key, int offset) {
  for (int i = 0; i < net->arcs->count; i++)
    if (arcKey((const Arc*)net->arcs->items[i], byOut) == key)
      return i + offset < net->arcs->count && i + offset >= 0 ? (Arc*)net->arcs->items[i + offset] : nullptr;
  return nullptr;
}

Arc* findLArc(const Lattice* net, int byOut, int32_t key) { return findLArcExt(net, byOut, key, 0); }

int findArcFromState(const Lattice* net, const State* state, int byOut, int32_t key) {
  for (int32_t i = 0; i < state->count; i++) {
    const Arc* arc = getLArc(net, state->arcP[i]);
    if (arc && arcKey(arc, byOut) == key) return state->arcP[i];
  }
  return -1;
}

int checkEntryState(Lattice* net) {
  int32_t largest = -1;
  for (int i = 0; i < net->arcs->count; i++) {
    const Arc* arc = (const Arc*)net->arcs->items[i];
    if (arc->fromState > largest) largest = arc->fromState;
    if (arc->toState > largest) largest = arc->toState;
  }
  std::vector<uint8_t> outgoing((size_t)(largest + 1)), incoming((size_t)(largest + 1));
  for (int i = 0; i < net->arcs->count; i++) {
    const Arc* arc = (const Arc*)net->arcs->items[i];
    if (arc->fromState >= 0) outgoing[(size_t)arc->fromState] = 1;
    if (arc->toState >= 0) incoming[(size_t)arc->toState] = 1;
  }
  net->entryState = -1;
  for (int32_t id = 0; id <= largest; id++) {
    if (outgoing[(size_t)id] && !incoming[(size_t)id]) net->entryState = id;
    if (incoming[(size_t)id] && !outgoing[(size_t)id]) {
      State* state = getLState(net, id);
      if (state) state->flag |= 1;
    }
  }
  return net->entryState;
}

void applyLMWeight(Lattice* net, float w) {
  float scale = constValue(w);
  for (int i = 0; i < net->arcs->count; i++) ((Arc*)net->arcs->items[i])->weight *= scale;
}

void applyInsPenalty(Lattice* net, int32_t outSym, float p) {
  float penalty = constValue(p);
  for (int i = 0; i < net->arcs->count; i++) {
    Arc* arc = (Arc*)net->arcs->items[i];
    if (arc->outSym > 0 && (outSym == -1 || arc->outSym == outSym)) arc->weight += penalty;
  }
}

// One more than the largest state id in use: the size of per-state arrays.
static size_t stateSpan(const Lattice* net) { return (size_t)(getLargestStateId(net->states) + 1); }

void pushLabel(Lattice* net) {
  std::vector<int32_t> incoming(stateSpan(net));
  for (int i = 0; i < net->arcs->count; i++) {
    const Arc* arc = (const Arc*)net->arcs->items[i];
    if (arc->toState >= 0 && (size_t)arc->toState < incoming.size()) incoming[(size_t)arc->toState]++;
  }
  // A label moves at most once per arc; the bound also ends the passes on an unbranched cycle.
  for (int pass = 0, moved = 1; moved && pass <= net->arcs->count; pass++) {
    moved = 0;
    for (int i = 0; i < net->arcs->count; i++) {
      Arc* arc = (Arc*)net->arcs->items[i];
      if (arc->outSym <= 0 || arc->toState <= 0 || (size_t)arc->toState >= incoming.size()) continue;
      const State* to = getLState(net, arc->toState);
      if (!to || incoming[(size_t)arc->toState] != 1 || to->count != 1) continue;
      Arc* next = getLArc(net, to->arcP[0]);
      if (!next || next->inSym <= 0 || next->outSym > 0) continue;
      next->outSym = arc->outSym;
      arc->outSym = 0;
      moved = 1;
    }
  }
}

// Finds the state or registers a new one.
static State* findOrCreateState(Lattice* net, int32_t id) {
  State* state = getLState(net, id);
  return state ? state : createLState(net, id);
}

Lattice* mergeLattice(Lattice* net, const Lattice* other, int32_t* offset) {
  int32_t shift = net->states->idCounter;
  if (offset) *offset = shift;
  for (int i = 0; i < other->arcs->count; i++) {
    Arc copy = *(const Arc*)other->arcs->items[i];
    copy.tag.value = 0;
    if (copy.fromState >= 0) copy.fromState += shift;
    if (copy.toState >= 0) copy.toState += shift;
    if (net->symbols && other->symbols && copy.outSym >= 0) {
      const Symbol* symbol = (const Symbol*)getHashData(other->symbols, (uint32_t)copy.outSym);
      // An output the other network cannot name has no word to carry over.
      copy.outSym = symbol && getSymbolName(symbol) ? getSymbol(net->symbols, getSymbolName(symbol)) : 0;
    }
    int32_t index = appendArc(net, copy, "mergeLattice");
    if (index < 0) return nullptr;
    State* from = copy.fromState >= 0 ? findOrCreateState(net, copy.fromState) : nullptr;
    if ((copy.fromState >= 0 && !from) || (copy.toState >= 0 && !findOrCreateState(net, copy.toState))) {
      LError(ERR_CREATE, "mergeLattice", "Fail to create State");
      return nullptr;
    }
    if (copy.fromState < 0 || copy.toState < 0) {
      if (from) from->flag = 1;
    } else if (addArc(from, index) < 0) {
      return nullptr;
    }
  }
  return net;
}

// The ids of the final states in state-table order.
static std::vector<int32_t> finalStates(const Lattice* net) {
  std::vector<int32_t> ids;
  for (int b = 0; b < net->states->bucketN; b++)
    for (const HashItem* item = net->states->buckets[b]; item; item = item->next)
      if (((const State*)item->data)->flag & 1) ids.push_back(item->key);
  return ids;
}

Lattice* concatLattice(Lattice* net, const Lattice* other) {
  std::vector<int32_t> finals = finalStates(net);
  for (int32_t id : finals) getLState(net, id)->flag &= (uint8_t)~1u;
  int32_t offset;
  if (!mergeLattice(net, other, &offset)) return nullptr;
  int32_t entry = (other->entryState < 0 ? 0 : other->entryState) + offset;
  for (int32_t id : finals) {
    if (!findOrCreateState(net, entry) || !joinLState(net, id, entry, 0, 0, 0.0f)) {
      LError(ERR_CREATE, "joinLattices", "Fail to create Arc");
      return nullptr;
    }
  }
  checkEntryState(net);
  return net;
}

Lattice* unionLattice(Lattice* net, const Lattice* other) {
  if (!net || !other) return nullptr;
  int32_t offset;
  if (!mergeLattice(net, other, &offset)) return nullptr;
  State* entry = getLEntryState(net);
  State* otherEntry = getLState(net, (other->entryState < 0 ? 0 : other->entryState) + offset);
  if (!entry || !otherEntry) return nullptr;
  for (int32_t i = 0; i < otherEntry->count; i++)
    if (addArc(entry, otherEntry->arcP[i]) < 0) return nullptr;
  for (int b = 0; b < other->exits->bucketN; b++) {
    for (const HashItem* item = other->exits->buckets[b]; item; item = item->next) {
      const ExitState* exit = (const ExitState*)item->data;
      setExitStateWeight(net->exits, exit->id + offset, exit->weight);
    }
  }
  return net;
}

Lattice* cloneLattice(const Lattice* net) {
  if (!net) return nullptr;
  Lattice* clone = (Lattice*)ucalloc(1, sizeof(Lattice));
  if (!clone) {
    LError(ERR_CREATE, "createLattice", "Fail to create Lattice");
    return nullptr;
  }
  clone->arcs = cloneArcSet(net->arcs);
  clone->states = cloneStateHashSet(net->states);
  clone->exits = cloneExitStateHashSet(net->exits);
  clone->symbols = net->symbols ? cloneSymbolHashSet(net->symbols) : nullptr;
  clone->entryState = net->entryState;
  if (!clone->arcs || !clone->states || !clone->exits || (net->symbols && !clone->symbols)) {
    freeSymbolHashSet(clone->symbols);
    freeLattice(clone);
    return nullptr;
  }
  return clone;
}

// Longest path in arcs with an input symbol from the entry to a final state. Arcs back into
// a state on the current path are not followed, so that a cyclic network ends too; results
// are kept per state, so that shared sub-paths are walked once.
int getLatticeDepth(const Lattice* net) {
  const State* entry = getLEntryState(net);
  if (!entry || entry->count == 0) return 0;
  size_t span = stateSpan(net);
  std::vector<int32_t> depth(span, -1);
  std::vector<uint8_t> onPath(span);
  struct Frame {
    const State* state;
    int32_t next;
    int32_t best;
  };
  std::vector<Frame> stack{{entry, 0, 0}};
  onPath[(size_t)entry->id] = 1;
  int result = 0;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if ((top.state->flag == 1) || top.next >= top.state->count) {
      int32_t d = top.state->flag == 1 ? 0 : top.best;
      depth[(size_t)top.state->id] = d;
      onPath[(size_t)top.state->id] = 0;
      stack.pop_back();
      if (stack.empty()) {
        result = d;
        break;
      }
      continue;
    }
    const Arc* arc = getLArc(net, top.state->arcP[top.next++]);
    const State* to = arc ? getLState(net, arc->toState) : nullptr;
    if (!to || onPath[(size_t)to->id]) continue;
    int32_t step = arc->inSym > 0 ? 1 : 0;
    if (depth[(size_t)to->id] >= 0) {
      if (depth[(size_t)to->id] + step > top.best) top.best = depth[(size_t)to->id] + step;
      continue;
    }
    // Descend, then fold the child's depth into this frame once it is known.
    top.next--;
    onPath[(size_t)to->id] = 1;
    stack.push_back({to, 0, 0});
  }
  return result;
}

int setActiveSubNets(Lattice* net, int all) {
  freeIntSet(net->activeSubNets);
  net->activeSubNets = nullptr;
  if (all) return 0;
  if (!(net->activeSubNets = createIntSet(16))) {
    LError(ERR_CREATE, "setActivateSubNets", "Fail to create IntSet");
    return -1;
  }
  return 0;
}

int activateSubNets(Lattice* net, int n, const int* ids) {
  if (!net->activeSubNets && !(net->activeSubNets = createIntSet(n > 0 ? n : 16))) {
    LError(ERR_CREATE, "activateSubNets", "Fail to create IntSet");
    return -1;
  }
  for (int i = 0; ids && i < n; i++) {
    if (findIntSet(net->activeSubNets, ids[i]) >= 0) continue;
    int32_t* id = (int32_t*)createInt();
    if (!id || addAutoSetData(net->activeSubNets, id) < 0) {
      freeInt(id);
      LError(ERR_CREATE, "activateSubNets", "Fail to create Int");
      return -1;
    }
    *id = ids[i];
  }
  return 0;
}

int deactivateSubNets(Lattice* net, int n, const int* ids) {
  if (!net->activeSubNets) return -1;
  for (int i = 0; ids && i < n; i++) {
    int at = findIntSet(net->activeSubNets, ids[i]);
    if (at >= 0) delAutoSetData(net->activeSubNets, at);
  }
  return 0;
}

int getActiveSubNets(const Lattice* net, int capacity, int* out) {
  if (!net->activeSubNets || !out) return 0;
  int n = net->activeSubNets->count;
  if (capacity < n) return -n;
  for (int i = 0; i < n; i++) out[i] = *(const int32_t*)net->activeSubNets->items[i];
  return n;
}

void showLattice(FILE* file, const Lattice* net) {
  showHashSet(file, net->states);
  for (int i = 0; i < net->arcs->count; i++) showArc(file, (const Arc*)net->arcs->items[i]);
  showHashSet(file, net->exits);
  ufprintf(file, "entryState=%d\n", net->entryState);
}

int saveLattice(FILE* file, const Lattice* net, int flag) {
  if (flag) {
    saveStateHashSet(file, net->states, flag);
    saveArcSet(file, net->arcs, flag);
  }
  return 1;
}

int readLattice(FILE* file, Lattice* net, int flag) {
  if (flag) {
    readStateHashSet(file, net->states, flag);
    readArcSet(file, net->arcs, flag);
  }
  return 1;
}

#include "SimdLattice.h"

#include <vector>

#include "EpsilonPaths.h"
#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/SimdImage.h"
#include "base/Symbol.h"
#include "base/SysIo.h"

NLattice* createNLattice() {
  NLattice* lattice = (NLattice*)ucalloc(1, sizeof(NLattice));
  if (!lattice) {
    LError(ERR_CREATE, "createNLattice", "Fail to create NLattice");
    return nullptr;
  }
  lattice->entry = -1;
  lattice->arcs = createMemImage();
  if (!lattice->arcs) {
    LError(ERR_CREATE, "createLattice", "Fail to create asetP");
    ufree(lattice);
    return nullptr;
  }
  lattice->states = createMemImage();
  if (!lattice->states) {
    LError(ERR_CREATE, "createNLattice", "Fail to create ssetP");
    freeMemImage(lattice->arcs);
    ufree(lattice);
    return nullptr;
  }
  return lattice;
}

void freeNLattice(NLattice* lattice) {
  if (!lattice) return;
  freeMemImage(lattice->arcs);
  freeMemImage(lattice->states);
  ufree(lattice);
}

int getNArcNum(const NLattice* lattice) { return lattice->arcs->count; }
int getNStateNum(const NLattice* lattice) { return lattice->states->count; }

static bool wholeState(const NLattice* lattice, int32_t s) {
  return s >= 0 && s < getNStateNum(lattice) && getSimdRecordSize(lattice->states, lattice->stateBytes, s) > 0;
}

// States hold exactly the arc indices they announce, or nothing (folded); all in range.
static bool checkStates(const NLattice* lattice) {
  int arcN = getNArcNum(lattice);
  for (int s = 0; s < getNStateNum(lattice); s++) {
    int64_t size = getSimdRecordSize(lattice->states, lattice->stateBytes, s);
    if (size == 0) continue;
    const NState* state = getNState(lattice, s);
    if (size < 8 || state->n < 0 || sizeMEState(state) != size) return false;
    for (int i = 0; i < state->n; i++)
      if (state->arcs[i] < 0 || state->arcs[i] >= arcN) return false;
  }
  return true;
}

static bool checkArcs(const NLattice* lattice) {
  for (int a = 0; a < getNArcNum(lattice); a++) {
    int32_t to = getNArc(lattice, a)->to;
    if (to >= 0 ? !wholeState(lattice, to) : (to == INT32_MIN || -to >= getNArcNum(lattice))) return false;
  }
  return true;
}

// Tokens cross epsilon arcs within a frame along every path: see findEpsilonFault.
static const char* epsilonFault(const NLattice* lattice) {
  int arcN = getNArcNum(lattice);
  return findEpsilonFault(
      arcN, [lattice](int a) { return getNArcModel(getNArc(lattice, a)) == 0; },
      [lattice](int a, const int32_t** list, int32_t* single) { return getNArcSuccessors(lattice, a, list, single); });
}

int readNLattice(FILE* file, NLattice* lattice, int flag) {
  static const char* name = "readNLattice";
  if (flag == 0) return 0;
  if (readSimdHeader(file) < 0) {
    LError(ERR_READ, name, "Fail to read header");
    return -1;
  }
  int64_t arcBytes = 0;
  lattice->arcs->flags = 0;
  int rc = readSimdChunk(file, lattice->arcs, &arcBytes);
  lattice->arcs->flags = MEMIMAGE_INDEX;
  if (rc < 0 || arcBytes != (int64_t)lattice->arcs->count * (int64_t)sizeof(NArc)) {
    LError(ERR_READ, name, "Fail to read arc set");
    return -1;
  }
  lattice->states->flags = MEMIMAGE_INDEX;
  if (readSimdChunk(file, lattice->states, &lattice->stateBytes) < 0) {
    LError(ERR_READ, name, "Fail to read state set");
    return -1;
  }
  if (ufread(&lattice->entry, 4, 1, file) != 1) {
    LError(ERR_READ, name, "Fail to read entry state");
    return -1;
  }
  if (!checkStates(lattice) || !checkArcs(lattice) || !wholeState(lattice, lattice->entry)) {
    LError(ERR_RANGE, name, "Out of range");
    return -1;
  }
  const char* fault = epsilonFault(lattice);
  if (fault) {
    LError(ERR_RANGE, name, "Epsilon arcs: %s", fault);
    return -1;
  }
  return 0;
}

int saveNLattice(FILE* file, const NLattice* lattice) {
  int64_t arcBytes = (int64_t)getNArcNum(lattice) * (int64_t)sizeof(NArc);
  if (saveSimdHeader(file) < 0 || saveSimdChunk(file, lattice->arcs, arcBytes) < 0 ||
      saveSimdChunk(file, lattice->states, lattice->stateBytes) < 0 || ufwrite(&lattice->entry, 4, 1, file) != 1) {
    LError(ERR_WRITE, "saveNLattice", "Fail to write");
    return -1;
  }
  return 0;
}

int applyNLMWeight(NLattice* lattice, float w) {
  for (int a = 0; a < getNArcNum(lattice); a++) getNArc(lattice, a)->weight *= w;
  return 0;
}

int applyNInsPenalty(NLattice* lattice, int symbol, float p) {
  for (int a = 0; a < getNArcNum(lattice); a++) {
    NArc* arc = getNArc(lattice, a);
    if (symbol == -1 ? arc->out != 0 : arc->out == symbol) arc->weight += p;
  }
  return 0;
}

int enableNextArcDirectAccess(NLattice* lattice) {
  for (int a = 0; a < getNArcNum(lattice); a++) {
    NArc* arc = getNArc(lattice, a);
    if (!wholeState(lattice, arc->to)) continue;
    const NState* state = getNState(lattice, arc->to);
    // Minus arc 0 would read as state 0: such a state keeps its index.
    if (state->n == 1 && state->arcs[0] > 0) arc->to = -state->arcs[0];
  }
  return 0;
}

const char* getGlobalSymbolNameOrNULL(int32_t id) {
  const Symbol* symbol = (const Symbol*)getHashData(getGlobalSymbolSet(), (uint32_t)id);
  return symbol && getSymbolName(symbol) ? getSymbolName(symbol) : "NULL";
}

const char* getGlobalInputNameOrId(int32_t in, char* buffer, size_t size) {
  const SymbolHashSet* inputs = getGlobalSymbolSet() ? getGlobalSymbolSet()->next : nullptr;
  if (!inputs) {
    snprintf(buffer, size, "%d", in);
    return buffer;
  }
  const Symbol* symbol = (const Symbol*)getHashData(inputs, (uint32_t)in);
  return symbol && getSymbolName(symbol) ? getSymbolName(symbol) : "NULL";
}

void showNArc(FILE* file, const NArc* arc) {
  if (!arc) {
    ufprintf(file, "NULL\n");
    return;
  }
  if (getGlobalSymbolSet()) {
    char in[16];
    ufprintf(file, "%10s %10s %5f %10d", getGlobalInputNameOrId(getNArcModel(arc), in, sizeof in),
             getGlobalSymbolNameOrNULL(arc->out), arc->weight, arc->to);
  } else {
    ufprintf(file, "%10d %10d %10f %10d", arc->in, arc->out, arc->weight, arc->to);
  }
  ufprintf(file, "\n");
}

void showNState(FILE* file, const NState* state) {
  ufprintf(file, "%10.2f ", state->exitWeight);
  for (int i = 0; i < state->n; i++) ufprintf(file, "%10d", state->arcs[i]);
  ufprintf(file, "\n");
}

void showNLattice(FILE* file, const NLattice* lattice) {
  ufprintf(file, "===== State Set =====\n");
  for (int s = 0; s < getNStateNum(lattice); s++) {
    ufprintf(file, "[%5d] ", s);
    if (wholeState(lattice, s)) {
      showNState(file, getNState(lattice, s));
    } else {
      ufprintf(file, "\n");
    }
  }
  ufprintf(file, "===== Arc Set =====\n");
  for (int a = 0; a < getNArcNum(lattice); a++) {
    ufprintf(file, "[%5d] ", a);
    showNArc(file, getNArc(lattice, a));
  }
  ufprintf(file, "Entry state : %d\n", lattice->entry);
}

void showNLatticeInfo(FILE* file, const NLattice* lattice) {
  int stateN = getNStateNum(lattice), single = 0, most = 0;
  int64_t total = 0;
  for (int s = 0; s < stateN; s++) {
    int n = wholeState(lattice, s) ? getNState(lattice, s)->n : 0;
    single += n == 1;
    most = n > most ? n : most;
    total += n;
  }
  ufprintf(file, "Num of states                   = %d\n", stateN);
  ufprintf(file, "Num of states having single arc = %d\n", single);
  ufprintf(file, "Num of arc                      = %d\n", getNArcNum(lattice));
  ufprintf(file, "Num of max outbound arcs        = %d\n", most);
  ufprintf(file, "Num of average outbound arcs    = %d\n", stateN ? (int)(total / stateN) : 0);
}

int64_t sizeNArc(const NArc* arc) {
  (void)arc;
  return sizeof(NArc);
}
int64_t sizeMArc(const MArc* arc) { return 16 + 4 * (int64_t)arc->n; }
int64_t sizeMState(const MState* state) { return 4 + 4 * (int64_t)state->n; }
int64_t sizeMEState(const MEState* state) { return 8 + 4 * (int64_t)state->n; }
int64_t sizeMEXState(const MEState* state, int stateFlags) {
  return (stateFlags & STATE_FOLDED) ? 0 : sizeMEState(state);
}

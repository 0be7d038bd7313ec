// The FSM network file: a record count, the largest state id, then per arc or exit record a
// presence byte and the fields it announces.
#include "EpsilonPaths.h"
#include "base/Error.h"
#include "Lattice.h"
#include "base/MemImage.h"
#include "model/ModelChunk.h"
#include "base/SysIo.h"

enum { FSM_FROM = 1, FSM_TO = 2, FSM_IN = 4, FSM_OUT = 8, FSM_WEIGHT = 16 };

int readFSMLattice(FILE* file, Lattice* net, int flag) {
  if (readOptionalHeader(file, "readFSMLattice") != 0) return -1;
  return readFSMLatticeV20(file, net, flag);
}

static int readField(FILE* file, void* value, const char* name) {
  if (ufread(value, 4, 1, file) == 1) return 0;
  LError(ERR_READ, "readFSMLattice", "Fail to read %s", name);
  return -1;
}

// A state id must lie in the range the file announced; -1 stands for "none" where allowed.
static int checkStateId(int32_t id, int32_t largest, bool noneAllowed, const char* name) {
  if ((id >= 0 && id <= largest) || (noneAllowed && id == -1)) return 0;
  LError(ERR_READ, "readFSMLattice", "Fail to read %s", name);
  return -1;
}

int readFSMLatticeV20(FILE* file, Lattice* net, int flag) {
  static const char* function = "readFSMLattice";
  if (flag == 0) return -1;
  int32_t arcN, stateN;
  if (readField(file, &arcN, "arcN") != 0) return -1;
  long left = ufremaining(file);
  // Every record takes at least its presence byte.
  if (arcN < 0 || (left >= 0 && arcN > left)) {
    LError(ERR_READ, function, "Fail to read arcN");
    return -1;
  }
  if (readField(file, &stateN, "stateN") != 0) return -1;
  // A record names at most two states, so larger ids than that would be gaps that only
  // serve to make per-state tables huge.
  if (stateN < -1 || stateN > 2 * (int64_t)arcN + 1024) {
    LError(ERR_READ, function, "Fail to read stateN");
    return -1;
  }
  StateHashSet* states = createStateHashSet(stateN + 1);
  if (!states) {
    LError(ERR_CREATE, function, "Fail to create StateHashSet");
    return -1;
  }
  freeStateHashSet(net->states);
  net->states = states;
  for (int32_t i = 0; i < arcN; i++) {
    uint8_t present;
    if (ufread(&present, 1, 1, file) != 1) {
      LError(ERR_READ, function, "Fail to read flag");
      return -1;
    }
    Arc values{-1, -1, 0.0f, -1, -1, {nullptr}};
    if ((present & FSM_FROM) && readField(file, &values.fromState, "fromState") != 0) return -1;
    if ((present & FSM_TO) && readField(file, &values.toState, "toState") != 0) return -1;
    if ((present & FSM_IN) && readField(file, &values.inSym, "inSym") != 0) return -1;
    if ((present & FSM_OUT) && readField(file, &values.outSym, "outSym") != 0) return -1;
    if ((present & FSM_WEIGHT) && readField(file, &values.weight, "weight") != 0) return -1;
    bool isArc = (present & (FSM_FROM | FSM_TO)) == (FSM_FROM | FSM_TO);
    if (checkStateId(values.fromState, stateN, false, "fromState") != 0 ||
        checkStateId(values.toState, stateN, !isArc, "toState") != 0)
      return -1;
    Arc* arc = createArc();
    if (!arc || addAutoSetData(net->arcs, arc) < 0) {
      freeArc(arc);
      LError(ERR_CREATE, function, "Fail to create Arc");
      return -1;
    }
    *arc = values;
    State* from = getLState(net, values.fromState);
    if (!from && !(from = createLState(net, values.fromState))) return -1;
    if (values.toState >= 0 && !getLState(net, values.toState) && !createLState(net, values.toState)) return -1;
    if (isArc) {
      if (addArc(from, net->arcs->count - 1) < 0) return -1;
    } else {
      from->flag = 1;
      setExitStateWeight(net->exits, values.fromState, values.weight);
    }
  }
  const char* fault = findEpsilonFault(
      net->arcs->count,
      [net](int a) {
        const Arc* arc = getLArc(net, a);
        return arc && !hasHMM(arc);
      },
      [net](int a, const int32_t** list, int32_t*) {
        const State* state = getLState(net, getLArc(net, a)->toState);
        *list = state ? state->arcP : nullptr;
        return state ? (int)state->count : 0;
      });
  if (fault) {
    LError(ERR_RANGE, function, "Epsilon arcs: %s", fault);
    return -1;
  }
  checkEntryState(net);
  return 0;
}

static int writeField(FILE* file, const void* value, int width, const char* name) {
  if (ufwrite(value, (size_t)width, 1, file) == 1) return 0;
  LError(ERR_WRITE, "saveFSMLattice", "Fail to write %s", name);
  return -1;
}

// Exit records are written without their to-state, so that they read back as exit records.
static int saveBinaryArc(FILE* file, const Arc* arc) {
  bool exit = arc->toState < 0;
  uint8_t present = exit ? FSM_FROM | FSM_IN | FSM_OUT | FSM_WEIGHT : FSM_FROM | FSM_TO | FSM_IN | FSM_OUT | FSM_WEIGHT;
  if (writeField(file, &present, 1, "flag") != 0) return -1;
  if (writeField(file, &arc->fromState, 4, "fromState") != 0) return -1;
  if (!exit && writeField(file, &arc->toState, 4, "toState") != 0) return -1;
  if (writeField(file, &arc->inSym, 4, "inSym") != 0) return -1;
  if (writeField(file, &arc->outSym, 4, "outSym") != 0) return -1;
  return writeField(file, &arc->weight, 4, "weight");
}

int saveFSMLattice(FILE* file, const Lattice* net, int binary) {
  int32_t arcN = net->arcs->count;
  if (!binary) {
    for (int32_t i = 0; i < arcN; i++) {
      const Arc* arc = (const Arc*)net->arcs->items[i];
      if (ufprintf(file, "%d %d %d %d %f\n", arc->fromState, arc->toState, arc->inSym, arc->outSym, arc->weight) < 0) {
        LError(ERR_WRITE, "saveFSMLattice", "Fail to write flag");
        return -1;
      }
    }
    return 0;
  }
  int32_t stateN = getLargestStateId(net->states);
  if (writeField(file, &arcN, 4, "arcN") != 0 || writeField(file, &stateN, 4, "stateN") != 0) return -1;
  for (int32_t i = 0; i < arcN; i++)
    if (saveBinaryArc(file, (const Arc*)net->arcs->items[i]) != 0) return -1;
  return 0;
}

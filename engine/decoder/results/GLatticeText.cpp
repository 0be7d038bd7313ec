#include "GLatticeText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/LogAdd.h"
#include "base/NumberSet.h"
#include "base/SysIo.h"

namespace {

// Where walk output goes: a fixed buffer (cut when full), a growing string, or a file.
struct Sink {
  char* text = nullptr;
  size_t capacity = 0;
  size_t length = 0;
  bool grows = false;
  bool failed = false;
  FILE* file = nullptr;

  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char scratch[OUTSYM_NAME_SIZE + 128];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (n < 0) return;
    size_t len = strnlen(scratch, sizeof scratch);
    if (file) {
      if (ufwrite(scratch, 1, len, file) != len) failed = true;
      return;
    }
    if (grows && length + len + 1 > capacity) {
      char* bigger = (char*)urealloc(text, length + len + 1);
      if (!bigger) {
        failed = true;
        return;
      }
      text = bigger;
      capacity = length + len + 1;
    }
    if (capacity == 0) return;
    size_t room = capacity - 1 - length;
    if (len > room) len = room;
    memcpy(text + length, scratch, len);
    length += len;
    text[length] = 0;
  }
};

// How a walk names and numbers arcs: through the classic arc set or the compiled network;
// flags < 0 for the plain forms (output name and id).
struct Naming {
  const AutoSet* arcs;
  const NLattice* net;
  const SymbolHashSet* symbols;
  int flags;
  const char* joint;  // between joined names
  int width;          // of kinds 0 and 1
};

// The output and input symbols of the network arc a word-graph label names; false when there
// is no such arc.
bool symbolsOf(const Naming& n, int32_t label, int32_t* outSym, int32_t* inSym) {
  if (n.net) {
    const NArc* arc = label >= 0 && label < getNArcNum(n.net) ? getNArc(n.net, label) : nullptr;
    if (!arc) return false;
    *outSym = arc->out;
    *inSym = getNArcModel(arc);
    return true;
  }
  const Arc* arc = (const Arc*)getData(n.arcs, label);
  if (!arc) return false;
  *outSym = arc->outSym;
  *inSym = arc->inSym;
  return true;
}

void nameOfLabel(const Naming& n, int32_t label, char* name) {
  int32_t outSym, inSym;
  name[0] = 0;
  if (symbolsOf(n, label, &outSym, &inSym))
    getSymbolsNameJoined(outSym, inSym, n.symbols, n.flags < 0 ? 1 : n.flags, n.joint, name);
}

void nameOf(const Naming& n, const GArc* garc, char* name) { nameOfLabel(n, garc->sym, name); }

int idOf(const Naming& n, const GArc* garc) {
  int32_t outSym, inSym;
  if (!symbolsOf(n, garc->sym, &outSym, &inSym)) return -1;
  return n.flags < 0 || (n.flags & 1) ? outSym : inSym;
}

void addArcText(Sink* sink, const Naming& n, const GArc* garc, int kind, double* total) {
  char name[OUTSYM_NAME_SIZE];
  float score = AL2F(garc->score);
  switch (kind) {
    case 0:
      sink->add("%5d %5d %*d %10.2f\n", garc->start, garc->end, n.width, idOf(n, garc), score);
      break;
    case 1:
      nameOf(n, garc, name);
      sink->add("%5d %5d %*s %10.2f\n", garc->start, garc->end, n.width, name, score);
      break;
    case 2:
    case 5:
      nameOf(n, garc, name);
      if (!isItNullString(name)) sink->add("%s", name);
      if (kind == 5) *total += score;
      break;
    case 3:
      nameOf(n, garc, name);
      if (!isItNullString(name)) sink->add("%s%s", sink->length > 0 ? "\n" : "", name);
      break;
    case 4:
      sink->add("%s%d %f", sink->length > 0 ? "\n" : "", idOf(n, garc), score);
      break;
    default:
      break;
  }
}

// Walks the state graph from a state: its arcs' text first, then on from each arc's state.
// The builders join states only to later frames; other arcs are not followed.
void walk(const GLattice* graph, const State* state, Sink* sink, const Naming& n, int kind, double* total) {
  for (int32_t i = 0; i < state->count; i++) {
    const GArc* arc = getGLArc(graph, state->arcP[i]);
    if (arc) addArcText(sink, n, arc, kind, total);
  }
  for (int32_t i = 0; i < state->count; i++) {
    const GArc* arc = getGLArc(graph, state->arcP[i]);
    const State* next = arc && arc->to > state->id ? getGLState(graph, arc->to) : nullptr;
    if (next) walk(graph, next, sink, n, kind, total);
  }
}

void walkGraph(const GLattice* graph, Sink* sink, const Naming& n, int kind) {
  double total = 0.0;
  const State* entry = getGLEntryState(graph);
  if (entry) walk(graph, entry, sink, n, kind, &total);
  if (kind == 5) sink->add(" %f", total);
}

char* intoBuffer(const GLattice* graph, const Naming& n, int kind, char* buffer, size_t capacity) {
  Sink sink;
  sink.text = buffer;
  sink.capacity = capacity;
  if (capacity > 0) buffer[0] = 0;
  walkGraph(graph, &sink, n, kind);
  return buffer;
}

char* grownString(const GLattice* graph, const Naming& n, int kind) {
  Sink sink;
  sink.grows = true;
  sink.text = (char*)umalloc(1);
  if (!sink.text) return nullptr;
  sink.text[0] = 0;
  sink.capacity = 1;
  walkGraph(graph, &sink, n, kind);
  if (sink.failed) {
    ufree(sink.text);
    return nullptr;
  }
  return sink.text;
}

void decorate(FILE* file, const GLattice* graph, const Naming& n) {
  Sink sink;
  sink.file = file;
  walkGraph(graph, &sink, n, 1);
}

}  // namespace

char* getGLatticeString(const GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols, int kind) {
  static char buffer[GLATTICE_TEXT_SIZE];
  return intoBuffer(graph, Naming{arcs, nullptr, symbols, -1, "%%", 10}, kind, buffer, sizeof buffer);
}

char* getGLatticeStringExt(const GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols, int flags,
                           int kind) {
  static char buffer[GLATTICE_TEXT_SIZE];
  return intoBuffer(graph, Naming{arcs, nullptr, symbols, flags, "%%", 20}, kind, buffer, sizeof buffer);
}

char* getGLatticeStringExtMT(const GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols, int flags,
                             int kind, char* buffer, size_t capacity) {
  return intoBuffer(graph, Naming{arcs, nullptr, symbols, flags, "%%", 20}, kind, buffer, capacity);
}

char* getGLatticeLongString(const GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols, int named) {
  return grownString(graph, Naming{arcs, nullptr, symbols, -1, "%%", 10}, named ? 1 : 0);
}

char* getGLatticeLongStringExt(const GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols, int flags,
                               int named) {
  return grownString(graph, Naming{arcs, nullptr, symbols, flags, "%%", 20}, named ? 1 : 0);
}

void decorateGLattice(FILE* file, const GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols) {
  decorate(file, graph, Naming{arcs, nullptr, symbols, -1, "%", 10});
}

void decorateGLatticeFP(FILE* file, const GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols,
                        int flags) {
  decorate(file, graph, Naming{arcs, nullptr, symbols, flags, "%", 10});
}

namespace {

// Node order: time, then score, then id. The scores are compared as they are: a tolerance
// would make the order intransitive, which no sort can honour.
bool nodeBefore(const GLattice* graph, int32_t a, int32_t b) {
  const GNode* x = getGLNode(graph, a);
  const GNode* y = getGLNode(graph, b);
  if (x->time != y->time) return x->time < y->time;
  if (x->score != y->score) return x->score < y->score;
  return x->id < y->id;
}

// Link order: start node position, end node position, arc index.
bool linkBefore(const GLattice* g, int32_t i, int32_t j) {
  const GArc* x = getGLArc(g, i);
  const GArc* y = getGLArc(g, j);
  int xs = getGLNode(g, x->from)->index, ys = getGLNode(g, y->from)->index;
  if (xs != ys) return xs < ys;
  int xe = getGLNode(g, x->to)->index, ye = getGLNode(g, y->to)->index;
  if (xe != ye) return xe < ye;
  return i < j;
}

}  // namespace

namespace {

// How SLF node words are named: by the network arc of a node's label, or (word-boundary-
// adjusted graphs) by the label as a symbol id.
struct NodeWords {
  Naming naming;
  bool labelIsWord;
};

// Writes the word lattice; the classic order sorts every node, the SIMD order keeps node 0
// first and sorts the others.
int writeSLF(FILE* file, GLattice* graph, const NodeWords& words, bool firstNodeStays) {
  Sink sink;
  sink.file = file;
  int32_t nodeN = graph->nodes->idCounter, arcN = graph->arcs->count;
  sink.add("VERSION=1.0\n");
  sink.add("N=%d\tL=%d\n", nodeN, arcN);
  std::vector<int32_t> order;
  for (int32_t id = 0; id < nodeN; id++)
    if (getGLNode(graph, id)) order.push_back(id);
  size_t sorted = firstNodeStays && !order.empty() && order[0] == 0 ? 1 : 0;
  std::sort(order.begin() + (long)sorted, order.end(),
            [graph](int32_t a, int32_t b) { return nodeBefore(graph, a, b); });
  for (size_t p = 0; p < order.size(); p++) getGLNode(graph, order[p])->index = (int32_t)p;
  char name[OUTSYM_NAME_SIZE];
  for (size_t p = 0; p < order.size(); p++) {
    const GNode* node = getGLNode(graph, order[p]);
    if (p == 0) {
      sink.add("I=%d\tt=%d\tW=!NULL\n", 0, node->time);
      continue;
    }
    name[0] = 0;
    if (words.labelIsWord) {
      const Symbol* word = words.naming.symbols && node->sym >= 0
                               ? (const Symbol*)getHashData(words.naming.symbols, (uint32_t)node->sym)
                               : nullptr;
      const char* stored = word ? getSymbolName(word) : nullptr;
      if (stored) snprintf(name, sizeof name, "%s", stored);
    } else {
      nameOfLabel(words.naming, node->sym, name);
    }
    sink.add("I=%d\tt=%d\tW=%s\n", (int)p, node->time, name[0] ? name : "!NULL");
  }
  std::vector<int32_t> links;
  for (int32_t i = 0; i < arcN; i++) {
    const GArc* arc = getGLArc(graph, i);
    if (getGLNode(graph, arc->from) && getGLNode(graph, arc->to)) links.push_back(i);
  }
  std::sort(links.begin(), links.end(), [graph](int32_t i, int32_t j) { return linkBefore(graph, i, j); });
  for (size_t j = 0; j < links.size(); j++) {
    const GArc* arc = getGLArc(graph, links[j]);
    sink.add("J=%d\tS=%d\tE=%d\ta=%f\tl=0.0\n", (int)j, getGLNode(graph, arc->from)->index,
             getGLNode(graph, arc->to)->index, arc->score);
  }
  return sink.failed ? -1 : 0;
}

}  // namespace

int writeGLatticeSLF(FILE* file, GLattice* graph, const AutoSet* arcs, const SymbolHashSet* symbols) {
  return writeSLF(file, graph, NodeWords{Naming{arcs, nullptr, symbols, -1, "%", 10}, false}, false);
}

int writeSGLatticeSLF(FILE* file, GLattice* graph, const NLattice* net, const SymbolHashSet* symbols, int flags) {
  return writeSLF(file, graph, NodeWords{Naming{nullptr, net, symbols, flags, "%", 10}, false}, true);
}

int writeSGLatticeSLFAdjustWB(FILE* file, GLattice* graph, const NLattice* ignored, const SymbolHashSet* symbols) {
  (void)ignored;
  return writeSLF(file, graph, NodeWords{Naming{nullptr, nullptr, symbols, 1, "%", 10}, true}, true);
}

int writeSGLatticeSLFExt(FILE* file, GLattice* graph, const NLattice* net, const SymbolHashSet* symbols, int flags,
                         int mode) {
  if (mode == 0) return writeSGLatticeSLF(file, graph, net, symbols, flags);
  if (mode == 1) return writeSGLatticeSLFAdjustWB(file, graph, net, symbols);
  return 0;
}

char* getSGLatticeString(const GLattice* graph, const NLattice* net, const SymbolHashSet* symbols, int kind) {
  static char buffer[GLATTICE_TEXT_SIZE];
  return intoBuffer(graph, Naming{nullptr, net, symbols, -1, "%%", 10}, kind, buffer, sizeof buffer);
}

char* getSGLatticeStringExt(const GLattice* graph, const NLattice* net, const SymbolHashSet* symbols, int flags,
                            int kind) {
  static char buffer[GLATTICE_TEXT_SIZE];
  return intoBuffer(graph, Naming{nullptr, net, symbols, flags, "%%", 10}, kind, buffer, sizeof buffer);
}

char* getSGLatticeStringExtMT(const GLattice* graph, const NLattice* net, const SymbolHashSet* symbols, int flags,
                              int kind, char* buffer, size_t capacity) {
  return intoBuffer(graph, Naming{nullptr, net, symbols, flags, "%%", 10}, kind, buffer, capacity);
}

char* getSGLatticeLongString(const GLattice* graph, const NLattice* net, const SymbolHashSet* symbols, int named) {
  return grownString(graph, Naming{nullptr, net, symbols, -1, "%%", 10}, named ? 1 : 0);
}

void decorateSGLattice(FILE* file, const GLattice* graph, const NLattice* net, const SymbolHashSet* symbols) {
  decorate(file, graph, Naming{nullptr, net, symbols, -1, "%", 10});
}

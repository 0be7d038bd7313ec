#include "GLattice.h"

#include <cstring>

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/SysIo.h"

enum { GLATTICE_SIZE = 5701 };

GNode* createGNode() {
  GNode* node = (GNode*)ucalloc(1, sizeof(GNode));
  if (!node) {
    LError(ERR_CREATE, "createGNode", "Fail to create GNode");
    return nullptr;
  }
  node->id = node->sym = node->time = -1;
  node->score = LZERO;
  return node;
}

static void* createGNodeItem() { return createGNode(); }

void freeGNode(void* item) {
  GNode* node = (GNode*)item;
  if (!node) return;
  ufree(node->farcP);
  ufree(node->parcP);
  ufree(node);
}

int sizeGNode(const void* item) {
  const GNode* node = (const GNode*)item;
  return 52 + 4 * (node->follN + node->predN);
}

int saveGNode(FILE* file, const void* item, int flag) {
  if (flag == 0) return 1;
  const GNode* node = (const GNode*)item;
  int32_t head[6];
  head[0] = node->id;
  head[1] = node->sym;
  head[2] = node->time;
  memcpy(&head[3], &node->score, 4);
  head[4] = node->follN;
  head[5] = node->predN;
  if (ufwrite(head, 4, 6, file) != 6) return -1;
  if (node->follN > 0 && ufwrite(node->farcP, 4, (size_t)node->follN, file) != (size_t)node->follN) return -1;
  if (node->predN > 0 && ufwrite(node->parcP, 4, (size_t)node->predN, file) != (size_t)node->predN) return -1;
  return 1;
}

// Reads n indices into a fresh list; null (and *ok false) when they are not all there.
static int32_t* readIndices(FILE* file, int32_t n, bool* ok) {
  long left = ufremaining(file);
  if (n < 0 || (left >= 0 && n > left / 4)) {
    *ok = false;
    return nullptr;
  }
  int32_t* list = (int32_t*)umalloc((size_t)(n > 0 ? n : 1) * 4);
  *ok = list && ufread(list, 4, (size_t)n, file) == (size_t)n;
  if (!*ok) {
    ufree(list);
    return nullptr;
  }
  return list;
}

int readGNode(FILE* file, void* item, int flag) {
  if (flag == 0) return 0;
  GNode* node = (GNode*)item;
  int32_t head[6];
  if (ufread(head, 4, 6, file) != 6) return -1;
  bool ok;
  int32_t* foll = readIndices(file, head[4], &ok);
  if (!ok) return -1;
  int32_t* pred = readIndices(file, head[5], &ok);
  if (!ok) {
    ufree(foll);
    return -1;
  }
  ufree(node->farcP);
  ufree(node->parcP);
  node->id = head[0];
  node->sym = head[1];
  node->time = head[2];
  memcpy(&node->score, &head[3], 4);
  node->follN = node->follCapacity = head[4];
  node->predN = node->predCapacity = head[5];
  node->farcP = foll;
  node->parcP = pred;
  return 0;
}

void showGNode(FILE* file, const GNode* node) {
  ufprintf(file, "gnode-id=%5d, sym=%d, time=%d, score=%f :", node->id, node->sym, node->time, node->score);
  for (int32_t i = 0; i < node->follN; i++) ufprintf(file, "%10d", node->farcP[i]);
  ufprintf(file, "\n");
  for (int32_t i = 0; i < node->predN; i++) ufprintf(file, "%10d", node->parcP[i]);
  ufprintf(file, "\n");
}

static void showGNodeItem(FILE* file, const void* node) { showGNode(file, (const GNode*)node); }

GArc* createGArc() {
  GArc* arc = (GArc*)umalloc(sizeof(GArc));
  if (!arc) {
    LError(ERR_CREATE, "createGArc", "Fail to create GArc");
    return nullptr;
  }
  *arc = GArc{-1, -1, -1, -1, -1, LZERO, LZERO, LZERO};
  return arc;
}

static void* createGArcItem() { return createGArc(); }
void freeGArc(void* arc) { ufree(arc); }
int sizeGArc(const void*) { return (int)sizeof(GArc); }
int saveGArc(FILE* file, const void* arc, int) { return ufwrite(arc, sizeof(GArc), 1, file) == 1 ? 1 : -1; }
int readGArc(FILE* file, void* arc, int) { return ufread(arc, sizeof(GArc), 1, file) == 1 ? 0 : -1; }

void showGArc(FILE* file, const GArc* arc) {
  ufprintf(file, "%5d %5d %5d %5f\n", arc->sym, arc->start, arc->end, arc->score);
}

static void showGArcItem(FILE* file, const void* arc) { showGArc(file, (const GArc*)arc); }

// Appends to a growing index list (count + count/2 + 1 when full, new slots -1).
static int appendIndex(int32_t** list, int32_t* count, int32_t* capacity, int32_t value) {
  if (*count == *capacity) {
    int64_t grown = (int64_t)*count + *count / 2 + 1;
    int32_t* bigger = grown > INT32_MAX / 4 ? nullptr : (int32_t*)urealloc(*list, (size_t)grown * 4);
    if (!bigger) return -1;
    for (int64_t i = *capacity; i < grown; i++) bigger[i] = -1;
    *list = bigger;
    *capacity = (int32_t)grown;
  }
  (*list)[(*count)++] = value;
  return 0;
}

int addFollGArc(GNode* node, int32_t arcIndex) {
  if (appendIndex(&node->farcP, &node->follN, &node->follCapacity, arcIndex) == 0) return 0;
  LError(ERR_CREATE, "addFollGArc", "Fail to create farcP");
  return -1;
}

int addPredGArc(GNode* node, int32_t arcIndex) {
  if (appendIndex(&node->parcP, &node->predN, &node->predCapacity, arcIndex) == 0) return 0;
  LError(ERR_CREATE, "addPredGArc", "Fail to create parcP");
  return -1;
}

static void removeIndex(int32_t* list, int32_t* count, int position) {
  if (position < 0 || position >= *count) return;
  memmove(list + position, list + position + 1, (size_t)(*count - position - 1) * 4);
  list[--*count] = -1;
}

void delFollGArc(GNode* node, int position) { removeIndex(node->farcP, &node->follN, position); }
void delPredGArc(GNode* node, int position) { removeIndex(node->parcP, &node->predN, position); }

AutoSet* createGArcSet(int capacity) {
  return createAutoSet(capacity, createGArcItem, freeGArc, sizeGArc, saveGArc, readGArc, showGArcItem);
}
void freeGArcSet(AutoSet* set) {
  if (set) freeAutoSet(set);
}
int saveGArcSet(FILE* file, const AutoSet* set, int flag) { return saveAutoSet(file, set, flag); }
int readGArcSet(FILE* file, AutoSet* set, int flag) { return readAutoSet(file, set, flag); }

AutoSet* createGNodeSet(int capacity) {
  return createAutoSet(capacity, createGNodeItem, freeGNode, sizeGNode, saveGNode, readGNode, showGNodeItem);
}
void freeGNodeSet(AutoSet* set) {
  if (set) freeAutoSet(set);
}
int saveGNodeSet(FILE* file, const AutoSet* set, int flag) { return saveAutoSet(file, set, flag); }
int readGNodeSet(FILE* file, AutoSet* set, int flag) { return readAutoSet(file, set, flag); }

HashSet* createGNodeHashSet(int buckets) {
  return createHashSet(buckets, createGNodeItem, freeGNode, sizeGNode, saveGNode, readGNode, showGNodeItem);
}
void freeGNodeHashSet(HashSet* set) {
  if (set) freeHashSet(set);
}
int saveGNodeHashSet(FILE* file, const HashSet* set, int flag) { return saveHashSet(file, set, flag); }
int readGNodeHashSet(FILE* file, HashSet* set, int flag) { return readHashSet(file, set, flag); }

GLattice* createGLattice() {
  GLattice* graph = (GLattice*)ucalloc(1, sizeof(GLattice));
  if (!graph) {
    LError(ERR_CREATE, "createGLattice", "Fail to create GLattice");
    return nullptr;
  }
  graph->arcs = createGArcSet(GLATTICE_SIZE);
  graph->states = createStateHashSet(GLATTICE_SIZE);
  graph->nodes = createGNodeHashSet(GLATTICE_SIZE);
  if (!graph->arcs || !graph->states || !graph->nodes) {
    freeGLattice(graph);
    return nullptr;
  }
  return graph;
}

void freeGLattice(GLattice* graph) {
  if (!graph) return;
  freeGNodeHashSet(graph->nodes);
  freeGArcSet(graph->arcs);
  freeStateHashSet(graph->states);
  ufree(graph);
}

GNode* createGLNode(GLattice* graph, int32_t id) {
  GNode* node = id >= 0 && !getGLNode(graph, id) ? createGNode() : nullptr;
  if (node) node->id = id;
  if (!node || !addHashData(graph->nodes, (uint32_t)id, node)) {
    freeGNode(node);
    LError(ERR_CREATE, "createGLNode", "Fail to create GLNode");
    return nullptr;
  }
  return node;
}

// Appends a word arc; null after a report under `function`.
static GArc* appendGArc(GLattice* graph, const GArc& values, const char* function) {
  GArc* arc = createGArc();
  if (!arc || addAutoSetData(graph->arcs, arc) < 0) {
    freeGArc(arc);
    LError(ERR_CREATE, function, "Fail to create GArc");
    return nullptr;
  }
  *arc = values;
  return arc;
}

GArc* linkGLNode(GLattice* graph, int32_t from, int32_t to, int32_t sym, int32_t start, int32_t end, float score) {
  GNode* a = getGLNode(graph, from);
  GNode* b = getGLNode(graph, to);
  if (!a || !b) return nullptr;
  GArc* arc = appendGArc(graph, GArc{from, to, sym, start, end, score, LZERO, LZERO}, "joinGLNode");
  int32_t index = graph->arcs->count - 1;
  if (!arc || addFollGArc(a, index) < 0 || addPredGArc(b, index) < 0) return nullptr;
  return arc;
}

GNode* getGLNode(const GLattice* graph, int32_t id) {
  return id >= 0 ? (GNode*)getHashData(graph->nodes, (uint32_t)id) : nullptr;
}

GNode* getGLEntryNode(const GLattice* graph) { return getGLNode(graph, 0); }

State* createGLState(GLattice* graph, int32_t frame) {
  State* state = frame >= 0 && !getGLState(graph, frame) ? createState() : nullptr;
  if (state) state->id = frame;
  if (!state || !addHashData(graph->states, (uint32_t)frame, state)) {
    freeState(state);
    LError(ERR_CREATE, "createGLState", "Fail to create GLState");
    return nullptr;
  }
  return state;
}

GArc* joinGLState(GLattice* graph, int32_t from, int32_t to, int32_t sym, int32_t start, int32_t end, float score) {
  State* state = getGLState(graph, from);
  if (!state || !getGLState(graph, to)) return nullptr;
  GArc* arc = appendGArc(graph, GArc{from, to, sym, start, end, score, LZERO, LZERO}, "joinGLState");
  if (!arc || addArc(state, graph->arcs->count - 1) < 0) return nullptr;
  return arc;
}

State* getGLState(const GLattice* graph, int32_t frame) {
  return frame >= 0 ? (State*)getHashData(graph->states, (uint32_t)frame) : nullptr;
}

State* getGLEntryState(const GLattice* graph) { return getGLState(graph, 0); }

GArc* getGLArc(const GLattice* graph, int32_t index) { return (GArc*)getData(graph->arcs, index); }

int showGLattice(FILE* file, const GLattice* graph) {
  showHashSet(file, graph->states);
  for (int i = 0; i < graph->arcs->count; i++) showGArc(file, (const GArc*)graph->arcs->items[i]);
  return graph->arcs->count;
}

void showGLatticeExt(const GLattice* graph) {
  for (int32_t id = 0; id < graph->nodes->idCounter; id++) {
    const GNode* node = getGLNode(graph, id);
    if (node) printf("I=%d\tt=%d\tW=%d\n", node->id, node->time, node->sym);
  }
  for (int i = 0; i < graph->arcs->count; i++) {
    const GArc* arc = (const GArc*)graph->arcs->items[i];
    printf("J=%d\tS=%d\tE=%d\ta=%f\n", i, arc->from, arc->to, arc->score);
  }
}

// The symbol's name in a set, or null.
static const char* nameIn(const SymbolHashSet* set, int32_t id) {
  const Symbol* symbol = set && id >= 0 ? (const Symbol*)getHashData(set, (uint32_t)id) : nullptr;
  return symbol ? getSymbolName(symbol) : nullptr;
}

static void copyName(char* buffer, const char* name) {
  size_t len = name ? strnlen(name, OUTSYM_NAME_SIZE - 1) : 0;
  if (len) memcpy(buffer, name, len);
  buffer[len] = 0;
}

char* getSymbolsNameJoined(int32_t outSym, int32_t inSym, const SymbolHashSet* symbols, int flags, const char* joint,
                           char* buffer) {
  const SymbolHashSet* inputs = symbols ? symbols->next : nullptr;
  const char* out = nameIn(symbols, outSym);
  switch (flags) {
    case 1:
      copyName(buffer, out);
      break;
    case 2:
      if (inputs) copyName(buffer, nameIn(inputs, inSym));
      break;
    case 3:
      copyName(buffer, out);
      if (inputs) {
        size_t len = strlen(buffer);
        snprintf(buffer + len, OUTSYM_NAME_SIZE - len, "%s%s", joint, nameIn(inputs, inSym) ? nameIn(inputs, inSym) : "");
      }
      break;
    default:
      break;
  }
  return buffer;
}

char* getOutSymNameJoined(const Arc* arc, const SymbolHashSet* symbols, int flags, const char* joint, char* buffer) {
  return getSymbolsNameJoined(arc->outSym, arc->inSym, symbols, flags, joint, buffer);
}

char* getSOutSymNameMT(const NArc* arc, const SymbolHashSet* symbols, int flags, char* buffer) {
  return getSymbolsNameJoined(arc->out, getNArcModel(arc), symbols, flags, "%%", buffer);
}

char* getSOutSymName(const NArc* arc, const SymbolHashSet* symbols, int flags) {
  static char buffer[OUTSYM_NAME_SIZE];
  return getSOutSymNameMT(arc, symbols, flags, buffer);
}

char* getOutSymNameMT(const Arc* arc, const SymbolHashSet* symbols, int flags, char* buffer) {
  return getOutSymNameJoined(arc, symbols, flags, "%%", buffer);
}

char* getOutSymName(const Arc* arc, const SymbolHashSet* symbols, int flags) {
  static char buffer[OUTSYM_NAME_SIZE];
  return getOutSymNameMT(arc, symbols, flags, buffer);
}

int isItNullString(const char* word) {
  static const char* const nullWords[] = {"<s>", "</s>", "<eps>", "SENT_START", "SENT_STR", "SENT_END"};
  if (!word) return 0;
  for (const char* w : nullWords)
    if (strcmp(word, w) == 0) return 1;
  return 0;
}

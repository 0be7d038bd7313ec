// Result word graphs: a node graph (the word lattice written as SLF) and a state graph keyed
// by frame (walked for result texts) over one set of word arcs, and the output names that
// turn a network arc into text.
#pragma once

#include <cstdint>
#include <cstdio>

#include "network/Arc.h"
#include "base/AutoSet.h"
#include "base/HashSet.h"
#include "network/SimdLattice.h"
#include "network/State.h"
#include "base/Symbol.h"

enum { OUTSYM_NAME_SIZE = 1024 };

typedef struct GNode {
  int32_t id;
  int32_t sym;    // network arc of the node's word
  int32_t time;   // frame after the word's last frame
  int32_t index;  // scratch: position in a written file
  float score;
  int32_t follCapacity;
  int32_t predCapacity;
  int32_t follN;
  int32_t* farcP;
  int32_t predN;
  int32_t* parcP;
} GNode;

typedef struct GArc {
  int32_t from;
  int32_t to;
  int32_t sym;    // network arc of the word
  int32_t start;  // first frame
  int32_t end;    // frame after the last frame
  float score;
  float score2;
  float score3;
} GArc;
static_assert(sizeof(GArc) == 32, "word-graph arcs are 32 bytes");

typedef struct GLattice {
  AutoSet* arcs;
  StateHashSet* states;
  HashSet* nodes;
} GLattice;

GNode* createGNode();
void freeGNode(void* node);
int sizeGNode(const void* node);
int saveGNode(FILE* file, const void* node, int flag);
int readGNode(FILE* file, void* node, int flag);
void showGNode(FILE* file, const GNode* node);
GArc* createGArc();
void freeGArc(void* arc);
int sizeGArc(const void* arc);
int saveGArc(FILE* file, const void* arc, int flag);
int readGArc(FILE* file, void* arc, int flag);
void showGArc(FILE* file, const GArc* arc);
int addFollGArc(GNode* node, int32_t arcIndex);
int addPredGArc(GNode* node, int32_t arcIndex);
void delFollGArc(GNode* node, int position);
void delPredGArc(GNode* node, int position);

AutoSet* createGArcSet(int capacity);
void freeGArcSet(AutoSet* set);
int saveGArcSet(FILE* file, const AutoSet* set, int flag);
int readGArcSet(FILE* file, AutoSet* set, int flag);
AutoSet* createGNodeSet(int capacity);
void freeGNodeSet(AutoSet* set);
int saveGNodeSet(FILE* file, const AutoSet* set, int flag);
int readGNodeSet(FILE* file, AutoSet* set, int flag);
HashSet* createGNodeHashSet(int buckets);
void freeGNodeHashSet(HashSet* set);
int saveGNodeHashSet(FILE* file, const HashSet* set, int flag);
int readGNodeHashSet(FILE* file, HashSet* set, int flag);

GLattice* createGLattice();
void freeGLattice(GLattice* graph);
GNode* createGLNode(GLattice* graph, int32_t id);
GArc* linkGLNode(GLattice* graph, int32_t from, int32_t to, int32_t sym, int32_t start, int32_t end, float score);
GNode* getGLNode(const GLattice* graph, int32_t id);
GNode* getGLEntryNode(const GLattice* graph);
State* createGLState(GLattice* graph, int32_t frame);
GArc* joinGLState(GLattice* graph, int32_t from, int32_t to, int32_t sym, int32_t start, int32_t end, float score);
State* getGLState(const GLattice* graph, int32_t frame);
State* getGLEntryState(const GLattice* graph);
GArc* getGLArc(const GLattice* graph, int32_t index);
int showGLattice(FILE* file, const GLattice* graph);
void showGLatticeExt(const GLattice* graph);

// The name of a classic network arc under the flags (1 output, 2 input from the chained set,
// 3 both joined by "%%"); with flags 0, or 2 without a chained set, the buffer is unchanged.
// Names are cut to fit OUTSYM_NAME_SIZE bytes.
char* getOutSymName(const Arc* arc, const SymbolHashSet* symbols, int flags);
char* getOutSymNameMT(const Arc* arc, const SymbolHashSet* symbols, int flags, char* buffer);
// As getOutSymNameMT, with the given text between joined names.
char* getOutSymNameJoined(const Arc* arc, const SymbolHashSet* symbols, int flags, const char* joint, char* buffer);
char* getSymbolsNameJoined(int32_t outSym, int32_t inSym, const SymbolHashSet* symbols, int flags, const char* joint,
                           char* buffer);
// The same for an arc of the compiled network (input symbol: the low 16 bits of its field).
char* getSOutSymName(const NArc* arc, const SymbolHashSet* symbols, int flags);
char* getSOutSymNameMT(const NArc* arc, const SymbolHashSet* symbols, int flags, char* buffer);
int isItNullString(const char* word);

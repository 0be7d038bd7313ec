// The classic acoustic model: sub-vectors, Gaussian densities, mixtures, transition records
// and HMMs in five sets that refer to one another, with their files, relocation and chains.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ModelChunk.h"

#pragma pack(push, 4)
// A reference between records: an index on disk and in an image, a pointer once relocated.
typedef union ModelRef {
  void* p;
  uint64_t index;
} ModelRef;

typedef struct SVec {
  uint32_t cached;  // 1 when dist holds this frame's distance
  float dist;
  uint32_t dim;
  float pairs[];  // dim pairs (mean, inverse variance), then optional adaptation data
} SVec;

typedef struct PDF {
  float gconst;
  float weight;  // log domain
  uint32_t n;
  ModelRef svec[];  // sub-vectors in feature order
} PDF;

typedef struct GMM {
  uint32_t cached;  // 1 when score holds this frame's score
  float score;
  uint32_t n;
  ModelRef pdf[];
} GMM;

typedef struct TransP {
  uint32_t n;
  float v[];
} TransP;

typedef struct HMM {
  uint32_t S;  // emitting states
  ModelRef transP;
  ModelRef gmm[];  // mixture handles, state 1 first
} HMM;
#pragma pack(pop)

// A reference slot's pointer, read by value (slots are only 4-byte aligned).
inline void* refPtr(const ModelRef* slot) { return slot->p; }

// The separation code that marks adaptation data after a sub-vector's pairs.
constexpr float SVEC_ADAPT_CODE = 313285.0f;

// What a set's pointer table points at for mixtures: the record and one hook slot that holds
// at most one of a back-off history, a multi-condition hook or an alternative-set index.
enum { HOOK_NONE = 0, HOOK_BACKOFF = 1, HOOK_MULTICOND = 2, HOOK_AGMM = 3 };

typedef struct GMMHandle {
  GMM* gmm;
  void* hook;
  int32_t hookKind;  // which refinement the hook holds, so that only its owner frees it
} GMMHandle;


// One record set of the model. The sub-vector set uses the block table, the mixture set its
// handles (which its table points at) and the HMM set its base id.
typedef struct ModelSet {
  int32_t count;
  void** table;
  char* data;
  int32_t* sizes;    // bytes of each record
  int32_t refWidth;  // bytes per reference slot in memory: 8, or 4 for a narrow image
  int32_t blockN;
  int32_t blockSizes[MAX_SVEC_BLOCKS];
  GMMHandle* handles;
  int32_t baseId;
} ModelSet;

typedef ModelSet SVecSet;
typedef ModelSet PDFSet;
typedef ModelSet GMMSet;
typedef ModelSet TransPSet;
typedef ModelSet HMMSet;

struct AGMMSet;

typedef struct AModel {
  SVecSet* svecs;
  PDFSet* pdfs;
  GMMSet* gmms;
  TransPSet* transPs;
  HMMSet* hmms;
  struct AGMMSet* agmms;  // alternative mixtures, only on alternative models
  struct AModel* next;
  int32_t dim;  // feature values a frame must hold for this model (computed when read)
} AModel;

AModel* createAModel();
void freeAModel(AModel* model);
void freeAModelBase(AModel* model);
int readAModel(FILE* file, AModel* model, int flag);
int readAModelImage(FILE* file, AModel* model, int flag);
int saveAModel(FILE* file, AModel* model, int flag);
int saveAModelExt(FILE* file, AModel* model, int flag, int wide, int adapt);
int saveAModelImage(FILE* file, AModel* model, int flag);
int saveAModelImageExt(FILE* file, AModel* model, int flag, int wide, int adapt);
void showAModel(FILE* file, const AModel* model);

void appendAModel(AModel* first, AModel* model);
AModel* deleteAModel(AModel* first, AModel* model);
AModel* getNthAModel(AModel* first, int n);

SVecSet* createSVecSet();
void freeSVecSet(SVecSet* set);
int readSVecSet(FILE* file, SVecSet* set, int flag);
int readSVecSetV20(FILE* file, SVecSet* set, int flag);
int readSVecSetV21(FILE* file, SVecSet* set, int flag);
int readSVecSetV1(FILE* file, SVecSet* set, int flag);
int readSVecSetV2(FILE* file, SVecSet* set, int flag);
int saveSVecSet(FILE* file, SVecSet* set, int flag);
int saveSVecSetV20(FILE* file, SVecSet* set, int flag);
int saveSVecSetV21(FILE* file, SVecSet* set, int flag);
int sizeSVec(const SVec* svec);
int saveSVec(FILE* file, SVec* svec, int size);
void showSVec(FILE* file, const SVec* svec);
void showSVecSet(FILE* file, const SVecSet* set);
void resetSVecSet(SVecSet* set);
int getSVecIndex(const SVecSet* set, const SVec* svec);

PDFSet* createPDFSet();
void freePDFSet(PDFSet* set);
int readPDFSet(FILE* file, PDFSet* set, int flag);
int readPDFSetV20(FILE* file, PDFSet* set, int flag);
int readPDFSetV21(FILE* file, PDFSet* set, int flag);
int savePDFSet(FILE* file, PDFSet* set, int flag);
int savePDFSetV20(FILE* file, PDFSet* set, int flag);
int savePDFSetV21(FILE* file, PDFSet* set, int flag);
int sizePDF(const PDF* pdf);
void showPDF(FILE* file, const PDF* pdf);
void showPDFSet(FILE* file, const PDFSet* set);
int getPDFIndex(const PDFSet* set, const PDF* pdf);
int relocatePDFSet(PDFSet* pdfs, const SVecSet* svecs);
int unlocatePDFSet(PDFSet* pdfs, const SVecSet* svecs);

GMMSet* createGMMSet();
void freeGMMSet(GMMSet* set);
int readGMMSet(FILE* file, GMMSet* set, int flag);
int readGMMSetV20(FILE* file, GMMSet* set, int flag);
int readGMMSetV21(FILE* file, GMMSet* set, int flag);
int saveGMMSet(FILE* file, GMMSet* set, int flag);
int saveGMMSetV20(FILE* file, GMMSet* set, int flag);
int saveGMMSetV21(FILE* file, GMMSet* set, int flag);
int sizeGMM(const GMM* gmm);
void showGMM(FILE* file, const GMM* gmm);
void showGMMSet(FILE* file, const GMMSet* set);
void resetGMMSetCache(GMMSet* set);
int getGMMIndex(const GMMSet* set, const GMMHandle* handle);
int relocateGMMSet(GMMSet* gmms, const PDFSet* pdfs);
// Whether every mixture's hook is free for, or already held by, the given kind; reports
// under `function` when another refinement holds one.
bool hooksFreeFor(const GMMSet* set, int32_t kind, const char* function);
int unlocateGMMSet(GMMSet* gmms, const PDFSet* pdfs);

TransPSet* createTransPSet();
void freeTransPSet(TransPSet* set);
int readTransPSet(FILE* file, TransPSet* set, int flag);
int readTransPSetV20(FILE* file, TransPSet* set, int flag);
int readTransPSetV21(FILE* file, TransPSet* set, int flag);
int saveTransPSet(FILE* file, TransPSet* set, int flag);
int saveTransPSetV20(FILE* file, TransPSet* set, int flag);
int saveTransPSetV21(FILE* file, TransPSet* set, int flag);
int sizeTransP(const TransP* transP);
void showTransP(FILE* file, const TransP* transP);
void showTransPSet(FILE* file, const TransPSet* set);
int getTransPIndex(const TransPSet* set, const TransP* transP);

HMMSet* createHMMSet();
void freeHMMSet(HMMSet* set);
int readHMMSet(FILE* file, HMMSet* set, int flag);
int readHMMSetV20(FILE* file, HMMSet* set, int flag);
int readHMMSetV21(FILE* file, HMMSet* set, int flag);
int saveHMMSet(FILE* file, HMMSet* set, int flag);
int saveHMMSetV20(FILE* file, HMMSet* set, int flag);
int saveHMMSetV21(FILE* file, HMMSet* set, int flag);
int sizeHMM(const HMM* hmm);
void showHMM(FILE* file, const HMM* hmm);
void showHMMSet(FILE* file, const HMMSet* set);
int getHMMIndex(const HMMSet* set, const HMM* hmm);
HMM* getHMM(const HMMSet* set, int id);
int relocateHMMSet(HMMSet* hmms, const GMMSet* gmms, const TransPSet* transPs);
int unlocateHMMSet(HMMSet* hmms, const GMMSet* gmms, const TransPSet* transPs);

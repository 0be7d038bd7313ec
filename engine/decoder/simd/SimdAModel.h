// The SIMD acoustic model image ".sam.bin": Gaussian mixtures packed four Gaussians to a block
// and three-state phone models on four lanes, used in memory as they lie in the file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/MemImage.h"
#include "Simd.h"

enum { SIMD_DIM = 53 };

// Four diagonal Gaussians of dimension SIMD_DIM, interleaved lane by lane.
typedef struct SPDF {
  SFType gconst;
  struct {
    SFType mean;
    SFType ivar;
  } dims[SIMD_DIM];
  SFType weight;
} SPDF;
static_assert(sizeof(SPDF) == 1728, "a Gaussian block is 1728 bytes");

typedef struct alignas(16) SGMM {
  int32_t n;       // SPDF blocks that follow
  int32_t active;  // scored this frame when not 0
  int32_t reserved[2];
} SGMM;
static_assert(sizeof(SGMM) == 16, "a mixture head is 16 bytes");

typedef struct SHMM {
  int32_t states;  // emitting states + 1
  int32_t width;   // transitions per state
  int32_t reserved[2];
  SFType stay;  // lane i: self loop of the state in lane i+1
  SFType move;  // lane i: step from lane i to lane i+1; lane 3: exit of the last state
  SIType mix;   // lane i: mixture of the state in lane i+1
} SHMM;
static_assert(sizeof(SHMM) == 64, "a phone model is 64 bytes");

typedef struct SGMMSet {
  MemImage* image;  // SGMM records, indexed
  int64_t bytes;    // record bytes of the image
} SGMMSet;

typedef struct SHMMSet {
  int32_t firstId;
  MemImage* image;  // SHMM records, indexed
} SHMMSet;

typedef struct SAModel {
  SGMMSet* gmms;
  SHMMSet* hmms;
} SAModel;

typedef struct SGMMSetCache {
  int32_t n;
  float* scores;  // 16-byte aligned
} SGMMSetCache;

typedef float (*CalcSGMMProc)(const SGMM* sgmm, int dim, const float* x);

SAModel* createSAModel();
// Reads and checks the image; 0, or -1 after a report.
int readSAModel(FILE* file, SAModel* model, int flag);
int saveSAModel(FILE* file, const SAModel* model);
void freeSAModel(SAModel* model);
void showSAModel(FILE* file, const SAModel* model);

SGMMSet* createSGMMSet();
void freeSGMMSet(SGMMSet* set);
int readSGMMSet(FILE* file, SGMMSet* set, int flag);
int getSGMMNum(const SGMMSet* set);
SGMM* getSGMM(const SGMMSet* set, int index);
SHMMSet* createSHMMSet();
void freeSHMMSet(SHMMSet* set);
int readSHMMSet(FILE* file, SHMMSet* set, int flag);
int getSHMMNum(const SHMMSet* set);
SHMM* getSHMM(const SHMMSet* set, int id);

// Single records from a stream, for tools; flag 0 reads nothing. readSGMM reads the head and
// then its blocks after it, refusing a head of more than maxBlocks blocks.
int readSPDF(FILE* file, SPDF* spdf, int flag);
int readSGMM(FILE* file, SGMM* sgmm, int maxBlocks, int flag);
int readSHMM(FILE* file, SHMM* shmm, int flag);

int sizeSHMM();
int sizeSPDF();
int sizeSGMM(const SGMM* sgmm);
const SPDF* getSPDF(const SGMM* sgmm, int block);

// Threads of a frame's parallel regions: the load balancer's count per recogniser, at least 1.
int getSimdThreads();

SGMMSetCache* createSGMMSetCache(int n);
void freeSGMMSetCache(SGMMSetCache* cache);
void resetSGMMSetCache(SGMMSetCache* cache);

void activateSGMMSet(SGMMSet* set, int value);
void activateSGMM(SGMMSet* set, int index, int value);
int getActiveSGMMNum(const SGMMSet* set);

void calcSPDF(const SPDF* spdf, int dim, const float* x, SFType* out);
float calcSGMMLogMax(const SGMM* sgmm, int dim, const float* x);
float calcSGMMLogAdd(const SGMM* sgmm, int dim, const float* x);
// calcSGMMLogMax taken three dimensions per step.
float calcSGMMLogMaxUnrolling(const SGMM* sgmm, int dim, const float* x);
CalcSGMMProc* setCalcSGMMProc(CalcSGMMProc proc);
// Scores every active mixture into the cache; -1 without scoring when the cache is smaller
// than the set.
int calcSGMMSet(SGMMSet* set, int dim, const float* x, int cacheSize, float* cache);
// Every mixture, whatever its flag, for searches that share the model with others.
int calcSGMMSetAll(const SGMMSet* set, int dim, const float* x, int cacheSize, float* cache);
int calcSGMMSet1MP(SGMMSet* set, int dim, const float* x, int cacheSize, float* cache);

void showSGMMSet(FILE* file, const SGMMSet* set);
void showSHMMSet(FILE* file, const SHMMSet* set);
void showSGMM(FILE* file, const SGMM* sgmm);
// Mode 0 shows lane by lane, other modes dimension by dimension with the lanes side by side.
void showSPDF(FILE* file, int lanes, int dims, const SPDF* spdf, int mode);
void showSimdLane(FILE* file, int n, const float* values);
void showSHMM(FILE* file, const SHMM* shmm);

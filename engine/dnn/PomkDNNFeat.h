// Feature configuration of a network's input: frame layout, the sample set mini-batches come from,
// the normalisation file (mean-variance or LDA) and the chunk hand-off between reader and workers.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <cstdio>

#include "PomkDNNCfg.h"

enum { FEATNORM_NONE = -1, FEATNORM_MV = 0, FEATNORM_LDA = 1 };
extern const _SYMMAP FeatNormKind_symMap[];

struct _DNNSAMPCFG {
  int useGPU;
  int idGPU;
  int oneHot;
  int nInNode;
  int labDim;
  int miniBatch;
  int numFrame;
  float dataLimit;
  int shuffleBuf;
  float* curLabel;
  int readIdx;
  float* data;    // numFrame x input width (1 with oneHot, else nInNode), host, delete[]
  float* labels;  // numFrame x labDim, host, delete[]; or NULL
};

struct _DNNUTTCFG {
  int uttMode;
  int framePeriod;
  int numUtt;
  char** uttNames;
  int* uttFrames;
  int maxFrames;
  char* decMLFName;
  char* decProbName;
  int curUtt;
  int frameOffset;
};

struct _DNNFEATNORMCFG {
  int kind;
  int dim;
  float* bias;   // MV: mean; LDA: b
  float* scale;  // MV: divisor; LDA: dim x dim matrix, column-major
};

struct _DNNFEATCFG {
  int withHeader;
  int featSetKind;
  int featDim;
  int winSize;
  int labelKind;
  _DNNSAMPCFG samp;
  _DNNUTTCFG utt;
  _DNNFEATNORMCFG norm;
};

struct _DISTDNNSAMPCFG {
  sem_t slotFull;   // posted per chunk, and again by every consumer that sees the end
  sem_t slotEmpty;  // posted when a consumer has taken the chunk
  pthread_mutex_t slotLock;
  int endFlag;
  int chunkFrames;
  int chunkNo;
  int useGPU;
  int idGPU;
  int oneHot;
  int nInNode;
  int labDim;
  int slotCapacity;  // frames the slots hold
  float* inSlot;
  float* labelSlot;  // NULL while the data set has no labels
};

void setTraceDNNFeat(int on);

// Feature configuration.
_DNNFEATCFG* initOptDNNFeatConfig(int useGPU, int idGPU, const char* normFile, int featDim, int winSize,
                                  int miniBatch, int withHeader);
_DNNFEATCFG* createDNNFeatConfig();
_DNNSAMPCFG* createDNNSampConfig();
_DNNUTTCFG* createDNNUttConfig();
_DNNFEATNORMCFG* createDNNFeatNormConfig();
void initFeatDNNSampConfig(_DNNFEATCFG* f);
void initFeatDNNUttConfig(_DNNFEATCFG* f);
void initFeatDNNFeatNormConfig(_DNNFEATCFG* f);
void setDNNFeatConfig(int useGPU, int idGPU, _DNNFEATCFG* f, int featDim, int winSize, int labDim, int miniBatch,
                      int featSetKind, int uttMode, int withHeader, int shuffleBuf, int labelKind);
void closeDNNFeatConfig(_DNNFEATCFG* f);
void freeDNNSampConfig(_DNNSAMPCFG* samp);
void freeDNNUttConfig(_DNNUTTCFG* utt);
void freeDNNUttConfigExt(_DNNUTTCFG* utt);
void freeDNNFeatNormConfig(int useGPU, int idGPU, _DNNFEATNORMCFG* norm);
void freeDNNFeatNormConfigExt(_DNNFEATNORMCFG* norm);
void showDNNUttConfig(const _DNNUTTCFG* utt);
void makeSuperVector(float* dst, const float* src, int nFrames, int featDim, int winSize);

// Counters and indices.
void setTotFramesDNNSampConfig(_DNNSAMPCFG* samp, int n);
void setDNNFeatSampConfig(_DNNFEATCFG* f, int n);
void setMiniBatSizeDNNSampConfig(_DNNSAMPCFG* samp, int n);
int getMiniBatSizeDNNSampConfig(const _DNNSAMPCFG* samp);
void resetSampIdx(_DNNSAMPCFG* samp);
void resetUttIdx(_DNNUTTCFG* utt);
void resetDNNFeatSampConfig(_DNNFEATCFG* f);

// Normalisation file: int32 kind, int32 dim, then MV float32 mean[dim], divisor[dim] (one frame)
// or LDA float64 M[dim x dim] column-major, b[dim] (the whole window). All 0 or -1.
int getFeatNormKindFile(const char* file);
int getLDAFeatTransInfoExt(int useGPU, int idGPU, float* matDst, float* biasDst, const char* file, int dim);
int getLDAFeatTransInfo(int useGPU, int idGPU, _DNNFEATNORMCFG* norm, const char* file, int dim);
int getMVFeatNormInfoExt(int useGPU, int idGPU, float* dst1, float* dst2, const char* file, int featDim, int win);
int getMVFeatNormInfo(int useGPU, int idGPU, _DNNFEATNORMCFG* norm, const char* file, int featDim, int win);
int getDNNFeatNormConfigExt(int useGPU, int idGPU, const char* file, _DNNFEATNORMCFG* norm, int featDim,
                            int winSize);
int getDNNFeatNormConfig(const char* file, const _DNNSAMPCFG* samp, _DNNFEATNORMCFG* norm, int featDim,
                         int winSize);
int applyDNNFeatNormConfigExt(int useGPU, int idGPU, const _DNNFEATNORMCFG* norm, float* X, float* featBuf, int dim,
                              int n);
int applyRunTimeDNNFeatNormConfig(const _DNNSAMPCFG* samp, const _DNNFEATNORMCFG* norm, float* X, float* featBuf,
                                  int n);
int saveTXTFeatNormConfig(FILE* fp, const _DNNFEATNORMCFG* norm, int featDim, int winSize);

// Mini-batch fetch: the count taken, -1 when no frame is left.
int getRunTimeDNNSampConfigExt(_DNNSAMPCFG* samp, float* dst, float* dstLabels, float* idxBuf, int n,
                               const float* data, const float* labels, int total);
int getRunTimeDNNSampConfig(_DNNSAMPCFG* samp, float* dst, float* dstLabels, float* idxBuf, int n);
int getCurrentDNNSamplesExt(_DNNSAMPCFG* samp, const _DNNFEATNORMCFG* norm, float* dst, float* dstLabels,
                            float* featBuf, int n, const float* data, const float* labels, int total);
int getCurrentDNNSamples(_DNNSAMPCFG* samp, const _DNNFEATNORMCFG* norm, float* dst, float* dstLabels,
                         float* featBuf, int n);

// Chunk hand-off: one producer, any number of consumers.
_DISTDNNSAMPCFG* openDistributionDNNSampConfig(const _DNNFEATCFG* f);
int putFeatureDistributionSampConfig(_DISTDNNSAMPCFG* d, _DNNSAMPCFG* samp, int n, int chunkNo);
int getFeatureDistributionSampConfig(_DISTDNNSAMPCFG* d, float* dst, float* dstLabels, float* idxBuf, int* frames,
                                     int* chunkNo);
void doneFeatureDistributionSampConfig(_DISTDNNSAMPCFG* d);
void closeDistributionDNNSampConfig(_DISTDNNSAMPCFG* d);

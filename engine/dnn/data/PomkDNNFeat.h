// Feature configuration of a network's input: frame layout, the sample set mini-batches come from,
// the normalisation file (mean-variance or LDA) and the chunk hand-off between reader and workers.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <cstdio>

#include "config/PomkDNNCfg.h"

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
int getTraceDNNFeat();

// Feature configuration.
_DNNFEATCFG* initOptDNNFeatConfig(int useGPU, int idGPU, const char* normFile, int featDim, int winSize, int miniBatch,
                                  int withHeader);
// A decoding configuration of like's input and memory space with a copy of like's normalisation:
// the normalisation is read once, with a master scorer, and its children take it from there.
_DNNFEATCFG* initOptDNNFeatConfigLike(const _DNNFEATCFG* like, int miniBatch);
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
int getDNNFeatNormConfigExt(int useGPU, int idGPU, const char* file, _DNNFEATNORMCFG* norm, int featDim, int winSize);
int getDNNFeatNormConfig(const char* file, const _DNNSAMPCFG* samp, _DNNFEATNORMCFG* norm, int featDim, int winSize);
// dst (empty) becomes a copy of src in the same memory space; 0 or -1 (dst left empty).
int copyDNNFeatNormConfig(int useGPU, int idGPU, const _DNNFEATNORMCFG* src, _DNNFEATNORMCFG* dst);
int applyDNNFeatNormConfigExt(int useGPU, int idGPU, const _DNNFEATNORMCFG* norm, float* X, float* featBuf, int dim,
                              int n);
int applyRunTimeDNNFeatNormConfig(const _DNNSAMPCFG* samp, const _DNNFEATNORMCFG* norm, float* X, float* featBuf,
                                  int n);
int saveTXTFeatNormConfig(FILE* fp, const _DNNFEATNORMCFG* norm, int featDim, int winSize);

// Mini-batch fetch: the count taken, -1 when no frame is left.
int getRunTimeDNNSampConfigExt(_DNNSAMPCFG* samp, float* dst, float* dstLabels, float* idxBuf, int n, const float* data,
                               const float* labels, int total);
int getRunTimeDNNSampConfig(_DNNSAMPCFG* samp, float* dst, float* dstLabels, float* idxBuf, int n);
int getCurrentDNNSamplesExt(_DNNSAMPCFG* samp, const _DNNFEATNORMCFG* norm, float* dst, float* dstLabels,
                            float* featBuf, int n, const float* data, const float* labels, int total);
int getCurrentDNNSamples(_DNNSAMPCFG* samp, const _DNNFEATNORMCFG* norm, float* dst, float* dstLabels, float* featBuf,
                         int n);

// Chunk hand-off: one producer, any number of consumers.
_DISTDNNSAMPCFG* openDistributionDNNSampConfig(const _DNNFEATCFG* f);
// The same with slots of `capacity` frames, for chunks longer than a mini-batch (truncated
// back-propagation through time in frame-wise mode).
_DISTDNNSAMPCFG* openDistributionDNNSampConfigExt(const _DNNFEATCFG* f, int capacity);
int putFeatureDistributionSampConfig(_DISTDNNSAMPCFG* d, _DNNSAMPCFG* samp, int n, int chunkNo);
int getFeatureDistributionSampConfig(_DISTDNNSAMPCFG* d, float* dst, float* dstLabels, float* idxBuf, int* frames,
                                     int* chunkNo);
void doneFeatureDistributionSampConfig(_DISTDNNSAMPCFG* d);
void closeDistributionDNNSampConfig(_DISTDNNSAMPCFG* d);

// Training data sets (featSetKind 0: HTK files of a script list, spliced into super vectors on
// loading, with an MLF or per-utterance label files; 1: raw float32 ark data and labels; 2: ark
// data of one-hot input indices). Files are untrusted: every size is checked against the file
// before anything is read. Failures give NULL or -1 after one line on stderr.
_DNNFEATCFG* initDNNFeatConfig(int useGPU, int idGPU, const char* dataFile, const char* labFile, const char* normFile,
                               int featDim, int winSize, int labDim, int miniBatch, int featSetKind, int uttMode,
                               int withHeader, int shuffle, int shuffleBuf, int labelKind);
_DNNFEATCFG* initArkKindDNNFeatConfig(int useGPU, int idGPU, const char* dataFile, const char* labFile,
                                      const char* uttList, const char* normFile, int featDim, int winSize, int labDim,
                                      int miniBatch, int shuffle, int shuffleBuf, int labelKind);
int getDNNFeatConfig(const char* dataFile, const char* labFile, const char* normFile, _DNNFEATCFG* f);
int getArkKindDNNFeatConfig(const char* dataFile, const char* labFile, const char* uttList, const char* normFile,
                            _DNNFEATCFG* f);
int loadDataDNNFeatSetArkKind(const char* file, _DNNSAMPCFG* samp);
int loadLabelDNNFeatSetArkKind(const char* file, _DNNSAMPCFG* samp);
int loadDataDNNFeatSetUttKind(const char* scpFile, _DNNSAMPCFG* samp, _DNNUTTCFG* utt, int featDim, int winSize,
                              int withHeader);
// Each utterance into its own padded buffer (delete[]); the window must be odd.
int loadDataUttKind(const char* scpFile, _DNNUTTCFG* utt, float** bufs, int* padded, int numUtt, int featDim,
                    int winSize, int withHeader);
int makeSuperVectorFeatSetArkKind(_DNNSAMPCFG* samp, float** bufs, const int* padded, int numUtt, int featDim,
                                  int winSize);
int loadLabelDNNFeatSetUttKind(const char* labFile, _DNNSAMPCFG* samp, _DNNUTTCFG* utt);
// One label file into labels[0 .. capacity); the end frame of its last label line (at most capacity).
int getLabelInfoUttKind(float* labels, int capacity, const char* file, int period);
int getLabelInfoUttKindExt(float* labels, int capacity, FILE* fp, int period);
int checkScpList(const char* scpFile);
int getFeatDataInfo(FILE* fp, const char* name, int withHeader, int featDim);
// Super vectors of one HTK file: count x featDim x winSize floats (delete[]), or NULL.
float* loadDataSupVectorFormat(const char* file, int featDim, int winSize, int withHeader, int* count);
void dupStartNendFrames4SuperFeat(float* buf, int dataFloats, int padOffset, int padFrames, int featDim);
// Utterance list "name frames" per line; sets utterance mode; the sum of the frame counts, or -1.
int readDNNUttConfig(_DNNUTTCFG* utt, const char* listFile, const char* mlfFile, const char* probFile);

// Orders, drawn from the process-wide rand; 0, or -1 for an empty set.
int applyRandomOrderDNNFeatSet(_DNNSAMPCFG* samp);
int applyRandomOrderDNNFeatSetUttArkKind(_DNNSAMPCFG* samp, _DNNUTTCFG* utt);
int applySegmentRandomOrderDNNFeatSet(_DNNSAMPCFG* samp, int width, int labDim, int segLen);
int applyLDAFeatTransInfo(_DNNSAMPCFG* samp, const _DNNFEATNORMCFG* norm);
int getFNormKind(char* name);
void getFeatNormKindName(char* dst, int kind);

// Data-set files written back to disk: saved sets ("<base>.shuff.bin" or "<base>.<ext>", with
// ".res" rests), chunk files "<base>.<i>.bin" and "<base>.<i>.scp" (at most 1000 chunks), and super
// feature files. Output names drop everything from the input's last "."; an output directory
// takes the place of the input's. 0 or -1.
int saveDataSetDNNSampConfigExt(const char* outDir, const char* ext, const char* dataName, const char* labName,
                                const _DNNSAMPCFG* samp, int withHeader, int sampleCount, int saveRest);
int saveDataSetDNNSampConfig(const char* outDir, const char* ext, const char* dataName, const char* labName,
                             const _DNNSAMPCFG* samp);
int saveDNNUttConfig(const char* outDir, const char* ext, const char* listName, const _DNNUTTCFG* utt);
// The 12-byte HTK header; -1 (nothing written) for a frame too wide for its 16-bit sample size.
int saveHTKHeaderInfo4DNN(FILE* fp, int count, int dim);
int copyDataSetDNNFeatArkKind(const char* outDir, const char* dataName, const char* labName, int N, int inDim);
int copyDataSetDNNFeatArkKindwoLabel(const char* outDir, const char* dataName, int N, int inDim);
int copyDataSetDNNFeatUttArkKind(const char* outDir, const char* dataName, const char* labName, int N, int inDim,
                                 const char* uttList);
int copyDataSetDNNFeatUttArkKindwoLabel(const char* outDir, const char* dataName, int N, int inDim,
                                        const char* uttList);
// Outputs that cannot be written fail the call (a partly written file is removed), as do a data
// and a label output of the same name. Super feature files: an unreadable pair list or source
// ends the process with status -1; a normalisation file that does not load, or a destination
// that cannot be written, fails the conversion.
int getSuperFeatSetUttKind(const char* pairList, const char* normFile, int featDim, int winSize, int inHeader,
                           int outHeader, const char* src, const char* dst);
int getSuperFeatSetOneSample(const char* src, const char* dst, const _DNNFEATNORMCFG* norm, int featDim, int winSize,
                             int inHeader, int outHeader);
int saveSupFeatInfo(const char* file, int withHeader, const float* vectors, int featDim, int winSize, int count);

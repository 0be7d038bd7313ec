// Control layer of the toolkit's tools (_DNNCFG): open a network, set training options, attach a
// data set, run one training, evaluation, bottleneck, editing or analysis pass, save, release.
#pragma once

#include "config/PomkDNNCfg.h"
#include "config/PomkDNNCfgEdit.h"
#include "data/PomkDNNFeat.h"

struct _DNNCFG {
  char* inPrefix;
  char* outPrefix;
  char* normFile;
  char* priorFile;
  _DNNSTRUCTCFG* dnnCfg;
  _DNNEDITCFG* editCfg;
  _DNNANALCFG* analCfg;
  _DNNFEATCFG* featCfg;
  int useGPU;
  int idGPU;
  int numThreads;
};

void setTrace(int value);

// Records and release.
_DNNCFG* createDNNConfig();
void freeDNNConfig(_DNNCFG* cfg);
void closeDNNConfig(_DNNCFG* cfg);
void closeOptDNNConfig(_DNNCFG* cfg);
void closeDNNAPIConfig(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat);

// Opening a network; NULL on failure.
_DNNCFG* initDNNConfig(const char* optFile, const char* inPrefix, const char* outPrefix);
_DNNCFG* initDNNConfig4Init(const char* defFile, const char* outPrefix);
_DNNCFG* initDNNConfig4Edit(const char* editFile, const char* outPrefix, const char* priorFile, const char* normFile);
_DNNCFG* initDNNConfig4Anal(const char* unused, const char* modelPrefix, const char* normFile, int analKind);
_DNNCFG* openDNNConfig(int useGPU, int idGPU, int pID, const char* optFile, const char* inPrefix, const char* outPrefix,
                       int truncEBP, int addWgtDecay, float decay, int enMomentum, float momentum, int enPrecon,
                       int errKind, int fineTune);
_DNNCFG* openDNNConfigSimple(int useGPU, int idGPU, const char* optFile, const char* inPrefix, const char* outPrefix);
_DNNCFG* openOptDNNConfig(int useGPU, int idGPU, const char* optFile, const char* modelPrefix);
_DNNCFG* openDNNConfig4Init(int useGPU, int idGPU, const char* defFile, const char* outPrefix);

// Options; 0 or -1.
int setOptionDNNConfig(const char* key, const char* value, _DNNCFG* cfg);
int setOptionIntDNNConfig(const char* key, int value, _DNNCFG* cfg);
int setOptionFltDNNConfig(const char* key, float value, _DNNCFG* cfg);
int setOptionErrFuncKindDNNConfig(_DNNCFG* cfg, int errKind);
int setOptionAutoEncoderDNNConfig(_DNNCFG* cfg);
int setOptionStartLayDNNConfig(_DNNCFG* cfg, int startLay);
int setOptionTrainDNNConfig(_DNNCFG* cfg, int startLay, int ffTime, int bpTime, int tbpttEnable, int supervised,
                            int unsupKind, int numThreads);
void setOption4FineTune(_DNNCFG* cfg, int useGPU, int idGPU, int truncEBP, int addWgtDecay, float decay, int enMomentum,
                        float momentum, int enPrecon, int pID);
void setOption4RBMTrain(_DNNCFG* cfg, int useGPU, int idGPU, int enMomentum, int pID);
int setOptionRegScaleDNNConfig(_DNNCFG* cfg, const _DNNCFG* ref, float scale);
int setGPUOptionDNNConfig(_DNNCFG* cfg, int useGPU, int idGPU);
int setGPUOption(_DNNCFG* cfg, int useGPU, int idGPU);

// Network operations.
int initDNNModel(_DNNCFG* cfg);
int initOptDNNModel(_DNNCFG* cfg);
// The model file (Ext: also the update statistics unless the top layer is an RBM), and the text
// dump with trace bit 8; 0, or -1 when any of the files could not be written.
int saveDNNModel(_DNNCFG* cfg);
int saveDNNModelExt(_DNNCFG* cfg);
int saveTXTDNNModel(_DNNCFG* cfg);
int saveLayerWeight4AnalDNNModel(_DNNCFG* cfg);
void closeDNNModel(_DNNCFG* cfg);
void closeOptDNNModel(_DNNCFG* cfg);
void showDNNModel(const _DNNCFG* cfg);
int resetDNNModel(_DNNCFG* cfg, int value);
void showDNNConfig(const _DNNCFG* cfg);
int getNumLayerDNNConfig(const _DNNCFG* cfg);
int getFinalLayerKindDNNConfig(const _DNNCFG* cfg);
int checkSameDNNConfigs(const _DNNCFG* a, const _DNNCFG* b);
int checkSameInOutDNNConfigs(const _DNNCFG* a, const _DNNCFG* b);
int getDNNFeatInputInfo(const _DNNCFG* cfg, int* featDim, int* winSize);
int getDNNOutputNodeInfo(const _DNNCFG* cfg, int* nOut);
int getInOutNodeInfoDNNConfig(const _DNNCFG* cfg, int* featDim, int* winSize, int* nOut);
int getInOutLabDimInfoDNNConfig(const _DNNCFG* cfg, int* featDim, int* winSize, int* labDim, int labelKind);

// Data sets.
int openDNNFEATConfig(_DNNCFG* cfg, const char* dataFile, const char* labFile, const char* uttList,
                      const char* normFile, int miniBatch, int featSetKind, int uttMode, int withHeader, int shuffle,
                      int shuffleBuf, int labelKind, int k1);
int openDNNFEATConfig4Decode(_DNNCFG* cfg, const char* dataFile, const char* labFile, const char* normFile,
                             int miniBatch, int featSetKind, int withHeader, const char* decMLF, const char* decProb,
                             int labelKind);
_DNNFEATCFG* initDNNFEATConfig4Decode(int useGPU, int idGPU, const char* dataFile, const char* labFile,
                                      const char* normFile, int featDim, int winSize, int labDim, int miniBatch,
                                      int featSetKind, int withHeader, const char* decMLF, const char* decProb,
                                      int labelKind);
int openOptDNNFEATConfig(_DNNCFG* cfg, const char* normFile, int featDim, int winSize, int miniBatch, int withHeader);
_DNNFEATCFG* initDNNFEATConfig(int useGPU, int idGPU, const char* dataFile, const char* labFile, const char* uttList,
                               const char* normFile, int featDim, int winSize, int labDim, int miniBatch,
                               int featSetKind, int uttMode, int withHeader, int shuffle, int shuffleBuf,
                               int labelKind);
int applySegmentRandomOrderDNNFEATConfig(_DNNCFG* cfg, int width, int labDim, int segLen);
int checkSegmentRandomOrderDNNFeatSet(const _DNNCFG* cfg, int uttMode);
int saveFeatSetDNNSampConfig(const char* outDir, const char* ext, const char* dataName, const char* labName,
                             const char* listName, const _DNNFEATCFG* feat, int withHeader, int sampleCount,
                             int saveRest);
int copyDNNFeatSetArkKind(const char* outDir, const char* dataName, const char* labName, int N, int inDim,
                          const char* listName);
int copyDNNFeatSetArkKindwoLabel(const char* outDir, const char* dataName, int N, int inDim, const char* listName);
int getDNNFeatSetUttKind(const char* pairList, const char* normFile, int featDim, int winSize, int inHeader,
                         int outHeader, const char* src, const char* dst);
int getLDATransformInfo(int useGPU, int idGPU, float* matDst, float* biasDst, const char* file, int dim);
int applyLDATransform(int useGPU, int idGPU, float* data, int dim, int frames, float* scratch, const float* M,
                      const float* b);
int getFileLines(const char* file);
int showMatrixFLT(int useGPU, const float* m, int rows, int cols);

// Passes: the pass's error per frame (training, evaluation), or 0 / -1.
double procTrainDNNConfig(_DNNCFG* cfg, _DNNCFG* ref);
double procEvaluateDNNConfig(_DNNCFG* cfg);
int getBottleNeckFeatDNNConfig(_DNNCFG* cfg, const char* pairList, int outHeader, int mlfOut);
// Editing (kind >= 0 a command number on text, < 0 text names a command file) and analysis.
int procEditDNNConfig(_DNNCFG* cfg, const char* text, const char* extra, int kind);
int procAnalDNNConfig(_DNNCFG* cfg, int kind);

// Devices.
int resetGPUDevices();
int showGPUMemStat(int useGPU, int idGPU);
int showGPUDeviceInfo(int useGPU, int nWanted);
int showGPUDevicesStat();

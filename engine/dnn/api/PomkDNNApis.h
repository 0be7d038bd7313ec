// The toolkit's run-time interface (the es functions): load a network for decoding, make its
// feature configuration and run buffers, and push frames through it; the scorer is built on it.
#pragma once

#include <pthread.h>

#include "PomkDNN.h"

// Serialises the passes of every scorer of the process while networks run on the GPU.
extern pthread_mutex_t g_mutex_gpu;

void esSetTrace(int on);
void esResetFrameIndex(_DNNFEATCFG* feat);
int esGetuseGPUInfo(const _DNNRUNCFG* run);
int esGetidGPUInfo(const _DNNRUNCFG* run);

// Loading and release. Creators give NULL on failure with the failing step's message.
_DNNSTRUCTCFG* esInitDNNModel(int useGPU, int idGPU, const char* modelPrefix);
_DNNFEATCFG* esInitDNNFEATConfig(int useGPU, int idGPU, const char* normFile, int featDim, int winSize, int batch,
                                 int withHeader);
_DNNRUNCFG* esInitOptRunTimeDNNConfig(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, int batch);
_DNNRUNCFG* esInitRunTimeDNNConfig(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, int batch, const char* priorFile,
                                   float priorWeight, int nOut);
// The same two steps from what a master scorer read: a copy of like's normalisation, and the nOut
// prior shares (delete[]; null: every output alike) of esReadPriorProb.
_DNNFEATCFG* esInitDNNFEATConfigLike(const _DNNFEATCFG* like, int batch);
_DNNRUNCFG* esInitRunTimeDNNConfigWithPrior(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, int batch, const float* prior,
                                            float priorWeight, int nOut);
float* esReadPriorProb(const char* priorFile, int nOut);
void esCloseDNNModelConfig(_DNNSTRUCTCFG* model);
void esCloseDNNFeatConfig(_DNNFEATCFG* feat);
void esCloseRunTimeDNNConfig(_DNNRUNCFG* run, _DNNSTRUCTCFG* model, _DNNFEATCFG* feat);
void esCloseDNNConfigs(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat);

// Queries and displays.
int esGetDNNInOutNodeInfo(const _DNNSTRUCTCFG* model, int* FEATDIM, int* WIN, int* numOutputNode);
void esShowDNNCFG(const _DNNSTRUCTCFG* model);
void esShowPriorProbInfo(const _DNNRUNCFG* run, int rows, int cols);
int esShowMatrixDNN(int useGPU, const float* m, int rows, int cols);
int esResetGPUDevice();
int esShowGPUMemStat(int useGPU, int idGPU);
int esShowGPUDeviceInfo(int useGPU, int nWanted);
int esShowGPUDevicesStat();
// Super vectors of one HTK parameter file (delete[]), their count through `count`; NULL on failure.
float* esLoadDataSupVectorFormat(const char* path, int featDim, int winSize, int withHeader, int* count);

// Frames in: n x numInputNode floats copied into the run's input buffer (NULL on failure).
float* esGetDNNSamples(_DNNRUNCFG* run, _DNNFEATCFG* feat, const float* frames, int n);
float* esGetDNNSamplesExt(int useGPU, int idGPU, const float* src, float* dst, int n, int dim);
// The next up to n of `total` frames at the configuration's read index; the count, -1 when none is left.
int esGetFeature(_DNNRUNCFG* run, _DNNFEATCFG* feat, int n, const float* frames, int total);
// Normalisation in place; 0 or -1.
int esGetTransFeatureExt(_DNNRUNCFG* run, _DNNFEATCFG* feat, float* frames, int n);
int esGetTransFeature(_DNNRUNCFG* run, _DNNFEATCFG* feat, int n);

// Passes of n frames: log-likelihoods, or the output layer's activations; 0 or -1.
int esCalLogLikelihoodInDNNExt(_DNNRUNCFG* run, float* input, int n);
int esCalLogLikelihoodInDNN(_DNNRUNCFG* run, _DNNSAMPCFG* samp, int n);
int esGetOutFeatureInDNNExt(_DNNRUNCFG* run, float* input, int n);
int esGetOutFeatureInDNN(_DNNRUNCFG* run, _DNNSAMPCFG* samp, int n);
// GPU: n output floats copied into dst, which is returned; CPU: the run's output matrix.
float* esGetLogLikelihoodFromDNN(_DNNRUNCFG* run, float* dst, int n);

// Run-time side of the toolkit's control layer: a network loaded for decoding, its feature
// configuration and run buffers, and one scoring pass; the es functions forward here.
#pragma once

#include <cstddef>

#include "data/PomkDNNFeat.h"
#include "nnet/PomkDeepNNetRun.h"

// Network: structure from the model file of the prefix, then layer objects with decoding (Opt) or
// training arrays and, when the prefix is given, the stored parameters. 0 or -1.
_DNNSTRUCTCFG* getDNNModelArch(const char* prefix);
int initOptDNNModelExt(_DNNSTRUCTCFG* model, const char* prefix);
int initDNNModelExt(_DNNSTRUCTCFG* model, const char* prefix);
// Stores the GPU choice, makes sure the device's BLAS handle exists and switches the training
// switches off; 0 or -1.
int setGPUOptionDNNCFG(_DNNSTRUCTCFG* model, int useGPU, int idGPU);
void closeDNNModelAPIConfig(_DNNSTRUCTCFG* model);

// Feature configuration.
_DNNFEATCFG* initOptDNNFEATConfig(int useGPU, int idGPU, const char* normFile, int featDim, int winSize, int batch,
                                  int withHeader);
void closeDNNFEATConfig(_DNNFEATCFG* feat);
void closeDNNFEATAPIConfig(_DNNFEATCFG* feat);
void resetRunTimeDNNFeatSampConfig(_DNNFEATCFG* feat);

// Run buffers.
void closeOptRunTimeDNNConfig(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, _DNNRUNCFG* run);
int initDNNConfig4RunTime(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, int batch);
int closeDNNConfig4RunTime(_DNNSTRUCTCFG* model);

// Scoring.
void* readDNNSamples(int useGPU, int idGPU, const void* src, void* dst, size_t bytes);
int calLogLikelihoodDNNModel(_DNNRUNCFG* run, float* input, int n);
int getDNNOutFeatures(_DNNRUNCFG* run, float* input, int n);
// GPU: copies n output floats into dst and returns dst; CPU: the run's output matrix.
float* getLogLikelihoodDNNModel(_DNNRUNCFG* run, float* dst, int n);

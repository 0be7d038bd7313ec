// A network's layer objects and its stored forms: the model file ("%s.bin"), the update
// statistics file ("%s.stat.bin"), the prior file with its log-prior hook, and the text dump.
#pragma once

#include <cstdio>

#include "config/PomkDNNCfg.h"
#include "PomkNNet.h"

// Layer objects (one esNNet per layer record); the plain forms use the structure's own nets.
int createDeepNNetModel(_DNNSTRUCTCFG* s);
int createDeepNNetModelExt(_DNNSTRUCTCFG* s, esNNet** nets);
int initOptDeepNNetModel(_DNNSTRUCTCFG* s);
int initOptDeepNNetModelExt(_DNNSTRUCTCFG* s, esNNet** nets);
int initDeepNNetModel(_DNNSTRUCTCFG* s);
int initDeepNNetModelExt(_DNNSTRUCTCFG* s, esNNet** nets);
// Create, then training arrays with random initial parameters.
int openDeepNNetModel(_DNNSTRUCTCFG* s);
int openDeepNNetModelExt(_DNNSTRUCTCFG* s, esNNet** nets);
void deleteOptDeepNNetModel(_DNNSTRUCTCFG* s);
void deleteOptDeepNNetModelExt(_DNNSTRUCTCFG* s, esNNet** nets);
void deleteDeepNNetModel(_DNNSTRUCTCFG* s);
void deleteDeepNNetModelExt(_DNNSTRUCTCFG* s, esNNet** nets);
void initOptDeepNNetModelConfig(_DNNSTRUCTCFG* s, int unused);
int resetDeepNNetModel(_DNNSTRUCTCFG* s, int mode);
void resetLRateDeepNNetModel(_DNNSTRUCTCFG* s, float lRate);
void showDeepNNetModel(const _DNNSTRUCTCFG* s);
void showDeepNNetModelExt(const _DNNSTRUCTCFG* s, esNNet* const* nets);
void setTraceDeepNNet(int on);
// Ties the weights of an autoencoder's two transposed layers to their mean; layers that are not
// transposed end the process with status -1.
void updateNNet4AE(esNNet* a, esNNet* b);

// Model file. Every reader treats the file as untrusted: sizes are checked against the file
// before anything is allocated, and a short or inconsistent file gives NULL or -1.
_DNNSTRUCTCFG* getDeepNNetModelStructure(const char* prefix);
_DNNSTRUCTCFG* readDeepNNetModelStructure(const char* prefix);
int getNumLayerFromDNNDef(const char* prefix);
int getNumLayerFromHeadInfo(FILE* fp);
int saveHeadDeepNNet(FILE* fp, const _DNNSTRUCTCFG* s);
int loadHeadDeepNNet(FILE* fp, _DNNSTRUCTCFG* s);
int saveHeadCNNConfig(FILE* fp, const _CNNTRCFG* c);
int loadHeadCNNConfig(FILE* fp, _CNNTRCFG* c);
int saveDeepNNetModel(const char* prefix, _DNNSTRUCTCFG* s);
int saveDeepNNetModelExt(const char* prefix, _DNNSTRUCTCFG* s, esNNet** nets);
int loadDeepNNetModel(const char* prefix, _DNNSTRUCTCFG* s);
// Why the loader would refuse the network's parameters written under prefix, naming the layer and
// the value, or "" when it would take them.
std::string getLoadFaultDeepNNetModel(const char* prefix, const _DNNSTRUCTCFG* s);
int loadDeepNNetModelExt(const char* prefix, _DNNSTRUCTCFG* s, esNNet** nets);
// Bytes a model file of this (arranged) structure occupies; -1 when a size is not positive.
long long getModelFileBytesDNNCFG(const _DNNSTRUCTCFG* s);

// Update statistics file.
int saveUpdateStatDeepNNetModel(const char* prefix, _DNNSTRUCTCFG* s);
int saveUpdateStatDeepNNetModelExt(const char* prefix, _DNNSTRUCTCFG* s, esNNet** nets);
int loadUpdateStatDeepNNetModel(const char* prefix, _DNNSTRUCTCFG* s);
int loadUpdateStatDeepNNetModelExt(const char* prefix, _DNNSTRUCTCFG* s, esNNet** nets);

// Priors: n host floats (release with delete[]), and the nOut x batch log-prior hook in the
// network's memory space (release with memFreeFloat). Both NULL on failure.
float* loadPriorProb(const char* file, int n);
float* readPriorProb(int useGPU, int idGPU, const char* file, int nOut, float priorWeight, int batch);
// The hook of n shares read before (null: every output alike).
float* makePriorHook(int useGPU, int idGPU, const float* prior, int nOut, float priorWeight, int batch);

// Text dump; normFile and priorFile may be NULL.
int saveTXTDeepNNetModel(const char* file, _DNNSTRUCTCFG* s, const char* normFile, const char* priorFile);
int saveTXTDeepNNetModelExt(const char* file, _DNNSTRUCTCFG* s, esNNet** nets, const char* normFile,
                            const char* priorFile);

// Analysis dump: "%s.L%d.%s.anal.txt" for the first updatable layer (through the LDA matrix of an
// LDA normalisation file) and "%s.L%d.CNN.anal.txt" for every CNN layer above it.
int saveLayerWeight4AnalDeepNNetModel(const char* prefix, _DNNSTRUCTCFG* s, const char* normFile,
                                      const _DNNANALCFG* anal);

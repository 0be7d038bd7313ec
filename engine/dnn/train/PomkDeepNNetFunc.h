// Model arithmetic over the layer objects of networks of one shape: norms, inner products, copies
// (plain, transposed, host and device), weighted sums, unit repair and new learning rates.
#pragma once

#include "config/PomkDNNCfg.h"
#include "config/PomkDNNCfgEdit.h"
#include "nnet/PomkNNet.h"

struct _DNNRUNCFG;

void setTraceDeepNNetFunc(int level);

// Only updatable layers take part; two layers fit when their extended sizes agree. 0 or -1.
int getLayerNormDeepNNetModelFuncGen(int useGPU, int idGPU, const esNNet* layer, double* out);
int getNormDeepNNetModelFuncGen(int useGPU, int idGPU, int n, esNNet* const* layers, double* out);
int getLayerSimilarityDeepNNetModelFuncGen(int useGPU, int idGPU, const esNNet* a, const esNNet* b, double* out);
int getSimilarityDeepNNetModelFuncGen(int useGPU, int idGPU, int n, esNNet* const* a, esNNet* const* b, double* out);
int copyLayerDeepNNetModelFuncGen(int srcOnGPU, int idGPU, int dstOnGPU, esNNet* dst, const esNNet* src);
int copyDeepNNetModelFuncGen(int srcOnGPU, int idGPU, int dstOnGPU, int n, esNNet** dst, esNNet* const* src);
int copyLayerDeepNNetModel(esNNet* dst, const esNNet* src);
int copyDeepNNetModelFunc(int n, esNNet** dst, esNNet* const* src);
// The n x m transpose of the m x n host matrix A (delete[]), or NULL.
float* transposeMatrix(const float* A, int m, int n);
int copyTransposedLayer(esNNet* dst, const esNNet* src, const esNNet* biasSrc);
int addDeepNNetModelFuncGen(int useGPU, int idGPU, int n, esNNet** dst, esNNet* const* src, const double* weights);
int addDeepNNetModelFunc(int n, esNNet** dst, esNNet* const* src, double weight);
int fixParmDeepNNetModel(int n, esNNet** layers, _DNNEDITCFG_PARMFIX fix);
int modifyLRatesDeepNNetModel(_DNNSTRUCTCFG* previous, _DNNSTRUCTCFG* current, _DNNEDITCFG_LRMODIFY mod);

// Whole networks: a new network with the same structure and parameters (NULL on failure); the
// similarities against every combined model, plus the regulariser (its value is returned).
_DNNSTRUCTCFG* copyDeepNNetModel(const _DNNSTRUCTCFG* model);
double getSimilarityDeepNNetModel(const _DNNSTRUCTCFG* model, const _DNNSTRUCTCFG* ref, _DNNSTRUCTCFG* const* models,
                                  const _DNNCOMBINECFG* combine, double* out);
int addDeepNNetModel(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src, const double* w);

// The gradient-projection pass of one block: its gradient into grad (zeroed first), projected on
// every combined model, added to P as v v^T (packed); the block's total error, or NaN when the
// pass cannot run or the error is NaN or infinite (nothing is then added to P).
float getPreconditionInfoDeepNNetModel(_DNNRUNCFG* run, _DNNSTRUCTCFG* grad, _DNNSTRUCTCFG* const* models,
                                       const _DNNCOMBINECFG* combine, double* P, float* in, float* labels, int B,
                                       int labelKind);

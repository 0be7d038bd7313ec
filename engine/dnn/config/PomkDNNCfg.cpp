// Network structure records: defaults, copies, release, arrangement and queries.
#include "PomkDNNCfg.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>

const _SYMMAP NN_symLayMap[] = {{"NNET", 0}, {"RBM", 1}, {"RNN", 2}, {"CNN", 3}, {"MAXOUT", 4}, {"DROPOUT", 5}, {"", 6}};
const _SYMMAP NN_symMap[] = {{"SIGMOID", 0}, {"SOFTMAX", 1}, {"TANH", 2}, {"TANH2", 3},
                             {"RELU", 4},    {"LINEAR", 5},  {"", 6}};
const _SYMMAP NN_symErrMap[] = {{"CE", 0}, {"MSE", 1}, {"BE", 2}, {"", 3}};

namespace {

const int kUpdatable[] = {1, 1, 1, 1, 0, 0};

int countLayers(const _DNNSTRUCTCFG* s, int (*test)(int kind)) {
  int n = 0;
  for (int k = 0; k < s->numLayer; k++) n += test(s->layers[k].layKind) == 1;
  return n;
}

int isRNNLayer(int kind) { return kind == RNN_LAYER; }

int ensureCNNBlock(_NNETLAYCFG* layer) {
  if (!layer->cnnCfg) layer->cnnCfg = createCNNTrConfig();
  return layer->cnnCfg ? 0 : -1;
}

}  // namespace

long long productOf(std::initializer_list<long long> factors) {
  long long product = 1;
  bool overflow = false;
  for (long long f : factors) {
    if (f < 0) return -1;
    overflow = overflow || __builtin_mul_overflow(product, f, &product);
  }
  return overflow ? LLONG_MAX : product;
}

void getCNNFrameSizesDNNCFG(const _CNNTRCFG* c, long long* patches, long long* outputs) {
  *patches = *outputs = -1;
  if (c->HSTEP <= 0 || c->WSTEP <= 0 || c->HFILTER > c->HFMAP || c->WFILTER > c->WFMAP) return;
  long long p = productOf({((long long)c->HFMAP - c->HFILTER) / c->HSTEP + 1,
                           ((long long)c->WFMAP - c->WFILTER) / c->WSTEP + 1});
  *patches = productOf({c->HFILTER, c->WFILTER, c->NUMFMAP, p});
  *outputs = productOf({p, c->NUMFILTER, c->SHAREDWGT == 1 ? 1 : c->NUMFMAP});
}

const char* getSymName(const _SYMMAP* table, int value) {
  int i = 0;
  while (table[i].name[0] && table[i].value != value) i++;
  return table[i].name;
}

_DNNSTRUCTCFG* createDNNSTRUCTConfig(int numLayer) {
  if (numLayer <= 0) return nullptr;
  _DNNSTRUCTCFG* s = new (std::nothrow) _DNNSTRUCTCFG();
  if (!s) return nullptr;
  s->useGPU = 0;
  s->idGPU = 0;
  s->pID = -1;
  s->numLayer = numLayer;
  s->errFuncKind = ERR_CE;
  s->maxNodes = 0;
  initInputNodeConfig(s);
  initOutputNodeConfig(s);
  initNNetOptionConfig(s);
  initTRCFGs(s);
  s->layers = createNNetLayerConfig(numLayer);
  s->nets = new (std::nothrow) esNNet*[numLayer]();
  if (!s->layers || !s->nets) {
    deleteDNNSTRUCTConfig(s);
    return nullptr;
  }
  return s;
}

_NNETLAYCFG* createNNetLayerConfig(int n) {
  if (n <= 0) return nullptr;
  _NNETLAYCFG* layers = new (std::nothrow) _NNETLAYCFG[n];
  if (!layers) return nullptr;
  for (int k = 0; k < n; k++) initNNetLayerConfig(&layers[k]);
  layers[n - 1].actKind = ACT_SOFTMAX;
  return layers;
}

_CNNTRCFG* createCNNTrConfig() { return new (std::nothrow) _CNNTRCFG{1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}; }

void initNNetLayerConfig(_NNETLAYCFG* layer) {
  *layer = _NNETLAYCFG{NNET_LAYER, ACT_TANH, -1, 0, 0, 0.001f, 0.0f, 0.0f, 0, 4.0f, 10.0f, nullptr};
}

void initRBMTrConfig(_DNNSTRUCTCFG* s) { s->rbmCfg = _RBMTRCFG{1, 1, 0.5f, 1, 0.00002f, 1}; }
void initRNNTrConfig(_DNNSTRUCTCFG* s) { s->rnnCfg = _RNNTRCFG{1, 20, 20}; }
void initUnSupTrConfig(_DNNSTRUCTCFG* s) { s->unsupCfg = _UNSUPTRCFG{0}; }

void initTRCFGs(_DNNSTRUCTCFG* s) {
  initRBMTrConfig(s);
  initRNNTrConfig(s);
  initUnSupTrConfig(s);
}

void initNNetOptionConfig(_DNNSTRUCTCFG* s) { s->optCfg = _NNOPTIONCFG{0, 0, 0, 1, 0.9f, 0.0002f, 0.5f, 0.0f, -1.0f}; }
void initInputNodeConfig(_DNNSTRUCTCFG* s) { s->inCfg = _DNNINCFG{0, 0, 0}; }
void initOutputNodeConfig(_DNNSTRUCTCFG* s) { s->outCfg = _DNNOUTCFG{0, ACT_SOFTMAX}; }

void copyInputLayerConfig(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src) { dst->inCfg = src->inCfg; }
void copyOutputLayerConfig(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src) { dst->outCfg = src->outCfg; }
void copyNNetOptionConfig(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src) { dst->optCfg = src->optCfg; }
void copyRBMTrConfig(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src) { dst->rbmCfg = src->rbmCfg; }
void copyRNNTrConfig(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src) { dst->rnnCfg = src->rnnCfg; }
void copyUnSupTrConfig(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src) { dst->unsupCfg = src->unsupCfg; }

void copyTRCFGs(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src) {
  copyRBMTrConfig(dst, src);
  copyRNNTrConfig(dst, src);
  copyUnSupTrConfig(dst, src);
}

void copyCNNLayerConfig(_CNNTRCFG* dst, const _CNNTRCFG* src) {
  int shared = dst->SHAREDWGT;
  *dst = *src;
  dst->SHAREDWGT = shared;
}

int copyNNetLayerConfig(_NNETLAYCFG* dst, const _NNETLAYCFG* src, int transpose) {
  dst->layKind = src->layKind;
  dst->actKind = src->actKind;
  dst->inActKind = src->inActKind;
  dst->numIn = transpose == 1 ? src->NUMNODE : src->numIn;
  dst->NUMNODE = transpose == 1 ? src->numIn : src->NUMNODE;
  dst->LRATE = src->LRATE;
  dst->WGTSTD = src->WGTSTD;
  dst->BIASSTD = src->BIASSTD;
  dst->reserved = src->reserved;
  dst->PRECONALPHA = src->PRECONALPHA;
  dst->PRECONMAXS = src->PRECONMAXS;
  if (src->layKind != CNN_LAYER || !src->cnnCfg) return 0;
  if (ensureCNNBlock(dst) < 0) return -1;
  copyCNNLayerConfig(dst->cnnCfg, src->cnnCfg);
  return 0;
}

void copyDNNSTRUCTConfigHead(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src) {
  dst->useGPU = src->useGPU;
  dst->idGPU = src->idGPU;
  dst->pID = src->pID;
  dst->errFuncKind = src->errFuncKind;
  copyInputLayerConfig(dst, src);
  copyOutputLayerConfig(dst, src);
  copyNNetOptionConfig(dst, src);
  copyTRCFGs(dst, src);
}

int copyDNNSTRUCTConfigInfo(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src) {
  if (dst->numLayer != src->numLayer) {
    fprintf(stderr, "copyDNNSTRUCTConfigInfo: different number of layers src(%d) and dst(%d)\n", src->numLayer,
            dst->numLayer);
    return -1;
  }
  copyDNNSTRUCTConfigHead(dst, src);
  dst->maxNodes = src->maxNodes;
  for (int k = 0; k < src->numLayer; k++)
    if (copyNNetLayerConfig(&dst->layers[k], &src->layers[k], 0) < 0) return -1;
  return 0;
}

void deleteLAYEXTConfig(_DNNSTRUCTCFG* s) {
  if (!s || !s->layers) return;
  for (int k = 0; k < s->numLayer; k++) {
    delete s->layers[k].cnnCfg;
    s->layers[k].cnnCfg = nullptr;
  }
}

void deleteDNNSTRUCTConfig(_DNNSTRUCTCFG* s) {
  if (!s) return;
  deleteLAYEXTConfig(s);
  delete[] s->layers;
  delete[] s->nets;
  delete s;
}

void freeDNNCFG(_DNNSTRUCTCFG* s) { deleteDNNSTRUCTConfig(s); }

int arrangeDNNSTRUCTConfig(_DNNSTRUCTCFG* s) {
  _NNETLAYCFG* L = s->layers;
  int n = s->numLayer;
  s->maxNodes = L[0].NUMNODE > s->inCfg.numInputNode ? L[0].NUMNODE : s->inCfg.numInputNode;
  L[0].numIn = s->inCfg.numInputNode;
  L[0].inActKind = -1;
  for (int k = 1; k < n; k++) {
    L[k].numIn = L[k - 1].NUMNODE;
    L[k].inActKind = L[k - 1].actKind;
    if (L[k].NUMNODE > s->maxNodes) s->maxNodes = L[k].NUMNODE;
  }
  for (int k = 0; k < n; k++) {
    if (L[k].layKind != CNN_LAYER || !L[k].cnnCfg) continue;
    // Sizes of a stored file are untrusted: no product may wrap, and one too large for an int
    // leaves maxNodes at INT_MAX for the width checks to refuse.
    long long patches, outputs;
    getCNNFrameSizesDNNCFG(L[k].cnnCfg, &patches, &outputs);
    for (long long v : {patches, outputs})
      if (v > s->maxNodes) s->maxNodes = (int)std::min<long long>(v, INT_MAX);
  }
  s->outCfg.numOutputNode = L[n - 1].NUMNODE;
  s->outCfg.outActKind = L[n - 1].actKind;
  if (s->outCfg.numOutputNode <= 0) {
    fprintf(stderr, "arrangeDNNSTRUCTConfig: NUMNODE_ is necessary in LAYER_%d_\n", n);
    return -1;
  }
  int last = L[n - 1].layKind;
  if (last != NNET_LAYER && last != RBM_LAYER) {
    fprintf(stderr, "arrangeDNNSTRUCTConfig: Output Layer should not be LayKind %s\n", getSymName(NN_symLayMap, last));
    return -1;
  }
  return 0;
}

int getNumLayerDNNCFG(const _DNNSTRUCTCFG* s) { return s->numLayer; }

int getInputNodeInfoDNNCFG(const _DNNSTRUCTCFG* s, int* FEATDIM, int* WIN) {
  *FEATDIM = s ? s->inCfg.FEATDIM : 0;
  *WIN = s ? s->inCfg.WIN : 0;
  return 0;
}

int getOutputNodeInfoDNNCFG(const _DNNSTRUCTCFG* s, int* n) {
  *n = s ? s->outCfg.numOutputNode : 0;
  return *n;
}

int isRBMLayer(int kind) { return kind == RBM_LAYER; }
int isCNNLayer(int kind) { return kind == CNN_LAYER; }
int isDropOutLayer(int kind) { return kind == DROPOUT_LAYER; }
int isUpdatableLayer(int kind) { return kind < 0 || kind > DROPOUT_LAYER ? -1 : kUpdatable[kind]; }
int getNumUpdatableLayer(const _DNNSTRUCTCFG* s) { return countLayers(s, isUpdatableLayer); }
int getNumDropOutLayer(const _DNNSTRUCTCFG* s) { return countLayers(s, isDropOutLayer); }
int isRNNLayerInDNN(const _DNNSTRUCTCFG* s) { return countLayers(s, isRNNLayer) > 0; }
int isRBMLayerInDNN(const _DNNSTRUCTCFG* s) { return countLayers(s, isRBMLayer) > 0; }
int getFinalLayerKind(const _DNNSTRUCTCFG* s) { return s->layers[s->numLayer - 1].layKind; }
int isRBMFinalLayerKindInDNN(const _DNNSTRUCTCFG* s) { return isRBMLayer(getFinalLayerKind(s)); }
int checkAllocLayExtConfig(const void* p) { return p ? 0 : -1; }

// Description of a network: the structure record with its input, output, option and layer
// records, the vocabulary tables of layer, activation and error kinds, and their arrangement.
#pragma once

#include <initializer_list>

class esNNet;

enum { NNET_LAYER = 0, RBM_LAYER = 1, RNN_LAYER = 2, CNN_LAYER = 3, MAXOUT_LAYER = 4, DROPOUT_LAYER = 5 };
enum { ACT_SIGMOID = 0, ACT_SOFTMAX = 1, ACT_TANH = 2, ACT_TANH2 = 3, ACT_RELU = 4, ACT_LINEAR = 5 };
enum { ERR_CE = 0, ERR_MSE = 1, ERR_BE = 2 };

// {name, value} rows ending with an empty name, whose value is what an unknown name maps to.
struct _SYMMAP {
  const char* name;
  int value;
};
extern const _SYMMAP NN_symLayMap[];
extern const _SYMMAP NN_symMap[];
extern const _SYMMAP NN_symErrMap[];
const char* getSymName(const _SYMMAP* table, int value);

struct _CNNTRCFG {
  int SHAREDWGT, NUMFMAP, HFMAP, WFMAP, NUMFILTER, HFILTER, WFILTER, HSTEP, WSTEP, HMAXPOOL, WMAXPOOL;
};

struct _NNETLAYCFG {
  int layKind;
  int actKind;
  int inActKind;
  int numIn;
  int NUMNODE;
  float LRATE;
  float WGTSTD;
  float BIASSTD;
  int reserved;
  float PRECONALPHA;
  float PRECONMAXS;
  _CNNTRCFG* cnnCfg;
};

struct _DNNINCFG {
  int WIN;
  int FEATDIM;
  int numInputNode;
};

struct _DNNOUTCFG {
  int numOutputNode;
  int outActKind;
};

struct _NNOPTIONCFG {
  int enableMomentum;
  int enableAddWgtDecay;
  int enableTruncEBP;
  int enablePreconditioning;
  float momentum;
  float decay;
  float dropoutProp;
  float dropoutScale;
  float adaptRegScale;
};

struct _RBMTRCFG {
  int nCD;
  int rbmEnableMomentum;
  float rbmMomentum;
  int rbmEnableWPenalty;
  float rbmWPenalty;
  int normVis;
};

struct _RNNTRCFG {
  int tbpttEnable;
  int ffTime;
  int bpTime;
};

struct _UNSUPTRCFG {
  int enableAutoEncoder;
};

struct _DNNSTRUCTCFG {
  int useGPU;
  int idGPU;
  int pID;
  int numLayer;
  int errFuncKind;
  int maxNodes;
  _DNNINCFG inCfg;
  _DNNOUTCFG outCfg;
  _NNOPTIONCFG optCfg;
  _NNETLAYCFG* layers;
  _RBMTRCFG rbmCfg;
  _RNNTRCFG rnnCfg;
  _UNSUPTRCFG unsupCfg;
  esNNet** nets;
};

// Settings of the analysis command.
struct _DNNANALCFG {
  int analKind;
};

// Bounds on what a network may ask of memory, checked before anything sized by it is made: the
// values one frame needs across all of the network's per-frame buffers, and the bytes of the run
// buffers of a batch.
const long long kMaxFrameValues = 1LL << 22;
const long long kMaxRunBytes = 1LL << 33;

// The product of the factors; -1 when one is negative, LLONG_MAX when it would not fit.
long long productOf(std::initializer_list<long long> factors);

// Values per frame of a CNN layer's patch matrix and of its convolution output, without wrapping
// (LLONG_MAX when too large); both -1 when steps or filters cannot place a patch.
void getCNNFrameSizesDNNCFG(const _CNNTRCFG* c, long long* patches, long long* outputs);

// Records.
_DNNSTRUCTCFG* createDNNSTRUCTConfig(int numLayer);
_NNETLAYCFG* createNNetLayerConfig(int n);
_CNNTRCFG* createCNNTrConfig();
void initNNetLayerConfig(_NNETLAYCFG* layer);
void initRBMTrConfig(_DNNSTRUCTCFG* s);
void initRNNTrConfig(_DNNSTRUCTCFG* s);
void initUnSupTrConfig(_DNNSTRUCTCFG* s);
void initTRCFGs(_DNNSTRUCTCFG* s);
void initNNetOptionConfig(_DNNSTRUCTCFG* s);
void initInputNodeConfig(_DNNSTRUCTCFG* s);
void initOutputNodeConfig(_DNNSTRUCTCFG* s);
void copyInputLayerConfig(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src);
void copyOutputLayerConfig(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src);
void copyNNetOptionConfig(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src);
void copyRBMTrConfig(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src);
void copyRNNTrConfig(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src);
void copyUnSupTrConfig(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src);
void copyTRCFGs(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src);
void copyCNNLayerConfig(_CNNTRCFG* dst, const _CNNTRCFG* src);
int copyNNetLayerConfig(_NNETLAYCFG* dst, const _NNETLAYCFG* src, int transpose);
// Everything but the layer records and their arrangement.
void copyDNNSTRUCTConfigHead(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src);
int copyDNNSTRUCTConfigInfo(_DNNSTRUCTCFG* dst, const _DNNSTRUCTCFG* src);
void deleteLAYEXTConfig(_DNNSTRUCTCFG* s);
void deleteDNNSTRUCTConfig(_DNNSTRUCTCFG* s);
void freeDNNCFG(_DNNSTRUCTCFG* s);
int arrangeDNNSTRUCTConfig(_DNNSTRUCTCFG* s);

// Queries.
int getNumLayerDNNCFG(const _DNNSTRUCTCFG* s);
int getInputNodeInfoDNNCFG(const _DNNSTRUCTCFG* s, int* FEATDIM, int* WIN);
int getOutputNodeInfoDNNCFG(const _DNNSTRUCTCFG* s, int* n);
int isRBMLayer(int kind);
int isCNNLayer(int kind);
int isDropOutLayer(int kind);
int isUpdatableLayer(int kind);
int getNumUpdatableLayer(const _DNNSTRUCTCFG* s);
int getNumDropOutLayer(const _DNNSTRUCTCFG* s);
int isRNNLayerInDNN(const _DNNSTRUCTCFG* s);
int isRBMLayerInDNN(const _DNNSTRUCTCFG* s);
int getFinalLayerKind(const _DNNSTRUCTCFG* s);
int isRBMFinalLayerKindInDNN(const _DNNSTRUCTCFG* s);
int checkAllocLayExtConfig(const void* p);

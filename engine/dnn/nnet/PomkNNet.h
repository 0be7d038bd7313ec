// One layer of a deep network (esNNet): parameters, hyper-parameters, the forward computation
// of a batch, the layer's block in the model file, and its per-run scratch (_DNNRUNFBCFG).
#pragma once

#include <cstdio>
#include <string>

// Preconditioning scratch of a layer for N columns (CNN: frames x patches).
struct _PCONDMEM {
  int N;
  float* extIn;    // (V + 1) x N: the input with a row of ones
  float* extInP;   // (V + 1) x N: its preconditioned form
  float* inP;      // V x N
  float* biasP;    // N
  float* errP;     // H x N
  float* recErrP;  // H x N, recurrent layers only
};

// One layer's scratch for a batch; owned by the caller, so a layer stays read-only while scoring.
struct _DNNRUNFBCFG {
  int training;  // 1 for training scratch: DROPOUT draws masks only then
  int batch;
  float* gradW;
  float* gradB;
  float* prevW;
  float* prevB;
  float** recGrad;
  float** visGrad;
  float** recState;
  float** layerMask;
  _PCONDMEM* precon;
  float* patchMap;
  float* poolMap;
  float* patchMat;
  float* convOut;
  float* patchErr;
  float* convErr;
  double* convErrD;
  int* queueMap;
  float* queueErr;
  double* queueErrD;
  float* wgtScratch;  // RBM: W-sized
  float* h0;          // RBM: hidden probabilities, B x max(V, H)
  float* v1;          // RBM: visible reconstruction
  float* h1;          // RBM: hidden sample, then probabilities
  // The last back-propagation's steps and output-derivative sums wait here until the update, so
  // computing a gradient writes nothing into the shared layer.
  float wgtStep;
  float recStep;
  double* statSum;  // updatable layers: nHidExt sums of this block
  int statFrames;
};

class esNNet {
 public:
  int useGPU = 0;
  int idGPU = 0;
  int layIdx = 0;
  int layKind = 0;
  int actKind = 0;
  int inActKind = -1;
  int nVis = 0;
  int nHid = 0;
  int updatable = 0;
  float wgtStd = 0;
  float biasStd = 0;
  float lRate = 0;
  float wgtStep = 0;
  float* W = nullptr;
  float* hBias = nullptr;
  float** R = nullptr;
  float** vBias = nullptr;
  double* updStat = nullptr;
  double updStatCount = 0;
  int enableMomentum = 0;
  float momentum = 0;
  int enableWgtDecay = 0;
  float wgtDecay = 0;
  int enablePrecon = 0;
  float preconAlpha = 0;
  float preconMaxS = 0;
  float dropoutProp = 0;
  float dropoutScale = 0;
  int fastMaxOut = 0;
  int nCD = 0;
  bool gaussVis = false;
  float wgtPenalty = 0;
  float recStep = 0;
  int sharedWgt = 1, numFMap = 0, hFMap = 0, wFMap = 0, numFilter = 0, hFilter = 0, wFilter = 0, hStep = 1,
      wStep = 1, hMaxPool = 1, wMaxPool = 1;
  int patchArea = 0, hOut = 0, wOut = 0, numPatch = 0, patchElems = 0, nVisExt = 0, nHidExt = 0, poolArea = 0,
      hPooled = 0, wPooled = 0, numPooled = 0, poolUnits = 0;

  // Hyper-parameters and geometry.
  void setUpdateLay();
  void initHyperParm(float lRate, float wgtStd, float biasStd, int enableMomentum, float momentum, int enableWgtDecay,
                     float wgtDecay, int enablePrecon, float preconAlpha, float preconMaxS);
  void setLRate(float rate);
  void setCNNParm(int sharedWgt, int numFMap, int hFMap, int wFMap, int numFilter, int hFilter, int wFilter,
                  int hStep, int wStep, int hMaxPool, int wMaxPool);
  int getNVisExt() const;
  int getNHidExt() const;
  void showCNNParm(FILE* fp) const;
  // 0 when the kind, activation and sizes can be run safely; else one line naming the layer and -1.
  int checkNNetGeometry(int layerNo) const;

  // Parameters; 0 or -1 (allocation failure, or a GPU request without GPU back end).
  int createNNet();
  int createOptNNet();
  int resetNNet(int mode);
  int initNNet(int mode);
  int initOptNNet();
  void closeNNet();
  void closeOptNNet();
  int resetNNetExt(int mode);
  void deleteNNet();
  void deleteOptNNet();
  int makeMask4CNNWeight();

  // Forward computation of B frames (in: nVis x B, out: nHid x B).
  int getPreActivation(const float* in, float* out, int B, _DNNRUNFBCFG* fb) const;
  int getNonLinearTransform(float* out, int B) const;
  int getActivation(const float* in, float* out, int B, _DNNRUNFBCFG* fb) const;
  int getAffineTransform(const float* in, float* out, int B) const;
  void setZeroRecurrentActInfo(_DNNRUNFBCFG* fb) const;
  void setRecurrentActInfo(const float* p, int B, _DNNRUNFBCFG* fb) const;
  void doExtraActivation(const float* p, int B, _DNNRUNFBCFG* fb) const;
  void addRecurrentAct(float* p, int B, _DNNRUNFBCFG* fb) const;

  // Training on B frames with the layer's training scratch fb; 0 or -1 unless said otherwise.
  int EBP(float* x, float* eOut, float* eIn, float* scratch, float* y, int B, const float* ones, double* S,
          const double* onesD, _DNNRUNFBCFG* fb);
  int getBackErrBP(const float* x, const float* eOut, float* eIn, int B, double* S, _DNNRUNFBCFG* fb) const;
  int getGradBP(const float* x, const float* eOut, int B, const float* ones, _DNNRUNFBCFG* fb);
  int getRecurrentGradBP(const float* y, const float* eOut, int B, _DNNRUNFBCFG* fb);
  int compensateBackErrTT(float* eOut, float* scratch, const float* y, int B, _DNNRUNFBCFG* fb) const;
  int getBackErrBPFromConvExt(float* eIn, double* S, int B, _DNNRUNFBCFG* fb, const float* ones,
                              const double* onesD) const;
  int getBackErrBPFromConv(float* eIn, double* S, int B, _DNNRUNFBCFG* fb) const;
  int updateStatBP(const double* S, const double* onesD, int N, _DNNRUNFBCFG* fb);
  int addUpdateStat(const _DNNRUNFBCFG* fb);
  int updateNNetParm(_DNNRUNFBCFG* fb);
  int updateNNetParmExt(esNNet* target, _DNNRUNFBCFG* fb);
  // The update in parts, so threads can share it: elements [first, first + count) of the flat
  // weights (decay, momentum, step), and the rest (bias, recurrent weights, the steps kept in
  // the layer). updateNNetParmExt is both over every weight, then the CNN weight mask.
  int updateWeightRange(esNNet* target, _DNNRUNFBCFG* fb, float step, size_t first, size_t count) const;
  int updateOtherParmExt(esNNet* target, _DNNRUNFBCFG* fb);
  int EBPupdateNNet(_DNNRUNFBCFG* fb);
  int EBPupdateNNetExt(esNNet* target, _DNNRUNFBCFG* fb);
  // RBM contrastive divergence; trainRBM gives the squared reconstruction error (NaN on failure).
  float trainRBM(const float* V0, int B, const float* ones, float* scratch, _DNNRUNFBCFG* fb);
  int reconstRBM(const float* V0, int B, float* out, _DNNRUNFBCFG* fb) const;
  int calHgivV_0(const float* V0, int B, _DNNRUNFBCFG* fb) const;
  int calHgivV(int B, _DNNRUNFBCFG* fb) const;
  int calVgivH(int B, _DNNRUNFBCFG* fb) const;
  float updateRBM(const float* V0, int B, float rate, const float* ones, float* scratch, _DNNRUNFBCFG* fb);

  // Files and dumps; 0 or -1.
  int saveNNet(FILE* fp) const;
  // file names the model file in the refusal of a value that is not finite.
  int loadNNet(FILE* fp, int layerNo, const char* file);
  // Why loadNNet would refuse this layer's parameters written to file ("layer 2 Weight 17 of FILE
  // is 17.4, beyond ..."), or "" when it would take them.
  std::string loadFault(int layerNo, const char* file) const;
  int saveUpdateStatNNet(FILE* fp) const;
  int loadUpdateStatNNet(FILE* fp);
  int printTXTNNet(FILE* fp, int layerNo) const;
  void showNNet() const;
  // Weight image: one tile per unit (CNN: per filter and map), at most maxUnits when 0 < maxUnits;
  // transform (nVis x nVis, not for CNN) replaces W by transform^T W first.
  void printNNet4Anal(FILE* fp, int mapHeight, int mapWidth, const float* transform, int maxUnits) const;

 private:
  size_t weightCount() const;
  int allocParams(bool withStats);
};

// Decoding scratch of one layer for B frames: CNN patch and pooling maps (filled), patch matrix and
// convolution output; RNN a zeroed recurrent state; other kinds nothing. NULL on failure.
_DNNRUNFBCFG* createOptDNNRUNFBConfig(const esNNet* layer, int B);
void deleteOptDNNRUNFBConfig(const esNNet* layer, _DNNRUNFBCFG* fb);
// Training scratch of one layer for B frames: gradients, momenta, RBM samples, masks, CNN error
// maps and preconditioning memory on top of the decoding scratch. NULL on failure.
_DNNRUNFBCFG* createDNNRUNFBConfig(const esNNet* layer, int B);
_DNNRUNFBCFG* createINFODNNRUNConfig(const esNNet* layer, int B);
void deleteDNNRUNFBConfig(int useGPU, int idGPU, const esNNet* layer, _DNNRUNFBCFG* fb);
void deleteINFODNNRUNConfig(int useGPU, int idGPU, const esNNet* layer, _DNNRUNFBCFG* fb);
_PCONDMEM* createPCondMem(int useGPU, int idGPU, int layKind, int V, int H, int N);
void deletePCondMem(int useGPU, int idGPU, int layKind, _PCONDMEM* mem);

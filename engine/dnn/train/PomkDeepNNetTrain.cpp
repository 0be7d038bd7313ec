// Training run buffers of a network and its stochastic-gradient step: forward pass, output error,
// back-propagation through the trained layers and the parameter update.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "ops/PomkDNNFunc.h"
#include "nnet/PomkDeepNNet.h"
#include "nnet/PomkDeepNNetRun.h"

namespace {

float* allocRows(const _DNNSTRUCTCFG* s, int rows, int B) {
  return memAllocFloat(s->useGPU, s->idGPU, (size_t)rows * B);
}

bool truncatedBPTT(const _DNNSTRUCTCFG* s) { return isRNNLayerInDNN(s) && s->rnnCfg.tbpttEnable; }

bool fitsRun(const _DNNRUNCFG* run, int B, const char* caller) {
  if (B >= 1 && B <= run->batch && run->err && run->fb) return true;
  fprintf(stderr, "%s: %d frames for training run buffers of %d\n", caller, B, run->batch);
  return false;
}

// Back-propagation through the trained layers into the run's own buffers; the network is only read.
int getEBPGradientDeepNNetModel(_DNNRUNCFG* run, int B) {
  _DNNSTRUCTCFG* s = run->model;
  int L = s->numLayer;
  int t = truncatedBPTT(s) ? std::min(B, s->rnnCfg.bpTime) : B;
  size_t skip = (size_t)(B - t);
  for (int i = L - 1; i >= run->firstTrainLayer; i--) {
    const _NNETLAYCFG& lay = s->layers[i];
    float* scratch = i + 1 < L ? run->inScratch[i + 1] : nullptr;
    if (s->nets[i]->EBP(run->act[i] + skip * lay.numIn, run->err[i + 1], run->err[i], scratch,
                        run->act[i + 1] + skip * lay.NUMNODE, t, run->ones, run->statD, run->onesD, run->fb[i]) < 0)
      return -1;
  }
  return 0;
}

}  // namespace

_DNNRUNCFG* initDNNRUNConfig(_DNNSTRUCTCFG* model, int B) {
  int L = model->numLayer;
  if (model->layers[L - 1].layKind == RNN_LAYER) {
    fprintf(stderr, "initDNNRUNConfig: a recurrent output layer cannot be trained\n");
    return nullptr;
  }
  _DNNRUNCFG* run = initOptDNNRUNConfig(model, B);
  if (!run) return nullptr;
  int trunc = model->optCfg.enableTruncEBP;
  run->firstTrainLayer = trunc > 0 ? std::max(0, L - trunc) : 0;
  run->err = new (std::nothrow) float*[L + 1]();
  run->inScratch = new (std::nothrow) float*[L]();
  bool ok = run->err && run->inScratch;
  for (int k = 0; ok && k < L; k++) {
    const _NNETLAYCFG& lay = model->layers[k];
    // The RBM step uses the error entry below its layer as scratch for hidden values too.
    int rows = lay.layKind == RBM_LAYER && k == L - 1 ? std::max(lay.numIn, lay.NUMNODE) : lay.numIn;
    ok = (run->err[k] = allocRows(model, rows, B)) && (run->inScratch[k] = allocRows(model, lay.numIn, B));
  }
  size_t wide = (size_t)B * model->maxNodes;
  if (ok)
    ok = (run->err[L] = allocRows(model, model->outCfg.numOutputNode, B)) &&
         (run->errVal = allocRows(model, model->outCfg.numOutputNode, B)) &&
         (run->statD = memAllocDouble(model->useGPU, model->idGPU, wide)) &&
         (run->ones = memAllocFloat(model->useGPU, model->idGPU, wide)) &&
         (run->onesD = memAllocDouble(model->useGPU, model->idGPU, wide));
  if (ok)
    ok = setValueFloat(model->useGPU, run->ones, (int)wide, 1, 1.0f) == 0 &&
         setValueDouble(model->useGPU, run->onesD, (int)wide, 1, 1.0) == 0;
  if (!ok) {
    closeDNNRUNConfig(run);
    return nullptr;
  }
  setZeroDerivHidDNNRUNConfig(run, B);
  return run;
}

int initDNNRUNFBConfig(_DNNRUNCFG* run, int B) {
  const _DNNSTRUCTCFG* s = run->model;
  run->fb = new (std::nothrow) _DNNRUNFBCFG*[s->numLayer]();
  if (!run->fb) return -1;
  for (int k = 0; k < s->numLayer; k++)
    if (!(run->fb[k] = createDNNRUNFBConfig(s->nets[k], B))) return -1;
  return 0;
}

void resetDNNRUNFBConfig(_DNNRUNCFG* run) {
  const _DNNSTRUCTCFG* s = run->model;
  for (int k = 0; run->fb && k < s->numLayer; k++) {
    _DNNRUNFBCFG* fb = run->fb[k];
    const esNNet* n = s->nets[k];
    int V = n->getNVisExt(), H = n->getNHidExt(), g = s->useGPU;
    if (fb->gradW) setZeroFloat(g, fb->gradW, V, H);
    if (fb->prevW) setZeroFloat(g, fb->prevW, V, H);
    if (fb->gradB) setZeroFloat(g, fb->gradB, H, 1);
    if (fb->prevB) setZeroFloat(g, fb->prevB, H, 1);
    if (fb->visGrad) setZeroFloat(g, fb->visGrad[0], n->nVis, 1);
    if (fb->recGrad) setZeroFloat(g, fb->recGrad[0], n->nHid, n->nHid);
    if (fb->recState) setZeroFloat(g, fb->recState[0], n->nHid, 1);
  }
}

void setZeroDerivHidDNNRUNConfig(_DNNRUNCFG* run, int B) {
  const _DNNSTRUCTCFG* s = run->model;
  for (int k = 0; run->inScratch && k < s->numLayer; k++)
    if (run->inScratch[k]) setZeroFloat(s->useGPU, run->inScratch[k], s->layers[k].numIn, B);
}

void closeDNNRUNFBConfig(_DNNRUNCFG* run) {
  const _DNNSTRUCTCFG* s = run->model;
  if (!run->fb) return;
  for (int k = 0; k < s->numLayer; k++) deleteDNNRUNFBConfig(s->useGPU, s->idGPU, s->nets[k], run->fb[k]);
  delete[] run->fb;
  run->fb = nullptr;
}

void closeDNNRUNConfig(_DNNRUNCFG* run) {
  if (!run) return;
  const _DNNSTRUCTCFG* s = run->model;
  int g = s->useGPU, id = s->idGPU;
  for (int k = 0; k <= s->numLayer; k++) {
    if (run->err && run->err[k]) memFreeFloat(g, id, run->err[k]);
    if (k < s->numLayer && run->inScratch && run->inScratch[k]) memFreeFloat(g, id, run->inScratch[k]);
  }
  delete[] run->err;
  delete[] run->inScratch;
  for (float* p : {run->errVal, run->ones})
    if (p) memFreeFloat(g, id, p);
  for (double* p : {run->statD, run->onesD})
    if (p) memFreeDouble(g, id, p);
  closeOptDNNRUNConfig(run);
}

float trainDeepNNetModel(_DNNRUNCFG* run, float* in, float* labels, int B, int labelKind, _DNNSTRUCTCFG* target,
                         float* ref, float w) {
  _DNNSTRUCTCFG* s = run->model;
  int L = s->numLayer;
  if (!fitsRun(run, B, "trainDeepNNetModel")) return NAN;
  if (!labels && s->layers[L - 1].layKind == RBM_LAYER) {
    run->act[0] = in;
    if (feedForwardDeepNNetModel(s->nets, L - 1, B, run->act, run->fb) < 0) return NAN;
    return s->nets[L - 1]->trainRBM(run->act[L - 1], B, run->ones, run->err[L - 1], run->fb[L - 1]);
  }
  float e = 0;
  int rc = getTrainGradientDeepNNetModel(run, in, labels, B, labelKind, ref, w, &e);
  if (rc < 0 || (rc > 0 && applyTrainGradientDeepNNetModel(run, target) < 0)) return NAN;
  return e;
}

int getTrainGradientDeepNNetModel(_DNNRUNCFG* run, float* in, float* labels, int B, int labelKind, float* ref, float w,
                                  float* err) {
  _DNNSTRUCTCFG* s = run->model;
  int L = s->numLayer;
  *err = 0;
  if (!fitsRun(run, B, "getTrainGradientDeepNNetModel")) return -1;
  if (!labels && s->layers[L - 1].layKind == RBM_LAYER) {
    fprintf(stderr, "getTrainGradientDeepNNetModel: RBM pre-training updates while it computes\n");
    return -1;
  }
  run->act[0] = in;
  if (truncatedBPTT(s) && B < s->rnnCfg.bpTime) return 0;
  if (feedForwardDeepNNetModel(s->nets, L, B, run->act, run->fb) < 0) return -1;
  if (!labels) {
    // The target is the input itself, or what enters the lowest trained layer of an autoencoder.
    labelKind = 1;
    bool encoder = s->unsupCfg.enableAutoEncoder;
    labels = encoder ? run->act[run->firstTrainLayer] : in;
    int rows = encoder ? s->layers[run->firstTrainLayer].numIn : s->inCfg.numInputNode;
    if (rows != s->outCfg.numOutputNode) {
      fprintf(stderr, "trainDeepNNetModel: no labels, and %d outputs cannot reproduce %d inputs\n",
              s->outCfg.numOutputNode, rows);
      return -1;
    }
  }
  float e = getTrainErrorAndDeriv(run, labels, B, labelKind, ref, w);
  if (stopOnDivergedTrainError("trainDeepNNetModel", e) || getEBPGradientDeepNNetModel(run, B) < 0) return -1;
  *err = e;
  return 1;
}

// Truncated back-propagation through time trains only the last frames of the block; the error
// is written from column 0.
float getTrainErrorAndDeriv(_DNNRUNCFG* run, float* labels, int B, int labelKind, float* ref, float w) {
  const _DNNSTRUCTCFG* s = run->model;
  int L = s->numLayer, nOut = s->outCfg.numOutputNode;
  int c = truncatedBPTT(s) ? std::min(B, s->rnnCfg.bpTime) : B;
  size_t skip = (size_t)(B - c);
  const float* lab = labels ? labels + skip * (labelKind == 1 ? nOut : 1) : nullptr;
  const float* r = ref ? ref + skip * nOut : nullptr;
  return getEBPTrainErrorAndDerivInfoSimple(s->useGPU, s->idGPU, run->act[L] + skip * nOut, lab, r, w, run->err[L],
                                            run->errVal, run->statD, nOut, c, s->errFuncKind, s->outCfg.outActKind,
                                            run->ones, labelKind);
}

int getNewNNParmBasedOnSGD(_DNNRUNCFG* run, int B, _DNNSTRUCTCFG* target) {
  return getEBPGradientDeepNNetModel(run, B) < 0 ? -1 : applyTrainGradientDeepNNetModel(run, target);
}

int applyTrainGradientDeepNNetModel(_DNNRUNCFG* run, _DNNSTRUCTCFG* target) {
  _DNNSTRUCTCFG* s = run->model;
  int L = s->numLayer;
  _DNNSTRUCTCFG* dst = target ? target : s;
  bool autoEncoder = s->unsupCfg.enableAutoEncoder == 1;
  for (int i = L - 1; i >= run->firstTrainLayer; i--) {
    if (autoEncoder) run->fb[i]->wgtStep *= 2.0f;
    if (s->nets[i]->EBPupdateNNetExt(dst->nets[i], run->fb[i]) < 0) return -1;
  }
  if (autoEncoder && L >= 2) updateNNet4AE(dst->nets[L - 1], dst->nets[L - 2]);
  return 0;
}

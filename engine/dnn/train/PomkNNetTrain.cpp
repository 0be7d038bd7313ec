// Network layer, training half: error back-propagation and gradients of every layer kind, the
// parameter update with momentum and weight decay, and contrastive divergence of an RBM layer.
#include <algorithm>
#include <cmath>
#include <new>

#include "config/PomkDNNCfg.h"
#include "ops/PomkDNNFunc.h"
#include "nnet/PomkNNet.h"

namespace {

bool hasRBMActivation(int actKind) { return actKind == ACT_SIGMOID || actKind == ACT_TANH; }

}  // namespace

// The statistics stay in host memory on either back end (the editor and the model files read
// them there); on the GPU only their per-block sums come down. A block's sums wait in fb, host
// memory too, until the update adds them to the layer's statistics.
int esNNet::updateStatBP(const double* S, const double* onesD, int N, _DNNRUNFBCFG* fb) {
  if (!fb->statSum) return 0;
  setZeroDoubleElem(fb->statSum, getNHidExt(), 1);
  fb->statFrames = N;
  return addRowSumsToHost(useGPU, idGPU, S, getNHidExt(), N, onesD, fb->statSum);
}

int esNNet::addUpdateStat(const _DNNRUNFBCFG* fb) {
  if (!updStat || !fb->statSum) return 0;
  updStatCount += fb->statFrames;
  return apply_DAXPY(0, idGPU, getNHidExt(), 1.0, fb->statSum, 1, updStat, 1);
}

int esNNet::EBP(float* x, float* eOut, float* eIn, float* scratch, float* y, int B, const float* ones, double* S,
                const double* onesD, _DNNRUNFBCFG* fb) {
  switch (layKind) {
    case MAXOUT_LAYER:
    case DROPOUT_LAYER:
      return getBackErrBP(x, eOut, eIn, B, S, fb);
    case NNET_LAYER:
    case RBM_LAYER:
      if (updateStatBP(S, onesD, B, fb) < 0 || getBackErrBP(x, eOut, eIn, B, S, fb) < 0) return -1;
      return getGradBP(x, eOut, B, ones, fb);
    case RNN_LAYER:
      if (updateStatBP(S, onesD, B, fb) < 0 || compensateBackErrTT(eOut, scratch, y, B, fb) < 0) return -1;
      if (getBackErrBP(x, eOut, eIn, B, S, fb) < 0 || getGradBP(x, eOut, B, ones, fb) < 0) return -1;
      return getRecurrentGradBP(y, eOut, B, fb);
    case CNN_LAYER: {
      int N = B * numPatch;
      if (makeMaxPool2ConvOut(useGPU, fb->convErr, eOut, fb->poolMap, fb->convErrD, S, B, numPatch, nHidExt) < 0)
        return -1;
      if (updateStatBP(fb->convErrD, onesD, N, fb) < 0) return -1;
      if (getBackErrBP(fb->patchMat, fb->convErr, fb->patchErr, N, fb->convErrD, fb) < 0) return -1;
      if (getGradBP(fb->patchMat, fb->convErr, N, ones, fb) < 0) return -1;
      if (getBackErrBPFromConvExt(eIn, S, B, fb, ones, onesD) < 0) return -1;
      // Every filter sees numPatch places per frame; the step is per frame.
      if (!enablePrecon) fb->wgtStep /= (float)numPatch;
      return 0;
    }
    default:
      return -1;
  }
}

int esNNet::getBackErrBP(const float* x, const float* eOut, float* eIn, int B, double* S, _DNNRUNFBCFG* fb) const {
  if (inActKind == -1) return 0;
  int V = getNVisExt(), rc;
  if (layKind == MAXOUT_LAYER)
    rc = getErrBackMaxOut(useGPU, eOut, fb->layerMask[0], eIn, nVis, nHid, B);
  else if (layKind == DROPOUT_LAYER)
    rc = getErrBackDropOut(useGPU, eOut, fb->layerMask[0], eIn, nHid, B);
  else
    rc = apply_GEMM(useGPU, idGPU, 'N', 'N', V, B, getNHidExt(), 1.0f, W, V, eOut, getNHidExt(), 0.0f, eIn, V);
  if (rc < 0) return -1;
  return x ? getBackwardError(useGPU, idGPU, eIn, x, V, B, inActKind, S) : 0;
}

int esNNet::getGradBP(const float* x, const float* eOut, int B, const float* ones, _DNNRUNFBCFG* fb) {
  int V = getNVisExt(), H = getNHidExt();
  if (!enablePrecon) {
    fb->wgtStep = -lRate;
    if (apply_GEMM(useGPU, idGPU, 'N', 'T', V, H, B, 1.0f, x, V, eOut, H, 0.0f, fb->gradW, V) < 0) return -1;
    return apply_GEMV(useGPU, idGPU, 'N', H, B, 1.0f, eOut, H, ones, 1, 0.0f, fb->gradB, 1);
  }
  _PCONDMEM* pc = fb->precon;
  if (comRotnBias2Mat(useGPU, x, ones, pc->extIn, V, B) < 0 ||
      getPreConditionInfo(useGPU, idGPU, V + 1, B, pc->extIn, pc->extInP, preconAlpha, 0) < 0 ||
      getPreConditionInfo(useGPU, idGPU, H, B, eOut, pc->errP, preconAlpha, 0) < 0)
    return -1;
  float s =
      preconMaxS > 0 ? getScaleFactor4LRate(useGPU, idGPU, B, pc->extInP, V + 1, pc->errP, H, lRate, preconMaxS) : 1.0f;
  if (splitMat2RotnBias(useGPU, pc->extInP, pc->inP, pc->biasP, V, B) < 0) return -1;
  fb->wgtStep = -s * lRate;
  if (apply_GEMM(useGPU, idGPU, 'N', 'T', V, H, B, 1.0f, pc->inP, V, pc->errP, H, 0.0f, fb->gradW, V) < 0) return -1;
  return apply_GEMV(useGPU, idGPU, 'N', H, B, 1.0f, pc->errP, H, pc->biasP, 1, 0.0f, fb->gradB, 1);
}

// A single frame has no pair of consecutive frames: the recurrent gradient keeps what it holds
// and the update adds it again with the fresh step.
int esNNet::getRecurrentGradBP(const float* y, const float* eOut, int B, _DNNRUNFBCFG* fb) {
  fb->recStep = -lRate;
  if (B == 1) return 0;
  int H = nHid, n = B - 1;
  const float* Y = y;
  const float* E = eOut + H;
  if (enablePrecon) {
    _PCONDMEM* pc = fb->precon;
    if (getPreConditionInfo(useGPU, idGPU, H, n, Y, pc->errP, preconAlpha, 0) < 0 ||
        getPreConditionInfo(useGPU, idGPU, H, n, E, pc->recErrP, preconAlpha, 0) < 0)
      return -1;
    Y = pc->errP;
    E = pc->recErrP;
    float s = preconMaxS > 0 ? getScaleFactor4LRate(useGPU, idGPU, n, Y, H, E, H, lRate, preconMaxS) : 1.0f;
    fb->recStep = -s * lRate;
  }
  return apply_GEMM(useGPU, idGPU, 'N', 'T', H, H, n, 1.0f, Y, H, E, H, 0.0f, fb->recGrad[0], H);
}

// Frames are taken backwards, so the error of frame t + 1 already holds its own recurrent part.
int esNNet::compensateBackErrTT(float* eOut, float* scratch, const float* y, int B, _DNNRUNFBCFG*) const {
  int H = nHid;
  for (int t = B - 2; t >= 0; t--) {
    float* r = scratch + (size_t)t * H;
    float* e = eOut + (size_t)t * H;
    if (apply_GEMV(useGPU, idGPU, 'N', H, H, 1.0f, R[0], H, e + H, 1, 0.0f, r, 1) < 0 ||
        getBackwardError(useGPU, idGPU, r, y + (size_t)t * H, H, 1, actKind, nullptr) < 0 ||
        apply_AXPY(useGPU, idGPU, H, 1.0f, r, 1, e, 1) < 0)
      return -1;
  }
  return 0;
}

int esNNet::getBackErrBPFromConvExt(float* eIn, double* S, int B, _DNNRUNFBCFG* fb, const float* ones,
                                    const double* onesD) const {
  if (inActKind == -1) return 0;
  int columns = B * nVis;
  if (setZeroFloat(useGPU, fb->queueErr, patchArea, columns) < 0) return -1;
  if (S && setZeroDouble(useGPU, fb->queueErrD, patchArea, columns) < 0) return -1;
  if (makePatchData2QueuePatchData(useGPU, fb->queueMap, fb->patchErr, fb->queueErr, S ? fb->convErrD : nullptr,
                                   fb->queueErrD, B, patchElems) < 0)
    return -1;
  if (apply_GEMV(useGPU, idGPU, 'T', patchArea, columns, 1.0f, fb->queueErr, patchArea, ones, 1, 0.0f, eIn, 1) < 0)
    return -1;
  if (!S) return 0;
  return apply_DGEMV(useGPU, idGPU, 'T', patchArea, columns, 1.0, fb->queueErrD, patchArea, onesD, 1, 0.0, S, 1);
}

int esNNet::getBackErrBPFromConv(float* eIn, double* S, int B, _DNNRUNFBCFG* fb) const {
  if (inActKind == -1) return 0;
  if (setZeroFloat(useGPU, eIn, nVis, B) < 0) return -1;
  if (S && setZeroDouble(useGPU, S, nVis, B) < 0) return -1;
  return makePatches2InData(useGPU, fb->patchMap, eIn, fb->patchErr, S, S ? fb->convErrD : nullptr, B, patchElems);
}

int esNNet::updateNNetParm(_DNNRUNFBCFG* fb) { return updateNNetParmExt(this, fb); }

int esNNet::updateNNetParmExt(esNNet* target, _DNNRUNFBCFG* fb) {
  int V = getNVisExt(), H = getNHidExt();
  int rc = updateWeightRange(target, fb, fb->wgtStep, 0, (size_t)V * H);
  if (updateOtherParmExt(target, fb) < 0) rc = -1;
  if (layKind == CNN_LAYER && sharedWgt != 1) rc |= mulElementsWise(useGPU, target->W, R[0], target->W, V, H);
  return rc ? -1 : 0;
}

int esNNet::updateWeightRange(esNNet* target, _DNNRUNFBCFG* fb, float step, size_t first, size_t count) const {
  int n = (int)count, rc = 0;
  float *w = target->W + first, *grad = fb->gradW + first;
  if (enableWgtDecay) rc |= apply_AXPY(useGPU, idGPU, n, wgtDecay, w, 1, grad, 1);
  if (enableMomentum) {
    float* prev = fb->prevW + first;
    rc |= apply_SCAL(useGPU, idGPU, n, momentum, prev, 1);
    rc |= apply_AXPY(useGPU, idGPU, n, step, grad, 1, prev, 1);
    rc |= apply_AXPY(useGPU, idGPU, n, 1.0f, prev, 1, w, 1);
  } else {
    rc |= apply_AXPY(useGPU, idGPU, n, step, grad, 1, w, 1);
  }
  return rc ? -1 : 0;
}

int esNNet::updateOtherParmExt(esNNet* target, _DNNRUNFBCFG* fb) {
  wgtStep = fb->wgtStep;
  recStep = fb->recStep;
  int rc = apply_AXPY(useGPU, idGPU, getNHidExt(), wgtStep, fb->gradB, 1, target->hBias, 1);
  if (layKind == RNN_LAYER) rc |= apply_AXPY(useGPU, idGPU, nHid * nHid, recStep, fb->recGrad[0], 1, target->R[0], 1);
  return rc ? -1 : 0;
}

int esNNet::EBPupdateNNet(_DNNRUNFBCFG* fb) { return EBPupdateNNetExt(this, fb); }

int esNNet::EBPupdateNNetExt(esNNet* target, _DNNRUNFBCFG* fb) {
  if (!updatable) return 0;
  return addUpdateStat(fb) < 0 ? -1 : updateNNetParmExt(target, fb);
}

int esNNet::calHgivV_0(const float* V0, int B, _DNNRUNFBCFG* fb) const {
  if (getAffineTransform(V0, fb->h0, B) < 0) return -1;
  if (actKind == ACT_SIGMOID || actKind == ACT_TANH) {
    if (getNonLinearTransform(fb->h0, B) < 0) return -1;
    return applyBernoulliSamplingExt(useGPU, fb->h0, fb->h1, nHid, B, actKind == ACT_TANH ? -1.0f : 0.0f, 1.0f);
  }
  return memCopyFloat(useGPU, idGPU, 2, fb->h0, fb->h1, (size_t)nHid * B);
}

int esNNet::calVgivH(int B, _DNNRUNFBCFG* fb) const {
  if (repeatCol2Mat(useGPU, vBias[0], fb->v1, nVis, B) < 0) return -1;
  if (apply_GEMM(useGPU, idGPU, 'N', 'N', nVis, B, nHid, 1.0f, W, nVis, fb->h1, nHid, 1.0f, fb->v1, nVis) < 0)
    return -1;
  if (gaussVis || !hasRBMActivation(actKind)) return 0;
  return actKind == ACT_SIGMOID ? applySigmoid(useGPU, fb->v1, nVis, B) : applyTanh(useGPU, fb->v1, nVis, B);
}

int esNNet::calHgivV(int B, _DNNRUNFBCFG* fb) const {
  if (getAffineTransform(fb->v1, fb->h1, B) < 0) return -1;
  return hasRBMActivation(actKind) ? getNonLinearTransform(fb->h1, B) : 0;
}

int esNNet::reconstRBM(const float* V0, int B, float* out, _DNNRUNFBCFG* fb) const {
  if (calHgivV_0(V0, B, fb) < 0) return -1;
  for (int k = 0; k < nCD; k++)
    if (calVgivH(B, fb) < 0 || calHgivV(B, fb) < 0) return -1;
  return memCopyFloat(useGPU, idGPU, 2, fb->v1, out, (size_t)nVis * B);
}

float esNNet::trainRBM(const float* V0, int B, const float* ones, float* scratch, _DNNRUNFBCFG* fb) {
  if (calHgivV_0(V0, B, fb) < 0) return NAN;
  for (int k = 0; k < nCD; k++)
    if (calVgivH(B, fb) < 0 || calHgivV(B, fb) < 0) return NAN;
  return updateRBM(V0, B, lRate, ones, scratch, fb);
}

float esNNet::updateRBM(const float* V0, int B, float rate, const float* ones, float* scratch, _DNNRUNFBCFG* fb) {
  int V = nVis, H = nHid, n = V * H, rc = 0;
  float eta = rate / (float)B, m = momentum;
  float* Wp = fb->wgtScratch;
  rc |= apply_COPY(useGPU, idGPU, n, W, 1, Wp, 1);
  rc |= apply_GEMM(useGPU, idGPU, 'N', 'T', V, H, B, eta, V0, V, fb->h0, H, m, fb->gradW, V);
  rc |= apply_GEMM(useGPU, idGPU, 'N', 'T', V, H, B, eta, fb->v1, V, fb->h1, H, rate * wgtPenalty, Wp, V);
  rc |= apply_AXPY(useGPU, idGPU, n, -1.0f, Wp, 1, fb->gradW, 1);
  rc |= apply_AXPY(useGPU, idGPU, n, 1.0f, fb->gradW, 1, W, 1);
  rc |= apply_COPY(useGPU, idGPU, H * B, fb->h0, 1, scratch, 1);
  rc |= apply_AXPY(useGPU, idGPU, H * B, -1.0f, fb->h1, 1, scratch, 1);
  rc |= apply_GEMV(useGPU, idGPU, 'N', H, B, eta, scratch, H, ones, 1, m, fb->gradB, 1);
  rc |= apply_AXPY(useGPU, idGPU, H, 1.0f, fb->gradB, 1, hBias, 1);
  rc |= apply_COPY(useGPU, idGPU, V * B, V0, 1, scratch, 1);
  rc |= apply_AXPY(useGPU, idGPU, V * B, -1.0f, fb->v1, 1, scratch, 1);
  rc |= apply_GEMV(useGPU, idGPU, 'N', V, B, eta, scratch, V, ones, 1, m, fb->visGrad[0], 1);
  rc |= apply_AXPY(useGPU, idGPU, V, 1.0f, fb->visGrad[0], 1, vBias[0], 1);
  if (rc) return NAN;
  float norm = apply_NRM2(useGPU, idGPU, V * B, scratch, 1);
  return norm * norm;
}

_PCONDMEM* createPCondMem(int useGPU, int idGPU, int layKind, int V, int H, int N) {
  _PCONDMEM* mem = new (std::nothrow) _PCONDMEM();
  if (!mem) return nullptr;
  mem->N = N;
  size_t n = (size_t)N;
  mem->extIn = memAllocFloat(useGPU, idGPU, (size_t)(V + 1) * n);
  mem->extInP = memAllocFloat(useGPU, idGPU, (size_t)(V + 1) * n);
  mem->inP = memAllocFloat(useGPU, idGPU, (size_t)V * n);
  mem->biasP = memAllocFloat(useGPU, idGPU, n);
  mem->errP = memAllocFloat(useGPU, idGPU, (size_t)H * n);
  if (layKind == RNN_LAYER) mem->recErrP = memAllocFloat(useGPU, idGPU, (size_t)H * n);
  if (!mem->extIn || !mem->extInP || !mem->inP || !mem->biasP || !mem->errP ||
      (layKind == RNN_LAYER && !mem->recErrP)) {
    deletePCondMem(useGPU, idGPU, layKind, mem);
    return nullptr;
  }
  return mem;
}

void deletePCondMem(int useGPU, int idGPU, int, _PCONDMEM* mem) {
  if (!mem) return;
  for (float* p : {mem->extIn, mem->extInP, mem->inP, mem->biasP, mem->errP, mem->recErrP})
    if (p) memFreeFloat(useGPU, idGPU, p);
  delete mem;
}

_DNNRUNFBCFG* createDNNRUNFBConfig(const esNNet* layer, int B) {
  _DNNRUNFBCFG* fb = createOptDNNRUNFBConfig(layer, B);
  if (!fb) return nullptr;
  fb->training = 1;
  int useGPU = layer->useGPU, idGPU = layer->idGPU, kind = layer->layKind;
  size_t V = layer->getNVisExt(), H = layer->getNHidExt(), b = B;
  bool ok = true;
  auto alloc = [&](float*& p, size_t n) {
    if (ok && !(p = memAllocFloat(useGPU, idGPU, n))) ok = false;
    if (ok) setZeroFloat(useGPU, p, (int)n, 1);
  };
  auto allocD = [&](double*& p, size_t n) {
    if (ok && !(p = memAllocDouble(useGPU, idGPU, n))) ok = false;
  };
  auto allocExt = [&](float**& p, size_t n) {
    if (ok && !(p = createExtParm(useGPU, idGPU, 1, n))) ok = false;
    if (ok) setZeroFloat(useGPU, p[0], (int)n, 1);
  };
  if (layer->updatable) {
    // Host memory on either back end, like the statistics it is added to.
    if (ok && !(fb->statSum = memAllocDouble(0, idGPU, H))) ok = false;
    if (ok) setZeroDoubleElem(fb->statSum, (int)H, 1);
    alloc(fb->gradW, V * H);
    alloc(fb->gradB, H);
    if (layer->enableMomentum) {
      alloc(fb->prevW, V * H);
      alloc(fb->prevB, H);
    }
  }
  if (kind == RNN_LAYER) allocExt(fb->recGrad, (size_t)layer->nHid * layer->nHid);
  if (kind == RBM_LAYER) {
    size_t wide = b * std::max(V, H);
    allocExt(fb->visGrad, V);
    alloc(fb->wgtScratch, V * H);
    alloc(fb->h0, wide);
    alloc(fb->v1, wide);
    alloc(fb->h1, wide);
  }
  if (kind == MAXOUT_LAYER || kind == DROPOUT_LAYER) allocExt(fb->layerMask, b * std::max(V, H));
  if (kind == CNN_LAYER) {
    size_t N = b * layer->numPatch;
    alloc(fb->patchErr, V * N);
    alloc(fb->convErr, H * N);
    allocD(fb->convErrD, std::max(V, H) * N);
    if (layer->inActKind != -1) {
      size_t queue = (size_t)layer->patchArea * b * layer->nVis;
      if (ok && !(fb->queueMap = memAllocInt(useGPU, idGPU, b * layer->patchElems))) ok = false;
      alloc(fb->queueErr, queue);
      allocD(fb->queueErrD, queue);
      if (ok && makeMaskQueue4Patch(useGPU, fb->queueMap, fb->patchMap, B, layer->numPatch, layer->patchArea,
                                    layer->numFMap, layer->nVis) < 0)
        ok = false;
    }
  }
  if (ok && layer->updatable && layer->enablePrecon) {
    int N = kind == CNN_LAYER ? B * layer->numPatch : B;
    ok = (fb->precon = createPCondMem(useGPU, idGPU, kind, (int)V, (int)H, N)) != nullptr;
  }
  if (!ok) {
    deleteDNNRUNFBConfig(useGPU, idGPU, layer, fb);
    return nullptr;
  }
  return fb;
}

_DNNRUNFBCFG* createINFODNNRUNConfig(const esNNet* layer, int B) { return createDNNRUNFBConfig(layer, B); }

void deleteDNNRUNFBConfig(int useGPU, int idGPU, const esNNet* layer, _DNNRUNFBCFG* fb) {
  if (!fb) return;
  for (float* p : {fb->gradW, fb->gradB, fb->prevW, fb->prevB, fb->wgtScratch, fb->h0, fb->v1, fb->h1, fb->patchErr,
                   fb->convErr, fb->queueErr})
    if (p) memFreeFloat(useGPU, idGPU, p);
  for (double* p : {fb->convErrD, fb->queueErrD})
    if (p) memFreeDouble(useGPU, idGPU, p);
  if (fb->statSum) memFreeDouble(0, idGPU, fb->statSum);
  if (fb->queueMap) memFreeInt(useGPU, idGPU, fb->queueMap);
  deleteExtParm(fb->recGrad, useGPU, idGPU, 1);
  deleteExtParm(fb->visGrad, useGPU, idGPU, 1);
  deleteExtParm(fb->layerMask, useGPU, idGPU, 1);
  deletePCondMem(useGPU, idGPU, layer->layKind, fb->precon);
  deleteOptDNNRUNFBConfig(layer, fb);
}

void deleteINFODNNRUNConfig(int useGPU, int idGPU, const esNNet* layer, _DNNRUNFBCFG* fb) {
  deleteDNNRUNFBConfig(useGPU, idGPU, layer, fb);
}

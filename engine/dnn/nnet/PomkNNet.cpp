// Network layer: hyper-parameters, CNN geometry, parameter life cycle and forward computation.
#include "PomkNNet.h"

#include <initializer_list>
#include <new>

#include "config/PomkDNNCfg.h"
#include "ops/PomkDNNFunc.h"

namespace {

const float kEmptyPoolPlace = -1e20f;

int ceilDiv(int a, int b) { return (a + b - 1) / b; }

}  // namespace

void esNNet::setUpdateLay() {
  if (layKind >= NNET_LAYER && layKind <= CNN_LAYER) updatable = 1;
  else if (layKind == MAXOUT_LAYER || layKind == DROPOUT_LAYER) updatable = 0;
}

void esNNet::initHyperParm(float rate, float wStd, float bStd, int enMomentum, float mom, int enWgtDecay,
                           float decay, int enPrecon, float alpha, float maxS) {
  setUpdateLay();
  lRate = rate;
  wgtStd = wStd;
  biasStd = bStd;
  enableMomentum = enMomentum;
  momentum = mom;
  enableWgtDecay = enWgtDecay;
  wgtDecay = decay;
  enablePrecon = enPrecon;
  preconAlpha = alpha;
  preconMaxS = maxS;
  fastMaxOut = 0;
}

void esNNet::setLRate(float rate) { lRate = rate; }

void esNNet::setCNNParm(int shared, int nFMap, int hMap, int wMap, int nFilter, int hFil, int wFil, int hSt,
                        int wSt, int hPool, int wPool) {
  sharedWgt = shared;
  numFMap = nFMap;
  hFMap = hMap;
  wFMap = wMap;
  numFilter = nFilter;
  hFilter = hFil;
  wFilter = wFil;
  hStep = hSt;
  wStep = wSt;
  hMaxPool = hPool;
  wMaxPool = wPool;
  if (hStep <= 0 || wStep <= 0 || hMaxPool <= 0 || wMaxPool <= 0) return;  // refused by checkNNetGeometry
  patchArea = hFilter * wFilter;
  hOut = (hFMap - hFilter) / hStep + 1;
  wOut = (wFMap - wFilter) / wStep + 1;
  numPatch = hOut * wOut;
  nVisExt = patchArea * numFMap;
  patchElems = numPatch * nVisExt;
  nHidExt = sharedWgt == 1 ? numFilter : numFilter * numFMap;
  poolArea = hMaxPool * wMaxPool;
  wPooled = ceilDiv(wOut, wMaxPool);
  hPooled = ceilDiv(hOut, hMaxPool);
  numPooled = hPooled * wPooled;
  poolUnits = numPooled * poolArea;
}

int esNNet::getNVisExt() const { return layKind == CNN_LAYER ? nVisExt : nVis; }
int esNNet::getNHidExt() const { return layKind == CNN_LAYER ? nHidExt : nHid; }

void esNNet::showCNNParm(FILE* fp) const {
  fprintf(fp, "Enable Shared Weights         : %d\n", sharedWgt);
  fprintf(fp, "Number of Feature Maps        : %d\n", numFMap);
  fprintf(fp, "Height of Feature Maps        : %d\n", hFMap);
  fprintf(fp, "Width  of Feature Maps        : %d\n", wFMap);
  fprintf(fp, "Number of Filters             : %d\n", numFilter);
  fprintf(fp, "Height of Filters             : %d\n", hFilter);
  fprintf(fp, "Width  of Filters             : %d\n", wFilter);
  fprintf(fp, "Step size of Height           : %d\n", hStep);
  fprintf(fp, "Step size of Width            : %d\n", wStep);
  fprintf(fp, "Height of Maxpooling          : %d\n", hMaxPool);
  fprintf(fp, "Width  of Maxpooling          : %d\n", wMaxPool);
}

int esNNet::checkNNetGeometry(int layerNo) const {
  const char* fault = nullptr;
  if (layKind < NNET_LAYER || layKind > DROPOUT_LAYER) fault = "unknown layer kind";
  else if (actKind < ACT_SIGMOID || actKind > ACT_LINEAR) fault = "invalid activation";
  else if (nVis <= 0 || nHid <= 0) fault = "sizes must be positive";
  else if (layKind == DROPOUT_LAYER && nVis != nHid) fault = "dropout needs as many outputs as inputs";
  else if (layKind == MAXOUT_LAYER && nHid > nVis) fault = "maxout needs at least one input per output";
  else if (layKind == CNN_LAYER) {
    if (hStep <= 0 || wStep <= 0 || hMaxPool <= 0 || wMaxPool <= 0 || numFMap <= 0 || numFilter <= 0 ||
        hFilter <= 0 || wFilter <= 0 || hFilter > hFMap || wFilter > wFMap)
      fault = "bad convolution settings";
    else if ((long long)numFMap * hFMap * wFMap != nVis)
      fault = "inputs differ from the feature maps";
    else if ((long long)nHidExt * poolUnits != nHid)
      fault = "outputs differ from filters times pooling places";
  }
  if (!fault) return 0;
  fprintf(stderr, "%d Layer: %s (kind %d, act %d, %dx%d)\n", layerNo, fault, layKind, actKind, nVis, nHid);
  return -1;
}

size_t esNNet::weightCount() const { return (size_t)getNVisExt() * (size_t)getNHidExt(); }

int esNNet::allocParams(bool withStats) {
  size_t H = getNHidExt();
  W = memAllocFloat(useGPU, idGPU, weightCount());
  hBias = memAllocFloat(useGPU, idGPU, H);
  if (!W || !hBias) return -1;
  if (withStats) {
    updStat = memAllocDouble(0, idGPU, H);
    if (!updStat) return -1;
  }
  if (layKind == RNN_LAYER && !(R = createExtParm(useGPU, idGPU, 1, (size_t)nHid * nHid))) return -1;
  if (layKind == RBM_LAYER && !(vBias = createExtParm(useGPU, idGPU, 1, nVis))) return -1;
  return 0;
}

int esNNet::createNNet() {
  if (allocParams(true) < 0) return -1;
  if (layKind == CNN_LAYER && sharedWgt != 1) {
    if (!(R = createExtParm(useGPU, idGPU, 1, weightCount()))) return -1;
    if (makeMask4CNNWeight() < 0) return -1;
    return mulElementsWise(useGPU, W, R[0], W, getNVisExt(), getNHidExt());
  }
  return 0;
}

int esNNet::createOptNNet() { return allocParams(false); }

int esNNet::resetNNet(int mode) {
  int V = getNVisExt(), H = getNHidExt();
  int rc = 0;
  if (mode == 1) {
    rc |= applyNormRand(useGPU, idGPU, W, V, H) | apply_SCAL(useGPU, idGPU, V * H, wgtStd, W, 1);
    rc |= applyNormRand(useGPU, idGPU, hBias, H, 1) | apply_SCAL(useGPU, idGPU, H, biasStd, hBias, 1);
    if (layKind == RNN_LAYER)
      rc |= applyNormRand(useGPU, idGPU, R[0], nHid, nHid) | apply_SCAL(useGPU, idGPU, nHid * nHid, wgtStd, R[0], 1);
    if (layKind == RBM_LAYER)
      rc |= applyNormRand(useGPU, idGPU, vBias[0], nVis, 1) | apply_SCAL(useGPU, idGPU, nVis, biasStd, vBias[0], 1);
  } else {
    rc |= setZeroFloat(useGPU, W, V, H) | setZeroFloat(useGPU, hBias, H, 1);
    if (layKind == RNN_LAYER) rc |= setZeroFloat(useGPU, R[0], nHid, nHid);
    if (layKind == RBM_LAYER) rc |= setZeroFloat(useGPU, vBias[0], nVis, 1);
  }
  if (updStat) setZeroDoubleElem(updStat, H, 1);
  updStatCount = 0;
  if (layKind == CNN_LAYER && sharedWgt != 1 && R) rc |= mulElementsWise(useGPU, W, R[0], W, V, H);
  return rc ? -1 : 0;
}

int esNNet::initNNet(int mode) {
  if (!updatable) return 0;
  if (createNNet() < 0) return -1;
  return resetNNet(mode);
}

int esNNet::initOptNNet() { return updatable ? createOptNNet() : 0; }

void esNNet::closeNNet() {
  if (updatable) deleteNNet();
}

void esNNet::closeOptNNet() {
  if (updatable) deleteOptNNet();
}

int esNNet::resetNNetExt(int mode) { return updatable ? resetNNet(mode) : 0; }

void esNNet::deleteNNet() {
  memFreeDouble(0, idGPU, updStat);
  updStat = nullptr;
  deleteOptNNet();
  if (R) {  // the CNN weight mask
    deleteExtParm(R, useGPU, idGPU, 1);
    R = nullptr;
  }
}

void esNNet::deleteOptNNet() {
  if (W) memFreeFloat(useGPU, idGPU, W);
  if (hBias) memFreeFloat(useGPU, idGPU, hBias);
  W = hBias = nullptr;
  if (layKind == RNN_LAYER && R) {
    deleteExtParm(R, useGPU, idGPU, 1);
    R = nullptr;
  }
  if (vBias) deleteExtParm(vBias, useGPU, idGPU, 1);
  vBias = nullptr;
}

// Each filter of map group m sees only map m.
int esNNet::makeMask4CNNWeight() {
  size_t V = getNVisExt(), H = getNHidExt();
  float* mask = memAllocFloat(0, idGPU, V * H);
  if (!mask) return -1;
  setZeroFloatElem(mask, (int)V, (int)H);
  for (int m = 0; m < numFMap; m++)
    for (int j = 0; j < numFilter; j++)
      for (int r = m * patchArea; r < (m + 1) * patchArea; r++) mask[(size_t)(m * numFilter + j) * V + r] = 1.0f;
  int rc = memCopyFloatExt(0, idGPU, useGPU, mask, R[0], V * H);
  memFreeFloat(0, idGPU, mask);
  return rc;
}

int esNNet::getAffineTransform(const float* in, float* out, int B) const {
  int V = getNVisExt(), H = getNHidExt();
  if (repeatCol2Mat(useGPU, hBias, out, H, B) < 0) return -1;
  return apply_GEMM(useGPU, idGPU, 'T', 'N', H, B, V, 1.0f, W, V, in, V, 1.0f, out, H);
}

int esNNet::getPreActivation(const float* in, float* out, int B, _DNNRUNFBCFG* fb) const {
  switch (layKind) {
    case NNET_LAYER:
    case RBM_LAYER:
      return getAffineTransform(in, out, B);
    case RNN_LAYER:
      if (getAffineTransform(in, out, B) < 0) return -1;
      addRecurrentAct(out, B, fb);
      return 0;
    case CNN_LAYER: {
      if (B > fb->batch) {
        fprintf(stderr, "getPreActivation: %d frames for CNN maps of %d\n", B, fb->batch);
        return -1;
      }
      int columns = B * numPatch;
      if (makeInData2Patches(useGPU, fb->patchMap, in, fb->patchMat, B, patchElems) < 0) return -1;
      if (getAffineTransform(fb->patchMat, fb->convOut, columns) < 0) return -1;
      if (setValueFloat(useGPU, out, nHid, B, kEmptyPoolPlace) < 0) return -1;
      return makeConvOut2MaxPool(useGPU, out, fb->convOut, fb->poolMap, B, numPatch, nHidExt);
    }
    case MAXOUT_LAYER:
      if (fastMaxOut || !fb || !fb->layerMask) return getMaxOut(useGPU, in, out, nVis, nHid, B);
      return getArgMaxOut(useGPU, in, out, fb->layerMask[0], nVis, nHid, B);
    case DROPOUT_LAYER:
      // Scoring passes the input through so scores are deterministic; masks are drawn in training only.
      if (fb && fb->training && fb->layerMask)
        return getDropOut(useGPU, idGPU, in, out, fb->layerMask[0], nHid, B, dropoutProp, dropoutScale);
      return memCopyFloat(useGPU, idGPU, 2, in, out, (size_t)nHid * B);
    default:
      return 0;
  }
}

int esNNet::getNonLinearTransform(float* out, int B) const {
  switch (actKind) {
    case ACT_SIGMOID: return applySigmoid(useGPU, out, nHid, B);
    case ACT_SOFTMAX: return applySoftmax(useGPU, out, nHid, B);
    case ACT_TANH: return applyTanh(useGPU, out, nHid, B);
    case ACT_TANH2: return applyTanh2(useGPU, out, nHid, B);
    case ACT_RELU: return applyReLU(useGPU, out, nHid, B);
    case ACT_LINEAR: return 0;
    default:
      fprintf(stderr, "Activation is neither sigmoid nor softmax. Terminate.");
      return -1;
  }
}

// A recurrent layer takes its frames one at a time, each seeing the previous frame's output.
int esNNet::getActivation(const float* in, float* out, int B, _DNNRUNFBCFG* fb) const {
  if (layKind != RNN_LAYER) {
    if (getPreActivation(in, out, B, fb) < 0) return -1;
    return getNonLinearTransform(out, B);
  }
  for (int t = 0; t < B; t++) {
    float* column = out + (size_t)t * nHid;
    if (getPreActivation(in + (size_t)t * nVis, column, 1, fb) < 0) return -1;
    if (getNonLinearTransform(column, 1) < 0) return -1;
    setRecurrentActInfo(column, 1, fb);
  }
  return 0;
}

void esNNet::setZeroRecurrentActInfo(_DNNRUNFBCFG* fb) const { setZeroFloat(useGPU, fb->recState[0], nHid, 1); }

// The state holds one frame: the last of the B given.
void esNNet::setRecurrentActInfo(const float* p, int B, _DNNRUNFBCFG* fb) const {
  memCopyFloat(useGPU, idGPU, 2, p + (size_t)(B - 1) * nHid, fb->recState[0], nHid);
}

void esNNet::doExtraActivation(const float* p, int B, _DNNRUNFBCFG* fb) const {
  if (layKind == RNN_LAYER) setRecurrentActInfo(p, B, fb);
}

void esNNet::addRecurrentAct(float* p, int B, _DNNRUNFBCFG* fb) const {
  for (int t = 0; t < B; t++)
    apply_GEMV(useGPU, idGPU, 'T', nHid, nHid, 1.0f, R[0], nHid, fb->recState[0], 1, 1.0f, p + (size_t)t * nHid, 1);
}

_DNNRUNFBCFG* createOptDNNRUNFBConfig(const esNNet* layer, int B) {
  _DNNRUNFBCFG* fb = new (std::nothrow) _DNNRUNFBCFG();
  if (!fb) return nullptr;
  fb->batch = B;
  int useGPU = layer->useGPU, idGPU = layer->idGPU, rc = 0;
  if (layer->layKind == RNN_LAYER) {
    fb->recState = createExtParm(useGPU, idGPU, 1, layer->nHid);
    rc = fb->recState ? 0 : -1;
  } else if (layer->layKind == CNN_LAYER) {
    size_t columns = (size_t)B * layer->numPatch;
    fb->patchMap = memAllocFloat(useGPU, idGPU, columns * layer->nVisExt);
    fb->poolMap = memAllocFloat(useGPU, idGPU, columns * layer->nHidExt);
    fb->patchMat = memAllocFloat(useGPU, idGPU, columns * layer->nVisExt);
    fb->convOut = memAllocFloat(useGPU, idGPU, columns * layer->nHidExt);
    if (!fb->patchMap || !fb->poolMap || !fb->patchMat || !fb->convOut) rc = -1;
    if (!rc)
      rc = makeMask4Patch(useGPU, fb->patchMap, B, layer->numFMap, layer->hFMap, layer->wFMap, layer->hStep,
                          layer->wStep, layer->hFilter, layer->wFilter) |
           makeMask4MaxPooling(useGPU, fb->poolMap, B, layer->numPatch, layer->hOut, layer->wOut,
                               layer->sharedWgt == 1 ? 1 : layer->numFMap, layer->numFilter, layer->hMaxPool,
                               layer->wMaxPool);
  }
  if (rc) {
    deleteOptDNNRUNFBConfig(layer, fb);
    return nullptr;
  }
  return fb;
}

void deleteOptDNNRUNFBConfig(const esNNet* layer, _DNNRUNFBCFG* fb) {
  if (!fb) return;
  int useGPU = layer->useGPU, idGPU = layer->idGPU;
  deleteExtParm(fb->recState, useGPU, idGPU, 1);
  for (float* p : {fb->patchMap, fb->poolMap, fb->patchMat, fb->convOut})
    if (p) memFreeFloat(useGPU, idGPU, p);
  delete fb;
}

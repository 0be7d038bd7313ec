// Run-time side of the control layer: loading a network for decoding and one scoring pass.
#include "PomkDNN.h"

#include <cmath>

#include "ops/PomkDNNFunc.h"
#include "nnet/PomkDeepNNet.h"

_DNNSTRUCTCFG* getDNNModelArch(const char* prefix) { return getDeepNNetModelStructure(prefix); }

namespace {

int initModelLayers(_DNNSTRUCTCFG* model, const char* prefix, int (*giveArrays)(_DNNSTRUCTCFG*)) {
  if (createDeepNNetModel(model) < 0) return -1;
  if (giveArrays(model) < 0) return -1;
  return prefix ? loadDeepNNetModel(prefix, model) : 0;
}

}  // namespace

int initOptDNNModelExt(_DNNSTRUCTCFG* model, const char* prefix) {
  return initModelLayers(model, prefix, initOptDeepNNetModel);
}

int initDNNModelExt(_DNNSTRUCTCFG* model, const char* prefix) {
  return initModelLayers(model, prefix, initDeepNNetModel);
}

int setGPUOptionDNNCFG(_DNNSTRUCTCFG* model, int useGPU, int idGPU) {
  model->useGPU = useGPU;
  model->idGPU = idGPU;
  _NNOPTIONCFG& o = model->optCfg;
  o.enableMomentum = o.enableAddWgtDecay = o.enableTruncEBP = o.enablePreconditioning = 0;
  return initDNNBlasFunc(useGPU, idGPU);
}

void closeDNNModelAPIConfig(_DNNSTRUCTCFG* model) {
  if (!model) return;
  deleteOptDeepNNetModel(model);
  closeDNNBlasFunc(model->useGPU, model->idGPU);
  freeDNNCFG(model);
}

_DNNFEATCFG* initOptDNNFEATConfig(int useGPU, int idGPU, const char* normFile, int featDim, int winSize, int batch,
                                  int withHeader) {
  return initOptDNNFeatConfig(useGPU, idGPU, normFile, featDim, winSize, batch, withHeader);
}

void closeDNNFEATConfig(_DNNFEATCFG* feat) { closeDNNFeatConfig(feat); }
void closeDNNFEATAPIConfig(_DNNFEATCFG* feat) { closeDNNFeatConfig(feat); }

void resetRunTimeDNNFeatSampConfig(_DNNFEATCFG* feat) {
  if (feat) resetDNNFeatSampConfig(feat);
}

void closeOptRunTimeDNNConfig(_DNNSTRUCTCFG*, _DNNFEATCFG* feat, _DNNRUNCFG* run) {
  if (!run) return;
  if (feat) closeDNNRUNConfigFeatSamp(run);
  closeOptDNNRUNFBConfig(run);
  closeOptDNNRUNConfig(run);
}

int initDNNConfig4RunTime(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, int batch) {
  if (!model) return 0;
  if (initRand4DNN(model, 2 * batch) < 0) return -1;
  resetRunTimeDNNFeatSampConfig(feat);
  return 0;
}

int closeDNNConfig4RunTime(_DNNSTRUCTCFG* model) { return model ? closeRand4DNN(model) : 0; }

void* readDNNSamples(int useGPU, int idGPU, const void* src, void* dst, size_t bytes) {
  return getDNNSamples(useGPU, idGPU, src, dst, bytes);
}

int getDNNOutFeatures(_DNNRUNCFG* run, float* input, int n) {
  return std::isnan(evaluateDeepNNetModel(run, input, nullptr, n, 0)) ? -1 : 0;
}

int calLogLikelihoodDNNModel(_DNNRUNCFG* run, float* input, int n) { return scoreDeepNNetModel(run, input, n); }

float* getLogLikelihoodDNNModel(_DNNRUNCFG* run, float* dst, int n) {
  const _DNNSTRUCTCFG* s = run->model;
  float* out = run->act[s->numLayer];
  if (!s->useGPU) return out;
  return memCopyFloatExt(1, s->idGPU, 0, out, dst, n) < 0 ? nullptr : dst;
}

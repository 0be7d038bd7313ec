// The es run-time interface: thin steps over the control layer, each with its trace line.
#include "PomkDNNApis.h"

#include <atomic>

#include "config/PomkDNNCfgText.h"
#include "ops/PomkDNNFunc.h"
#include "nnet/PomkDeepNNet.h"

namespace {

std::atomic<int> trace{0};

void traceLine(const char* line) {
  if (trace.load(std::memory_order_relaxed)) fputs(line, stderr);
}

}  // namespace

void esSetTrace(int on) { trace.store(on, std::memory_order_relaxed); }

void esResetFrameIndex(_DNNFEATCFG* feat) { resetSampIdx(&feat->samp); }
int esGetuseGPUInfo(const _DNNRUNCFG* run) { return run->model->useGPU; }
int esGetidGPUInfo(const _DNNRUNCFG* run) { return run->model->idGPU; }

_DNNSTRUCTCFG* esInitDNNModel(int useGPU, int idGPU, const char* modelPrefix) {
  traceLine("esInitDNNModel ...\n");
  if (!modelPrefix) {
    fprintf(stderr, "esInitDNNModel: dnndef file is neccessary\n");
    return nullptr;
  }
  _DNNSTRUCTCFG* model = getDNNModelArch(modelPrefix);
  if (!model) {
    fprintf(stderr, "esInitDNNModel: dnndef file Error : %s\n", modelPrefix);
    return nullptr;
  }
  if (checkOptionDNNCFG(model) < 0 || setGPUOptionDNNCFG(model, useGPU, idGPU) < 0) {
    freeDNNCFG(model);
    return nullptr;
  }
  if (initOptDNNModelExt(model, modelPrefix) < 0) {
    closeDNNModelAPIConfig(model);
    return nullptr;
  }
  return model;
}

_DNNFEATCFG* esInitDNNFEATConfig(int useGPU, int idGPU, const char* normFile, int featDim, int winSize, int batch,
                                 int withHeader) {
  traceLine("esInitDNNFEATConfig ...\n");
  return initOptDNNFEATConfig(useGPU, idGPU, normFile, featDim, winSize, batch, withHeader);
}

_DNNRUNCFG* esInitOptRunTimeDNNConfig(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, int batch) {
  traceLine("esInitOptRunTimeDNNConfig ...\n");
  return initOptRunTimeDNNConfig(model, feat, batch);
}

_DNNRUNCFG* esInitRunTimeDNNConfig(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, int batch, const char* priorFile,
                                   float priorWeight, int nOut) {
  traceLine("esInitRunTimeDNNConfig ...\n");
  float* prior = nullptr;
  if (priorFile && !(prior = loadPriorProb(priorFile, nOut))) return nullptr;
  _DNNRUNCFG* run = esInitRunTimeDNNConfigWithPrior(model, feat, batch, prior, priorWeight, nOut);
  delete[] prior;
  return run;
}

_DNNFEATCFG* esInitDNNFEATConfigLike(const _DNNFEATCFG* like, int batch) {
  traceLine("esInitDNNFEATConfigLike ...\n");
  return initOptDNNFeatConfigLike(like, batch);
}

_DNNRUNCFG* esInitRunTimeDNNConfigWithPrior(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, int batch, const float* prior,
                                            float priorWeight, int nOut) {
  traceLine("esInitRunTimeDNNConfigWithPrior ...\n");
  _DNNRUNCFG* run = initOptRunTimeDNNConfig(model, feat, batch);
  if (!run) return nullptr;
  float* hook = makePriorHook(model->useGPU, model->idGPU, prior, nOut, priorWeight, batch);
  if (!hook) {
    closeOptRunTimeDNNConfig(model, feat, run);
    return nullptr;
  }
  setExtraRunTimeDNNConfig(run, hook);
  return run;
}

float* esReadPriorProb(const char* priorFile, int nOut) { return loadPriorProb(priorFile, nOut); }

void esCloseDNNModelConfig(_DNNSTRUCTCFG* model) {
  traceLine("esCloseDNNModelConfig ...\n");
  closeDNNModelAPIConfig(model);
}

void esCloseDNNFeatConfig(_DNNFEATCFG* feat) {
  traceLine("esCloseDNNFeatConfig ...\n");
  closeDNNFEATAPIConfig(feat);
}

void esCloseRunTimeDNNConfig(_DNNRUNCFG* run, _DNNSTRUCTCFG* model, _DNNFEATCFG* feat) {
  traceLine("esCloseRunTimeDNNConfig ...\n");
  closeOptRunTimeDNNConfig(model, feat, run);
}

void esCloseDNNConfigs(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat) {
  traceLine("esCloseDNNConfigs ...\n");
  esCloseDNNFeatConfig(feat);
  esCloseDNNModelConfig(model);
}

int esGetDNNInOutNodeInfo(const _DNNSTRUCTCFG* model, int* FEATDIM, int* WIN, int* numOutputNode) {
  getInputNodeInfoDNNCFG(model, FEATDIM, WIN);
  getOutputNodeInfoDNNCFG(model, numOutputNode);
  return 0;
}

void esShowDNNCFG(const _DNNSTRUCTCFG* model) { showDNNCFG(model); }

void esShowPriorProbInfo(const _DNNRUNCFG* run, int rows, int cols) {
  if (run->hook) fprintf(stderr, "<<< Prior Probability Info >>>\n");
  showExtraRunTimeDNNConfig(run, rows, cols);
}

int esShowMatrixDNN(int useGPU, const float* m, int rows, int cols) { return showMatrixDNN(useGPU, m, rows, cols); }
int esResetGPUDevice() { return resetGPUDev(1); }
int esShowGPUMemStat(int useGPU, int idGPU) { return showGPUMemUsedInfo(useGPU, idGPU); }
int esShowGPUDeviceInfo(int useGPU, int nWanted) { return showUseDeviceInfo(useGPU, nWanted); }
int esShowGPUDevicesStat() { return showStatGPUDevices(1); }

float* esGetDNNSamplesExt(int useGPU, int idGPU, const float* src, float* dst, int n, int dim) {
  return (float*)readDNNSamples(useGPU, idGPU, src, dst, (size_t)n * dim * sizeof(float));
}

float* esLoadDataSupVectorFormat(const char* path, int featDim, int winSize, int withHeader, int* count) {
  return loadDataSupVectorFormat(path, featDim, winSize, withHeader, count);
}

float* esGetDNNSamples(_DNNRUNCFG* run, _DNNFEATCFG* feat, const float* frames, int n) {
  traceLine("esGetDNNSamples ...\n");
  return esGetDNNSamplesExt(esGetuseGPUInfo(run), esGetidGPUInfo(run), frames, run->input, n, feat->samp.nInNode);
}

int esGetFeature(_DNNRUNCFG* run, _DNNFEATCFG* feat, int n, const float* frames, int total) {
  if (n > run->batch) n = run->batch;
  return getRunTimeDNNSampConfigExt(&feat->samp, run->input, run->label, run->featBuf, n, frames, nullptr, total);
}

int esGetTransFeatureExt(_DNNRUNCFG* run, _DNNFEATCFG* feat, float* frames, int n) {
  traceLine("esGetTransFeatureExt ...\n");
  return applyRunTimeDNNFeatNormConfig(&feat->samp, &feat->norm, frames, run->featBuf, n);
}

int esGetTransFeature(_DNNRUNCFG* run, _DNNFEATCFG* feat, int n) {
  return applyRunTimeDNNFeatNormConfig(&feat->samp, &feat->norm, run->input, run->featBuf, n);
}

int esCalLogLikelihoodInDNNExt(_DNNRUNCFG* run, float* input, int n) {
  traceLine("esCalLogLikelihoodInDNNExt ...\n");
  return calLogLikelihoodDNNModel(run, input, n);
}

int esCalLogLikelihoodInDNN(_DNNRUNCFG* run, _DNNSAMPCFG* samp, int n) {
  return esCalLogLikelihoodInDNNExt(run, samp->data, n);
}

int esGetOutFeatureInDNNExt(_DNNRUNCFG* run, float* input, int n) { return getDNNOutFeatures(run, input, n); }

int esGetOutFeatureInDNN(_DNNRUNCFG* run, _DNNSAMPCFG* samp, int n) {
  return getDNNOutFeatures(run, samp->data, n);
}

float* esGetLogLikelihoodFromDNN(_DNNRUNCFG* run, float* dst, int n) {
  traceLine("esGetLogLikelihoodFromDNN ...\n");
  return getLogLikelihoodDNNModel(run, dst, n);
}

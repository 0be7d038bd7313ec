// The scorer interface: master and child scorers over the es run-time interface, and the
// mini-batch bookkeeping of per-frame scoring.
#include "libvoreldnn2.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "PomkDNNApis.h"
#include "config/PomkFault.h"

pthread_mutex_t g_mutex_gpu = PTHREAD_MUTEX_INITIALIZER;

namespace {

std::atomic<int> NumOutNode{0};

// A failed pass must not leave the previous batch's scores looking valid.
const float kLogZero = -1e10f;

int outputCount(const DNN2* h) { return h->model->outCfg.numOutputNode; }

void freeScorer(DNN2* h) {
  freeDNN2Child(h);
  delete[] h->prior;
  free(h);
}

// Steps shared by masters and children: feature configuration, run buffers with the prior hook and
// the batch buffer, on the network's own GPU settings. A master reads its normalisation and prior
// files; a child (master given) takes what its master read, so that a file changed or lost while
// the master serves changes no child.
DNN2* makeScorer(_DNNSTRUCTCFG* model, const DNN2* master, const char* normFile, const char* priorFile,
                 float priorWeight, int miniBatch, bool withBatchOut) {
  int featDim, win, nOut;
  esGetDNNInOutNodeInfo(model, &featDim, &win, &nOut);
  if (featDim <= 0 || win <= 0 || nOut <= 0) {
    fprintf(stderr, "createDNN2: network sizes FEATDIM %d, WIN %d, outputs %d must be positive\n", featDim, win, nOut);
    return nullptr;
  }
  DNN2* h = (DNN2*)calloc(1, sizeof(DNN2));
  if (!h) return nullptr;
  h->model = model;
  h->miniBatch = miniBatch;
  const float* prior = master ? master->prior : nullptr;
  bool ok = master || !priorFile || (prior = h->prior = esReadPriorProb(priorFile, nOut));
  if (ok)
    h->feat = master ? esInitDNNFEATConfigLike(master->feat, miniBatch)
                     : esInitDNNFEATConfig(model->useGPU, model->idGPU, normFile, featDim, win, miniBatch, 0);
  if (h->feat) h->run = esInitRunTimeDNNConfigWithPrior(model, h->feat, miniBatch, prior, priorWeight, nOut);
  if (h->run && withBatchOut) h->batchOut = (float*)malloc(sizeof(float) * (size_t)miniBatch * nOut);
  if (!h->feat || !h->run || (withBatchOut && !h->batchOut)) {
    freeScorer(h);
    return nullptr;
  }
  return h;
}

bool miniBatchUsable(const char* caller, int miniBatch) {
  if (miniBatch >= 1) return true;
  fprintf(stderr, "%s: mini-batch %d is below 1\n", caller, miniBatch);
  return false;
}

DNN2* createMaster(int useGPU, int idGPU, const char* modelPrefix, const char* normFile, const char* priorFile,
                   int miniBatch, float priorWeight, bool withBatchOut) {
  _DNNSTRUCTCFG* model = esInitDNNModel(useGPU, idGPU, modelPrefix);
  if (!model) return nullptr;
  DNN2* h = makeScorer(model, nullptr, normFile, priorFile, priorWeight, miniBatch, withBatchOut);
  if (!h) {
    esCloseDNNModelConfig(model);
    return nullptr;
  }
  NumOutNode.store(outputCount(h));
  return h;
}

bool outputCountFits(const char* caller, const DNN2* h, int nOut) {
  if (nOut == outputCount(h)) return true;
  fprintf(stderr, "%s: %d scores asked of a network with %d outputs\n", caller, nOut, outputCount(h));
  return false;
}

// Normalises and scores the first n frames held at `frames`; the scores stay in the run's output
// matrix, whose columns are the network's whole output.
const float* scoreFrames(DNN2* h, const float* frames, int n, float* gpuDst) {
  _DNNRUNCFG* run = h->run;
  bool onGPU = esGetuseGPUInfo(run) != 0;
  if (onGPU) pthread_mutex_lock(&g_mutex_gpu);
  const float* out = nullptr;
  if (esGetDNNSamples(run, h->feat, frames, n) && esGetTransFeatureExt(run, h->feat, run->input, n) == 0 &&
      esCalLogLikelihoodInDNNExt(run, run->input, n) == 0)
    out = esGetLogLikelihoodFromDNN(run, gpuDst, outputCount(h) * n);
  if (onGPU) pthread_mutex_unlock(&g_mutex_gpu);
  return out;
}

}  // namespace

extern "C" {

DNN2* createDNN2(int useGPU, int idGPU, const char* modelPrefix, const char* normFile, const char* priorFile,
                 float priorWeight) {
  clearDNNFault();
  return createMaster(useGPU, idGPU, modelPrefix, normFile, priorFile, 1, priorWeight, false);
}

DNN2* createDNN2Ext(int useGPU, int idGPU, const char* modelPrefix, const char* normFile, const char* priorFile,
                    int miniBatch, float priorWeight) {
  clearDNNFault();
  if (!miniBatchUsable("createDNN2Ext", miniBatch)) return nullptr;
  return createMaster(useGPU, idGPU, modelPrefix, normFile, priorFile, miniBatch, priorWeight, true);
}

DNN2* createDNN2ExtChild(DNN2* master, int useGPU, int idGPU, const char*, const char*, const char*,
                         float priorWeight, int miniBatch) {
  clearDNNFault();
  if (!master || !master->model) {
    fprintf(stderr, "createDNN2ExtChild: no master scorer\n");
    return nullptr;
  }
  const _DNNSTRUCTCFG* model = master->model;
  if (useGPU != model->useGPU || (useGPU && idGPU != model->idGPU)) {
    fprintf(stderr, "createDNN2ExtChild: GPU settings (%d, %d) differ from the master's (%d, %d)\n", useGPU, idGPU,
            model->useGPU, model->idGPU);
    return nullptr;
  }
  if (!miniBatchUsable("createDNN2ExtChild", miniBatch)) return nullptr;
  return makeScorer(master->model, master, nullptr, nullptr, priorWeight, miniBatch, true);
}

void calcDNN2SetLog(DNN2* h, int, float* frame, int nOut, float* dst) {
  if (!h) return;
  if (!outputCountFits("calcDNN2SetLog", h, nOut)) return;
  const float* out = scoreFrames(h, frame, 1, dst);
  if (!out) {
    fprintf(stderr, "calcDNN2SetLog: the frame could not be scored\n");
    for (int j = 0; j < nOut; j++) dst[j] = kLogZero;
  } else if (out != dst) {
    memcpy(dst, out, sizeof(float) * nOut);
  }
}

void calcDNN2SetLogExt(int frameIndex, DNN2* h, int, float* frames, int nOut, float* dst) {
  if (!h || !h->batchOut) {
    fprintf(stderr, "calcDNN2SetLogExt: scorer was made without a mini-batch buffer\n");
    return;
  }
  if (frameIndex < 0) {
    fprintf(stderr, "calcDNN2SetLogExt: frame index %d is negative\n", frameIndex);
    return;
  }
  if (!outputCountFits("calcDNN2SetLogExt", h, nOut)) return;
  int B = h->miniBatch, d = frameIndex % B;
  size_t batchFloats = (size_t)B * nOut;
  if (d == 0) {
    const float* out = scoreFrames(h, frames, B, h->batchOut);
    if (!out) {
      fprintf(stderr, "calcDNN2SetLogExt: the mini-batch at frame %d could not be scored\n", frameIndex);
      for (size_t i = 0; i < batchFloats; i++) h->batchOut[i] = kLogZero;
    } else if (out != h->batchOut) {
      memcpy(h->batchOut, out, sizeof(float) * batchFloats);
    }
  }
  memcpy(dst, h->batchOut + (size_t)d * nOut, sizeof(float) * nOut);
}

void freeDNN2Child(DNN2* h) {
  if (!h) return;
  if (h->run) esCloseRunTimeDNNConfig(h->run, h->model, h->feat);
  if (h->feat) esCloseDNNFeatConfig(h->feat);
  free(h->batchOut);
  h->run = nullptr;
  h->feat = nullptr;
  h->batchOut = nullptr;
}

void freeDNN2(DNN2* h) {
  if (!h) return;
  _DNNSTRUCTCFG* model = h->model;
  freeDNN2Child(h);
  if (model) esCloseDNNModelConfig(model);
  h->model = nullptr;
  delete[] h->prior;
  h->prior = nullptr;
}

void setDNN2Trace(int on) { esSetTrace(on); }

int GetNumOutNode(void) { return NumOutNode.load(); }

int GetNumInNode(const DNN2* h) {
  int featDim = 0, win = 0, nOut = 0;
  if (!h || !h->model) return 0;
  esGetDNNInOutNodeInfo(h->model, &featDim, &win, &nOut);
  return featDim * win;
}

const char* GetDNN2LastFault(void) { return lastDNNFault(); }

}  // extern "C"

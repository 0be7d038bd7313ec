// Decoding run buffers, the forward pass of a batch and its conversion into log-likelihoods.
#include "PomkDeepNNetRun.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "config/PomkDNNCfgText.h"
#include "ops/PomkDNNFunc.h"
#include "PomkDeepNNet.h"

namespace {

float* allocMatrix(const _DNNSTRUCTCFG* s, int rows, int cols) {
  return memAllocFloat(s->useGPU, s->idGPU, (size_t)rows * cols);
}

void freeMatrix(const _DNNSTRUCTCFG* s, float*& p) {
  if (p) memFreeFloat(s->useGPU, s->idGPU, p);
  p = nullptr;
}

int largestLayer(const _DNNSTRUCTCFG* s) {
  int n = 0;
  for (int k = 0; k < s->numLayer; k++)
    if (s->layers[k].NUMNODE > n) n = s->layers[k].NUMNODE;
  return n;
}

}  // namespace

_DNNRUNCFG* initOptDNNRUNConfig(_DNNSTRUCTCFG* model, int B) {
  if (B < 1) {
    fprintf(stderr, "initOptDNNRUNConfig: batch %d is below 1\n", B);
    return nullptr;
  }
  // Bounded before the first allocation: every run buffer of a frame, counted as doubles.
  long long bytes = productOf({getFrameValuesDNNCFG(model), B, (long long)sizeof(double)});
  if (bytes < 0 || bytes > kMaxRunBytes) {
    fprintf(stderr, "initOptDNNRUNConfig: %d frames of this network need more than %lld bytes of run buffers\n", B,
            kMaxRunBytes);
    return nullptr;
  }
  _DNNRUNCFG* run = new (std::nothrow) _DNNRUNCFG();
  if (!run) return nullptr;
  run->model = model;
  run->batch = B;
  run->act = new (std::nothrow) float*[model->numLayer + 1]();
  if (!run->act) {
    delete run;
    return nullptr;
  }
  for (int k = 1; k <= model->numLayer; k++) {
    if (!(run->act[k] = allocMatrix(model, model->layers[k - 1].NUMNODE, B))) {
      closeOptDNNRUNConfig(run);
      return nullptr;
    }
  }
  return run;
}

int initOptDNNRUNFBConfig(_DNNRUNCFG* run, int B) {
  const _DNNSTRUCTCFG* s = run->model;
  run->fb = new (std::nothrow) _DNNRUNFBCFG*[s->numLayer]();
  if (!run->fb) return -1;
  for (int k = 0; k < s->numLayer; k++)
    if (!(run->fb[k] = createOptDNNRUNFBConfig(s->nets[k], B))) return -1;
  return 0;
}

int initDNNRUNConfigFeatSamp(_DNNRUNCFG* run, int inDim, int labDim, int B) {
  run->input = allocMatrix(run->model, inDim, B);
  run->label = allocMatrix(run->model, labDim, B);
  run->featBuf = allocMatrix(run->model, inDim, B);
  return run->input && run->label && run->featBuf ? 0 : -1;
}

_DNNRUNCFG* initOptRunTimeDNNConfig(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, int B) {
  _DNNRUNCFG* run = initOptDNNRUNConfig(model, B);
  if (!run) return nullptr;
  int rc = initOptDNNRUNFBConfig(run, B);
  initOptDeepNNetModelConfig(model, 0);
  if (rc == 0 && feat) {
    resetDNNFeatSampConfig(feat);
    rc = initDNNRUNConfigFeatSamp(run, feat->samp.nInNode, feat->samp.labDim, B);
  }
  if (rc < 0) {
    closeDNNRUNConfigFeatSamp(run);
    closeOptDNNRUNFBConfig(run);
    closeOptDNNRUNConfig(run);
    return nullptr;
  }
  return run;
}

int setExtraRunTimeDNNConfig(_DNNRUNCFG* run, float* hook) {
  if (run->hook) {
    fprintf(stderr, "setExtraRunTimeDNNConfig: hook is already used\n");
    return -1;
  }
  run->hook = hook;
  return 0;
}

void showExtraRunTimeDNNConfig(const _DNNRUNCFG* run, int rows, int cols) {
  if (!run->hook) {
    fprintf(stderr, "showExtraRunTimeDNNConfig: hook is null\n");
    return;
  }
  showMatrixDNN(run->model->useGPU, run->hook, rows, cols);
}

void closeDNNRUNConfigFeatSamp(_DNNRUNCFG* run) {
  freeMatrix(run->model, run->input);
  freeMatrix(run->model, run->label);
  freeMatrix(run->model, run->featBuf);
}

void closeOptDNNRUNFBConfig(_DNNRUNCFG* run) {
  if (!run->fb) return;
  for (int k = 0; k < run->model->numLayer; k++) deleteOptDNNRUNFBConfig(run->model->nets[k], run->fb[k]);
  delete[] run->fb;
  run->fb = nullptr;
}

void closeOptDNNRUNConfig(_DNNRUNCFG* run) {
  if (!run) return;
  for (int k = 1; run->act && k <= run->model->numLayer; k++) freeMatrix(run->model, run->act[k]);
  delete[] run->act;
  freeMatrix(run->model, run->hook);
  delete run;
}

int feedForwardDeepNNetModel(esNNet* const* nets, int numLayer, int B, float** act, _DNNRUNFBCFG** fb) {
  for (int k = 0; k < numLayer; k++) {
    // A recurrent layer starts every batch from a zero state.
    if (nets[k]->layKind == RNN_LAYER) nets[k]->setZeroRecurrentActInfo(fb[k]);
    if (nets[k]->getActivation(act[k], act[k + 1], B, fb[k]) < 0) return -1;
  }
  return 0;
}

namespace {

bool batchFits(const char* caller, const _DNNRUNCFG* run, int B) {
  if (B >= 1 && B <= run->batch) return true;
  fprintf(stderr, "%s: %d frames for run buffers of %d\n", caller, B, run->batch);
  return false;
}

bool hasPriorHook(const char* caller, const _DNNRUNCFG* run) {
  if (run->hook) return true;
  fprintf(stderr, "%s: run buffers have no prior hook\n", caller);
  return false;
}

}  // namespace

float evaluateDeepNNetModel(_DNNRUNCFG* run, float* in, const float* labels, int B, int labelKind) {
  _DNNSTRUCTCFG* s = run->model;
  if (!batchFits("evaluateDeepNNetModel", run, B)) return NAN;
  run->act[0] = in;
  if (feedForwardDeepNNetModel(s->nets, s->numLayer, B, run->act, run->fb) < 0) return NAN;
  if (!labels) return 0.0f;
  if (!run->errVal || !run->statD || !run->ones || !run->err) {
    fprintf(stderr, "evaluateDeepNNetModel: labels given to run buffers without error buffers\n");
    return NAN;
  }
  int L = s->numLayer;
  return getEBPTrainErrorAndDerivInfoSimple(s->useGPU, s->idGPU, run->act[L], labels, nullptr, -1.0f, run->err[L],
                                            run->errVal, run->statD, s->outCfg.numOutputNode, B, s->errFuncKind,
                                            s->outCfg.outActKind, run->ones, labelKind);
}

float getEBPTrainErrorAndDerivInfoSimple(int useGPU, int idGPU, const float* Y, const float* labels, const float* ref,
                                         float w, float* D, float* E, double* S, int nOut, int B, int errKind,
                                         int outAct, const float* ones, int labelKind) {
  getEBPTrainErrorAndDerivTerms(useGPU, idGPU, Y, labels, ref, w, D, E, S, nOut, B, errKind, outAct, labelKind);
  return getOutputTotalError(useGPU, idGPU, E, nOut, B, ones);
}

void getEBPTrainErrorAndDerivTerms(int useGPU, int idGPU, const float* Y, const float* labels, const float* ref,
                                   float w, float* D, float* E, double* S, int nOut, int B, int errKind, int outAct,
                                   int labelKind) {
  if (errKind == ERR_CE || errKind == ERR_BE)
    getEBPTrainErrorAndDerivBasedOnCE(useGPU, idGPU, Y, labels, ref, w, D, E, S, nOut, B, outAct, labelKind);
  else if (errKind == ERR_MSE)
    getEBPTrainErrorAndDerivBasedOnMSE(useGPU, idGPU, Y, labels, ref, w, D, E, S, nOut, B, outAct, labelKind);
}

bool stopOnDivergedTrainError(const char* caller, float e) {
  if (std::isfinite(e)) return false;
  fprintf(stderr, "%s: [FATAL ERROR] check data or learning rate or ... : %f\n", caller, e);
  return true;
}

float getEBPTrainErrorAndDerivInfo(int useGPU, int idGPU, const float* Y, const float* labels, const float* ref,
                                   float w, float* D, float* E, double* S, int nOut, int B, int errKind, int outAct,
                                   const float* ones, int labelKind) {
  getEBPTrainErrorAndDeriv(useGPU, Y, labels, ref, w, D, E, nOut, B, errKind, labelKind);
  if (D) getBackwardError(useGPU, idGPU, D, Y, nOut, B, outAct, S);
  return getOutputTotalError(useGPU, idGPU, E, nOut, B, ones);
}

int getLogLikelihoodDeepNNetModel(_DNNRUNCFG* run, int B) {
  const _DNNSTRUCTCFG* s = run->model;
  if (!hasPriorHook("getLogLikelihoodDeepNNetModel", run)) return -1;
  return getLogLikelihoodDNNOutNode(s->useGPU, run->act[s->numLayer], run->hook, s->outCfg.numOutputNode, B);
}

int scoreDeepNNetModel(_DNNRUNCFG* run, float* in, int B) {
  _DNNSTRUCTCFG* s = run->model;
  int L = s->numLayer;
  const esNNet* out = s->nets[L - 1];
  if (out->actKind != ACT_SOFTMAX || out->layKind == RNN_LAYER) {
    if (std::isnan(evaluateDeepNNetModel(run, in, nullptr, B, 0))) return -1;
    return getLogLikelihoodDeepNNetModel(run, B);
  }
  if (!batchFits("scoreDeepNNetModel", run, B) || !hasPriorHook("scoreDeepNNetModel", run)) return -1;
  run->act[0] = in;
  if (feedForwardDeepNNetModel(s->nets, L - 1, B, run->act, run->fb) < 0) return -1;
  if (out->getPreActivation(run->act[L - 1], run->act[L], B, run->fb[L - 1]) < 0) return -1;
  return getLogSoftmaxLikelihoodDNNOutNode(s->useGPU, run->act[L], run->hook, s->outCfg.numOutputNode, B);
}

int initRand4DNN(_DNNSTRUCTCFG* model, int n) {
  return model->useGPU ? initRandGen(1, model->idGPU, n * largestLayer(model)) : 0;
}

int closeRand4DNN(_DNNSTRUCTCFG* model) { return model->useGPU ? closeRandGen(1, model->idGPU) : 0; }

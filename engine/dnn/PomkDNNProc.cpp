// Epoch procedures: training and evaluation passes on the calling thread or with worker threads
// fed through the one-slot hand-off, and bottleneck-feature extraction.
#include "PomkDNNProc.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "PomkDNNCfgEdit.h"
#include "PomkDNNCfgText.h"
#include "PomkDNNFunc.h"
#include "PomkDeepNNet.h"
#include "PomkDeepNNetFunc.h"
#include "PomkUtil.h"

namespace {

int trace = 0;

using Clock = std::chrono::steady_clock;

float millisecondsSince(Clock::time_point start) {
  return (float)std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool truncation(const _DNNSTRUCTCFG* model) { return isRNNLayerInDNN(model) && model->rnnCfg.tbpttEnable; }

// Ratio of trained to fed frames under truncated back-propagation through time, else 1.
double approximationRatio(const _DNNSTRUCTCFG* model) {
  if (!truncation(model) || model->rnnCfg.ffTime <= 0) return 1.0;
  return (double)model->rnnCfg.bpTime / (double)model->rnnCfg.ffTime;
}

int nextChunk(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, _DNNRUNCFG* run) {
  return getFramesFromUttConfig(feat->samp.miniBatch, &feat->utt, model->rnnCfg.tbpttEnable, model->rnnCfg.ffTime,
                                isRNNLayerInDNN(model), run);
}

// The reference network's outputs for the chunk, when regularising.
float* referenceOutput(_DNNRUNCFG* refRun, float* in, int n) {
  if (!refRun) return nullptr;
  evaluateDeepNNetModel(refRun, in, nullptr, n, 0);
  return refRun->act[refRun->model->numLayer];
}

const char* errKindName(const _DNNSTRUCTCFG* model, char* buf) {
  getNNErrKindName(buf, model->errFuncKind);
  return buf;
}

void showTrainError(const _DNNSTRUCTCFG* model, double err, int T) {
  char kind[64];
  fprintf(stderr, " pID=%d : Total_TRAIN_Error(%s) = %lf (Total Frames:%d)\n", model->pID, errKindName(model, kind),
          err / T, T);
}

struct Pass {
  _DNNRUNCFG* run = nullptr;
  _DNNRUNCFG* refRun = nullptr;
  float scale = 0;
};

// Run buffers for a pass, the reference network's when its scale is above 0; ends the process
// when they cannot be made.
Pass openPass(_DNNSTRUCTCFG* model, _DNNSTRUCTCFG* refModel, _DNNFEATCFG* feat, const char* caller,
              bool training = false) {
  Pass p;
  p.run = initDNNRunTimeConfig(model, feat);
  if (refModel) p.refRun = initDNNRunTimeConfig(refModel, feat);
  if (!p.run || (refModel && !p.refRun)) {
    fprintf(stderr, "%s: cannot make run buffers\n", caller);
    exit(-1);
  }
  checkConfig(model, &feat->samp, feat->labelKind);
  if (training && !feat->samp.labels && !isRBMFinalLayerKindInDNN(model)) {
    // Without labels the network reproduces its input (or, as an autoencoder, its lowest trained layer's).
    int first = model->optCfg.enableTruncEBP > 0 ? std::max(0, model->numLayer - model->optCfg.enableTruncEBP) : 0;
    int rows = model->unsupCfg.enableAutoEncoder ? model->layers[first].numIn : model->inCfg.numInputNode;
    if (rows != model->outCfg.numOutputNode) {
      fprintf(stderr, "checkTrainConfig: no labels, and %d outputs cannot reproduce %d inputs\n",
              model->outCfg.numOutputNode, rows);
      exit(-1);
    }
  }
  p.scale = model->optCfg.adaptRegScale;
  if (training && trace) fprintf(stderr, "Regularized Scale = %f\n", p.scale);
  if (p.scale <= 0 && p.refRun) {
    closeDNNRunTimeConfig(p.refRun);
    p.refRun = nullptr;
  }
  return p;
}

void closePass(Pass& p) {
  closeDNNRunTimeConfig(p.run);
  closeDNNRunTimeConfig(p.refRun);
}

// The next chunk from the hand-off in the worker's buffers, normalised; false at the end.
bool nextHandedChunk(_DNNPROCARG* a, Pass& p, bool recurrent, int* n) {
  int chunk;
  while (getFeatureDistributionSampConfig(a->dist, p.run->input, p.run->label, p.run->featBuf, n, &chunk)) {
    if (*n <= 0) continue;
    if (recurrent) setZeroDerivHidDNNRUNConfig(p.run, *n);
    if (trace & 2) fprintf(stderr, "[thread=%d] Chunk Index = %d\n", a->workerNo, chunk);
    applyRunTimeDNNFeatNormConfig(&a->feat->samp, &a->feat->norm, p.run->input, p.run->featBuf, *n);
    return true;
  }
  return false;
}

// Opens the hand-off, starts N workers on records that `prepare` completes, runs the producer on
// this thread, joins the workers and sums their totals. False when the pass cannot run.
template <typename Prepare>
bool runParallel(const char* caller, _DNNSTRUCTCFG* model, _DNNFEATCFG* feat, int N, void* (*worker)(void*),
                 Prepare prepare, double* err, double* frames, double* third) {
  // The slot holds a whole chunk: a truncation chunk cut into mini-batches would leave every
  // piece shorter than the back-propagation window, and such pieces train nothing.
  _DISTDNNSAMPCFG* dist = N >= 1 ? openDistributionDNNSampConfigExt(feat, getChunkCapacity(model, feat)) : nullptr;
  if (!dist) {
    fprintf(stderr, "%s: cannot hand out chunks to %d workers\n", caller, N);
    return false;
  }
  if (trace) fprintf(stderr, "Parallel : Number of Threads(%d) [useGPU:%d]\n", N, model->useGPU);
  // Writers first: otherwise workers that keep computing would hold the read side for ever and
  // no update would get through.
  pthread_rwlock_t lock;
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(&lock, &attr);
  pthread_rwlockattr_destroy(&attr);
  std::vector<_DNNPROCARG> args(N);
  for (int i = 0; i < N; i++) {
    args[i] = _DNNPROCARG{};
    args[i].dist = dist;
    args[i].workerNo = i;
    args[i].model = model;
    args[i].feat = feat;
    args[i].updateLock = &lock;
    prepare(args[i]);
  }
  std::vector<pthread_t> threads(N);
  int started = 0;
  for (; started < N; started++)
    if (pthread_create(&threads[started], nullptr, worker, &args[started]) != 0) break;
  if (started < N) {
    fprintf(stderr, "%s: cannot start worker %d\n", caller, started);
    doneFeatureDistributionSampConfig(dist);
  } else {
    procFeatureDistribution(dist, model, feat);
  }
  for (int i = 0; i < started; i++) pthread_join(threads[i], nullptr);
  *err = *frames = *third = 0;
  for (const _DNNPROCARG& a : args) {
    *err += a.errTotal;
    *frames += a.frameTotal;
    *third += a.thirdTotal;
  }
  closeDistributionDNNSampConfig(dist);
  pthread_rwlock_destroy(&lock);
  return started == N;
}

// A worker's training step on the shared network. The gradients of several workers are computed
// at once under the read side of the lock, each into its own run buffers; the updates take turns
// under the write side, so a gradient is at most N - 1 updates old when it is applied. RBM
// pre-training updates while it computes and takes the write side for the whole step.
float sharedTrainStep(_DNNPROCARG* a, Pass& p, float* labels, int n) {
  _DNNFEATCFG* feat = a->feat;
  float e = 0;
  if (!labels && isRBMFinalLayerKindInDNN(a->model)) {
    pthread_rwlock_wrlock(a->updateLock);
    e = trainDeepNNetModel(p.run, p.run->input, labels, n, feat->labelKind, a->target,
                           referenceOutput(p.refRun, p.run->input, n), p.scale);
    pthread_rwlock_unlock(a->updateLock);
    return e;
  }
  pthread_rwlock_rdlock(a->updateLock);
  float* ref = referenceOutput(p.refRun, p.run->input, n);
  int rc = getTrainGradientDeepNNetModel(p.run, p.run->input, labels, n, feat->labelKind, ref, p.scale, &e);
  pthread_rwlock_unlock(a->updateLock);
  if (rc <= 0) return rc < 0 ? NAN : e;
  pthread_rwlock_wrlock(a->updateLock);
  rc = applyTrainGradientDeepNNetModel(p.run, a->target);
  pthread_rwlock_unlock(a->updateLock);
  return rc < 0 ? NAN : e;
}

void clearCombinationStatistics(_DNNCOMBINECFG* combine) {
  size_t a = (size_t)combine->numDNNs * combine->numUpdLayers;
  setZeroDoubleElem(combine->statMat, (int)a, (int)a);
  setZeroDoubleElem(combine->statPackedMat, (int)a, (int)a);
}

// A private copy of the network for the block gradients; ends the process when it cannot be made.
_DNNSTRUCTCFG* gradientCopy(const _DNNSTRUCTCFG* model, const char* caller) {
  _DNNSTRUCTCFG* copy = copyDeepNNetModel(model);
  if (copy) return copy;
  fprintf(stderr, "%s: cannot copy the network\n", caller);
  exit(-1);
}

void deleteGradientCopy(_DNNSTRUCTCFG* copy) {
  deleteDeepNNetModel(copy);
  freeDNNCFG(copy);
}

}  // namespace

void setTraceDNNProc(int level) { trace = level; }

void checkConfig(const _DNNSTRUCTCFG* model, const _DNNSAMPCFG* samp, int labelKind) {
  if (samp->numFrame <= 0) {
    fprintf(stderr, "checkConfig: No Data (numFrame = %d)\n", samp->numFrame);
    exit(-1);
  }
  checkTrainConfig(model, samp, labelKind);
}

void checkTrainConfig(const _DNNSTRUCTCFG* model, const _DNNSAMPCFG* samp, int labelKind) {
  checkDimInfoConfig(model, samp);
  if (labelKind == 1) checkOutInfoConfig(model, samp);
}

void checkDimInfoConfig(const _DNNSTRUCTCFG* model, const _DNNSAMPCFG* samp) {
  if (model->inCfg.numInputNode == samp->nInNode) return;
  fprintf(stderr, "checkDimInfoConfig: dim(Model)=%d, dim(Feat)=%d\n", model->inCfg.numInputNode, samp->nInNode);
  exit(-1);
}

void checkOutInfoConfig(const _DNNSTRUCTCFG* model, const _DNNSAMPCFG* samp) {
  if (model->outCfg.numOutputNode == samp->labDim) return;
  fprintf(stderr, "checkOutInfoConfig: dim(Model)=%d, dim(Feat)=%d\n", model->outCfg.numOutputNode, samp->labDim);
  exit(-1);
}

int getChunkCapacity(const _DNNSTRUCTCFG* model, const _DNNFEATCFG* feat) {
  if (feat->utt.uttMode == 1) return feat->utt.maxFrames;
  int B = feat->samp.miniBatch;
  return truncation(model) ? std::max(B, model->rnnCfg.ffTime) : B;
}

int getFramesFromUttConfig(int B, _DNNUTTCFG* utt, int truncEnable, int truncLen, int recurrent, _DNNRUNCFG* run) {
  int n;
  if (utt->uttMode == 1) {
    if (utt->curUtt >= utt->numUtt) return -1;
    int frames = utt->uttFrames[utt->curUtt];
    if (trace & 2) fprintf(stderr, "nFrameUtt=%d, ", frames);
    if (recurrent && truncEnable) {
      int rest = frames - utt->frameOffset;
      if (rest <= truncLen) {
        n = rest;
        utt->frameOffset = 0;
        utt->curUtt++;
      } else {
        n = truncLen;
        utt->frameOffset += truncLen;
      }
    } else {
      n = frames;
      utt->curUtt++;
    }
    if (trace & 2) fprintf(stderr, "nFile=%d, ptime=%d, nFrame = %d\n", utt->curUtt, utt->frameOffset, n);
  } else {
    n = recurrent && truncEnable ? truncLen : B;
  }
  if (n <= 0) {
    fprintf(stderr, "getFramesFromUttConfig: Data have error (%d)\n", n);
    exit(-1);
  }
  if (recurrent && run) setZeroDerivHidDNNRUNConfig(run, n);
  return n;
}

_DNNRUNCFG* initDNNRunTimeConfig(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat) {
  int L = getChunkCapacity(model, feat);
  _DNNRUNCFG* run = L > 0 ? initDNNRUNConfig(model, L) : nullptr;
  if (!run) return nullptr;
  if (initDNNRUNFBConfig(run, L) < 0 || initDNNRUNConfigFeatSamp(run, feat->samp.nInNode, feat->samp.labDim, L) < 0) {
    closeDNNRunTimeConfig(run);
    return nullptr;
  }
  return run;
}

void closeDNNRunTimeConfig(_DNNRUNCFG* run) {
  if (!run) return;
  closeDNNRUNConfigFeatSamp(run);
  closeDNNRUNFBConfig(run);
  closeDNNRUNConfig(run);
}

double procTrainDNNModelSimple(_DNNSTRUCTCFG* model, _DNNSTRUCTCFG* refModel, _DNNFEATCFG* feat,
                               _DNNSTRUCTCFG* target) {
  Pass p = openPass(model, refModel, feat, "procTrainDNNModelSimple", true);
  _DNNSAMPCFG* samp = &feat->samp;
  auto start = Clock::now();
  double err = 0;
  bool fetchEnded = false;
  for (int chunk = 0;; chunk++) {
    if (trace & 2) fprintf(stderr, "Chunk Index = %d\n", chunk);
    int n = nextChunk(model, feat, p.run);
    if (n < 0) break;
    int m = getCurrentDNNSamples(samp, &feat->norm, p.run->input, p.run->label, p.run->featBuf, n);
    if (m <= 0) {
      fetchEnded = true;
      break;
    }
    float* labels = samp->labels ? p.run->label : nullptr;
    if (!p.run->input) {
      fprintf(stderr, "procTrainDNNModelSimple: Data is NULL\n");
      exit(-1);
    }
    float* ref = referenceOutput(p.refRun, p.run->input, m);
    err += trainDeepNNetModel(p.run, p.run->input, labels, m, feat->labelKind, target, ref, p.scale);
  }
  if (trace && fetchEnded) fprintf(stderr, "Done Training\n");
  showElapsedTime("  - Training Time", millisecondsSince(start), 0);
  int T = samp->numFrame;
  char kind[64];
  if (truncation(model)) {
    double ratio = approximationRatio(model);
    fprintf(stderr, " pID=%d : Total_TRAIN_Error(%s) = %lf (Total Frames:%d, ratio=%.2lf, approximated Frames=%.0lf)\n",
            model->pID, errKindName(model, kind), err / (T * ratio), T, ratio, T * ratio);
  } else {
    showTrainError(model, err, T);
  }
  closePass(p);
  return err / T;
}

void* procTrainDNNModelThread(void* arg) {
  _DNNPROCARG* a = (_DNNPROCARG*)arg;
  _DNNFEATCFG* feat = a->feat;
  Pass p = openPass(a->model, a->refModel, feat, "procTrainDNNModelThread", true);
  bool recurrent = isRNNLayerInDNN(a->model);
  auto start = Clock::now();
  int n;
  while (nextHandedChunk(a, p, recurrent, &n)) {
    float* labels = feat->samp.labels ? p.run->label : nullptr;
    if (!p.run->input) {
      fprintf(stderr, "procTrainDNNModelThread: Data is NULL\n");
      exit(-1);
    }
    a->errTotal += sharedTrainStep(a, p, labels, n);
    a->frameTotal += n;
  }
  char text[256], kind[64];
  getElapsedTime("  - Training Time", millisecondsSince(start), text);
  double ratio = approximationRatio(a->model);
  a->thirdTotal = a->frameTotal * ratio;
  if (truncation(a->model))
    fprintf(stderr,
            "%s pID=%d : Total_TRAIN_Error(thread=%d:%s) = %lf (Total Frames:%.0lf, ratio=%.2lf, approximated "
            "Frames=%.0lf)\n",
            text, a->model->pID, a->workerNo, errKindName(a->model, kind), a->errTotal / a->thirdTotal, a->frameTotal,
            ratio, a->thirdTotal);
  else
    fprintf(stderr, "%s pID=%d : Total_TRAIN_Error(thread=%d:%s) = %lf (Total Frames:%.0lf)\n", text, a->model->pID,
            a->workerNo, errKindName(a->model, kind), a->errTotal / a->frameTotal, a->frameTotal);
  closePass(p);
  return nullptr;
}

double procTrainDNNModelParallel(_DNNSTRUCTCFG* model, _DNNSTRUCTCFG* refModel, _DNNFEATCFG* feat, int N,
                                 _DNNSTRUCTCFG* target) {
  double err, frames, approx;
  auto prepare = [&](_DNNPROCARG& a) {
    a.refModel = refModel;
    a.target = target;
  };
  if (!runParallel("procTrainDNNModelParallel", model, feat, N, procTrainDNNModelThread, prepare, &err, &frames,
                   &approx))
    return -1;
  fprintf(stderr, "   === pID=%d : Total_TRAIN_Error = %lf (Total Frames:%.0lf, approximated Frames=%.0lf)\n",
          model->pID, err / approx, frames, approx);
  return err / approx;
}

double procEvaluateDNNModelSimple(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat) {
  Pass p = openPass(model, nullptr, feat, "procEvaluateDNNModelSimple");
  _DNNSAMPCFG* samp = &feat->samp;
  _DNNUTTCFG* utt = &feat->utt;
  initDecodeResultDeepNNetModel(utt);
  auto start = Clock::now();
  double err = 0, correct = 0;
  bool fetchEnded = false;
  for (int chunk = 0;; chunk++) {
    if (trace & 2) fprintf(stderr, "Chunk Index = %d\n", chunk);
    if (utt->uttMode == 1 && utt->curUtt < utt->numUtt) printFnameDecodeResultDeepNNetModel(utt);
    int n = getFramesFromUttConfig(samp->miniBatch, utt, 0, 0, 0, p.run);
    if (n < 0) break;
    int m = getCurrentDNNSamples(samp, &feat->norm, p.run->input, p.run->label, p.run->featBuf, n);
    if (m <= 0) {
      fetchEnded = true;
      break;
    }
    if (!p.run->input || !samp->labels) {
      fprintf(stderr, "procEvaluateDNNModelSimple: Data or Lab is NULL\n");
      exit(-1);
    }
    err += evaluateDeepNNetModel(p.run, p.run->input, p.run->label, m, feat->labelKind);
    correct += getEvaluationResultDeepNNetModel(p.run, m, p.run->label, utt->framePeriod);
  }
  if (trace && fetchEnded) fprintf(stderr, "Done Evaluation\n");
  showElapsedTime("  - Evaluation Time", millisecondsSince(start), 0);
  int T = samp->numFrame;
  char kind[64];
  fprintf(stderr, " pID=%d : Total_EVAL_Error(%s) = %lf (Total Frames:%d)\n", model->pID, errKindName(model, kind),
          err / T, T);
  closeDecodeResultDeepNNetModel(utt);
  showFrameResult(T, correct);
  closePass(p);
  return err / T;
}

void* procEvaluateDNNModelThread(void* arg) {
  _DNNPROCARG* a = (_DNNPROCARG*)arg;
  _DNNFEATCFG* feat = a->feat;
  Pass p = openPass(a->model, nullptr, feat, "procEvaluateDNNModelThread");
  auto start = Clock::now();
  int n;
  while (nextHandedChunk(a, p, false, &n)) {
    if (!p.run->input || !feat->samp.labels) {
      fprintf(stderr, "procEvaluateDNNModelThread: Data or Lab is NULL\n");
      exit(-1);
    }
    a->errTotal += evaluateDeepNNetModel(p.run, p.run->input, p.run->label, n, feat->labelKind);
    a->thirdTotal +=
        getEvaluationResultDNNoutput(a->model->useGPU, p.run->act[a->model->numLayer], a->model->outCfg.numOutputNode,
                                     n, p.run->label, nullptr, nullptr, feat->utt.framePeriod);
    a->frameTotal += n;
  }
  char text[256], kind[64];
  getElapsedTime("  - Evaluation Time", millisecondsSince(start), text);
  fprintf(stderr, "%s pID=%d : Total_EVAL_Error(thread=%d:%s) = %lf (Total Frames:%.0lf) (%%Correct=%.2lf [H=%.0lf])\n",
          text, a->model->pID, a->workerNo, errKindName(a->model, kind), a->errTotal / a->frameTotal, a->frameTotal,
          100.0 * a->thirdTotal / a->frameTotal, a->thirdTotal);
  closePass(p);
  return nullptr;
}

double procEvaluateDNNModelParallel(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, int N) {
  double err, frames, correct;
  if (!runParallel(
          "procEvaluateDNNModelParallel", model, feat, N, procEvaluateDNNModelThread, [](_DNNPROCARG&) {}, &err,
          &frames, &correct))
    return -1;
  fprintf(stderr, "   === pID=%d : Total_EVAL_Error = %lf (Total Frames:%.0lf)\n", model->pID, err / frames, frames);
  showFrameResult(frames, correct);
  return err / frames;
}

void procFeatureDistribution(_DISTDNNSAMPCFG* dist, _DNNSTRUCTCFG* model, _DNNFEATCFG* feat) {
  _DNNSAMPCFG* samp = &feat->samp;
  checkConfig(model, samp, feat->labelKind);
  double handed = 0;
  for (int c = 1; samp->readIdx < samp->numFrame; c++) {
    if (trace & 2) fprintf(stderr, "Chunk Index = %d\n", c - 1);
    int n = nextChunk(model, feat, nullptr);
    if (n < 0) break;
    // A chunk never outgrows a slot made for the pass's chunks; the bound keeps a smaller slot safe.
    n = std::min(n, dist->slotCapacity);
    handed += putFeatureDistributionSampConfig(dist, samp, n, c);
  }
  if (trace & 2) fprintf(stderr, "Total Frames=%.0lf(%d)\n", handed, samp->numFrame);
  doneFeatureDistributionSampConfig(dist);
}

void procGetBottleNeckFeatDNNModel(_DNNRUNCFG* run, _DNNFEATCFG* feat, const char* pairList, int outHeader,
                                   int mlfOut) {
  checkDimInfoConfig(run->model, &feat->samp);
  auto start = Clock::now();
  FILE* list = fopen(pairList, "r");
  if (!list) {
    fprintf(stderr, "procGetBottleNeckFeatDNNModel: cannot open %s\n", pairList);
    exit(-1);
  }
  char src[1024], dst[1024];
  for (int k = 1; getFNames4Copy(list, src, dst) == 0; k++) {
    if (trace) fprintf(stderr, "[%d] %s -> %s\n", k, src, dst);
    int count = 0;
    float* vectors = loadDataSupVectorFormat(src, feat->featDim, feat->winSize, feat->withHeader, &count);
    if (!vectors) continue;
    resetDNNFeatSampConfig(feat);
    procSaveBottleNeckFeatDNNModel(run, feat, vectors, count, dst, outHeader, mlfOut);
    delete[] vectors;
  }
  fclose(list);
  showElapsedTime("  - GetBottleNeckFeat Time", millisecondsSince(start), 1);
}

void procSaveBottleNeckFeatDNNModel(_DNNRUNCFG* run, _DNNFEATCFG* feat, const float* vectors, int count,
                                    const char* dst, int outHeader, int mlfOut) {
  const _DNNSTRUCTCFG* s = run->model;
  int nOut = s->outCfg.numOutputNode, B = feat->samp.miniBatch;
  std::vector<float> out((size_t)nOut * run->batch);
  char name[1100];
  snprintf(name, sizeof name, mlfOut ? "%s.mlf" : "%s", dst);
  FILE* fp = fopen(name, mlfOut ? "w" : "wb");
  if (!fp) {
    fprintf(stderr, "procSaveBottleNeckFeatDNNModel: cannot create %s\n", name);
    return;
  }
  if (!mlfOut && outHeader && saveHTKHeaderInfo4DNN(fp, count, nOut) < 0) {
    fclose(fp);
    remove(name);
    return;
  }
  bool fetchEnded = false;
  for (int chunk = 0;; chunk++) {
    if (trace & 2) fprintf(stderr, "Chunk Index = %d\n", chunk);
    int n = getFramesFromUttConfig(B, &feat->utt, 0, 0, 0, run);
    if (n < 0) break;
    int c = getCurrentDNNSamplesExt(&feat->samp, &feat->norm, run->input, run->label, run->featBuf,
                                    std::min(n, run->batch), vectors, nullptr, count);
    if (c <= 0) {
      fetchEnded = true;
      break;
    }
    if (!run->input) {
      fprintf(stderr, "procSaveBottleNeckFeatDNNModel: Data is NULL\n");
      exit(-1);
    }
    evaluateDeepNNetModel(run, run->input, nullptr, c, 0);
    memCopyFloat(s->useGPU, s->idGPU, 1, run->act[s->numLayer], out.data(), (size_t)c * nOut);
    if (mlfOut)
      getEvaluationResultDNNoutput(0, out.data(), nOut, c, nullptr, fp, nullptr, 100000);
    else
      fwrite(out.data(), sizeof(float), (size_t)c * nOut, fp);
  }
  if (trace && fetchEnded) fprintf(stderr, "Done BNFeature Extraction\n");
  fclose(fp);
}

double procPreconditionTrDNNModelSimple(_DNNSTRUCTCFG* model, _DNNSTRUCTCFG** pcondModels, _DNNCOMBINECFG* combine,
                                        _DNNFEATCFG* feat) {
  clearCombinationStatistics(combine);
  Pass p = openPass(model, nullptr, feat, "procPreconditionTrDNNModelSimple");
  _DNNSTRUCTCFG* copy = gradientCopy(model, "procPreconditionTrDNNModelSimple");
  _DNNSAMPCFG* samp = &feat->samp;
  auto start = Clock::now();
  double err = 0;
  for (int chunk = 0;; chunk++) {
    if (trace & 2) fprintf(stderr, "Chunk Index = %d\n", chunk);
    int m = getCurrentDNNSamples(samp, &feat->norm, p.run->input, p.run->label, p.run->featBuf, samp->miniBatch);
    if (m <= 0) break;
    if (!p.run->input || !samp->labels) {
      fprintf(stderr, "procPreconditionTrDNNModelSimple: Data or Lab is NULL\n");
      exit(-1);
    }
    err += getPreconditionInfoDeepNNetModel(p.run, copy, pcondModels, combine, combine->statPackedMat, p.run->input,
                                            p.run->label, m, feat->labelKind);
  }
  if (trace) fprintf(stderr, "Done Finetuning\n");
  deleteGradientCopy(copy);
  showElapsedTime("  - PrecondTr Time", millisecondsSince(start), 0);
  int T = samp->numFrame;
  showTrainError(model, err, T);
  closePass(p);
  return err / T;
}

void* procPreconditionTrDNNModelThread(void* arg) {
  _DNNPROCARG* a = (_DNNPROCARG*)arg;
  _DNNFEATCFG* feat = a->feat;
  Pass p = openPass(a->model, nullptr, feat, "procPreconditionTrDNNModelThread");
  _DNNSTRUCTCFG* copy = gradientCopy(a->model, "procPreconditionTrDNNModelThread");
  bool recurrent = isRNNLayerInDNN(a->model);
  auto start = Clock::now();
  int n;
  while (nextHandedChunk(a, p, recurrent, &n)) {
    if (!p.run->input || !feat->samp.labels) {
      fprintf(stderr, "procPreconditionTrDNNModelSimple: Data or Lab is NULL\n");
      exit(-1);
    }
    // The step gives the shared network a learning rate of -1 for its gradient: nobody else may
    // read the network meanwhile.
    pthread_rwlock_wrlock(a->updateLock);
    a->errTotal += getPreconditionInfoDeepNNetModel(p.run, copy, a->pcondModels, a->combine, a->combine->statPackedMat,
                                                    p.run->input, p.run->label, n, feat->labelKind);
    pthread_rwlock_unlock(a->updateLock);
    a->frameTotal += n;
  }
  a->thirdTotal = a->frameTotal;
  deleteGradientCopy(copy);
  char text[256], kind[64];
  getElapsedTime("  - PrecondTr Time", millisecondsSince(start), text);
  fprintf(stderr, "%s pID=%d : Total_TRAIN_Error(thread=%d:%s) = %lf (Total Frames:%.0lf)\n", text, a->model->pID,
          a->workerNo, errKindName(a->model, kind), a->errTotal / a->frameTotal, a->frameTotal);
  closePass(p);
  return nullptr;
}

double procPreconditionTrDNNModelParallel(_DNNSTRUCTCFG* model, _DNNSTRUCTCFG** pcondModels, _DNNCOMBINECFG* combine,
                                          _DNNFEATCFG* feat, int N) {
  clearCombinationStatistics(combine);
  double err, frames, again;
  auto prepare = [&](_DNNPROCARG& a) {
    a.pcondModels = pcondModels;
    a.combine = combine;
  };
  if (!runParallel("procPreconditionTrDNNModelParallel", model, feat, N, procPreconditionTrDNNModelThread, prepare,
                   &err, &frames, &again))
    return -1;
  fprintf(stderr, "   === pID=%d : Total_TRAIN_Error = %lf (Total Frames:%.0lf, approximated Frames=%.0lf)\n",
          model->pID, err / frames, frames, again);
  return err / frames;
}

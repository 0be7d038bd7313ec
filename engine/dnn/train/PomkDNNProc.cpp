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

#include "config/PomkDNNCfgEdit.h"
#include "config/PomkDNNCfgText.h"
#include "ops/PomkDNNFunc.h"
#include "cpu/PomkDNNFuncSysPool.h"
#include "nnet/PomkDeepNNet.h"
#include "PomkDeepNNetFunc.h"
#include "PomkDeepNNetTeam.h"
#include "config/PomkUtil.h"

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

// Run buffers for the pass's largest chunk; without layer buffers they only receive chunks.
_DNNRUNCFG* makeRunBuffers(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, bool layerBuffers) {
  int L = getChunkCapacity(model, feat);
  _DNNRUNCFG* run = L > 0 ? initDNNRUNConfig(model, L) : nullptr;
  if (!run) return nullptr;
  if ((layerBuffers && initDNNRUNFBConfig(run, L) < 0) ||
      initDNNRUNConfigFeatSamp(run, feat->samp.nInNode, feat->samp.labDim, L) < 0) {
    closeDNNRunTimeConfig(run);
    return nullptr;
  }
  return run;
}

// Run buffers for a pass, the reference network's when its scale is above 0; ends the process
// when they cannot be made.
Pass makePass(_DNNSTRUCTCFG* model, _DNNSTRUCTCFG* refModel, _DNNFEATCFG* feat, const char* caller,
              bool layerBuffers = true) {
  Pass p;
  p.run = makeRunBuffers(model, feat, layerBuffers);
  if (refModel) p.refRun = makeRunBuffers(refModel, feat, true);
  if (!p.run || (refModel && !p.refRun)) {
    fprintf(stderr, "%s: cannot make run buffers\n", caller);
    exit(-1);
  }
  p.scale = model->optCfg.adaptRegScale;
  if (p.scale <= 0 && p.refRun) {
    closeDNNRunTimeConfig(p.refRun);
    p.refRun = nullptr;
  }
  return p;
}

// makePass, then the configuration checks.
Pass openPass(_DNNSTRUCTCFG* model, _DNNSTRUCTCFG* refModel, _DNNFEATCFG* feat, const char* caller,
              bool training = false, bool layerBuffers = true) {
  Pass p = makePass(model, refModel, feat, caller, layerBuffers);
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
  if (training && trace) fprintf(stderr, "Regularized Scale = %f\n", p.scale);
  return p;
}

void closePass(Pass& p) {
  closeDNNRunTimeConfig(p.run);
  closeDNNRunTimeConfig(p.refRun);
}

}  // namespace

// The steps of a parallel training or preconditioning pass. They are taken one at a time in the
// order the chunks were handed out, in one set of run buffers, as the single-thread pass takes
// them (momentum and recurrent state carry from step to step as there); the speed comes from
// N - 1 helper threads, whose shares of a product may round differently from the whole product
// (so the weights agree with the single-thread pass's to rounding, not bit for bit). A supervised training step of a network of plain layers is shared
// whole: each thread takes its own frames through every layer and its own block of every weight
// update, so the threads meet only two or three times per step. Other steps share their large
// matrix products one at a time.
struct _DNNPROCSTEPS {
  pthread_mutex_t lock;
  pthread_cond_t turn;
  int next = 1;  // number of the chunk whose step comes next
  bool failed = false;  // a step failed or diverged: the later ones are passed over
  Pass pass;
  _DNNSTRUCTCFG* copy = nullptr;  // preconditioning: the private network that receives block gradients
  _DNNBLASPOOL* pool = nullptr;   // NULL: the steps' products stay on one thread
  _DNNTEAMSTEP* team = nullptr;   // training: the pool's threads as a team for whole steps, or NULL
};

namespace {

void openSteps(_DNNPROCSTEPS* st, int N, const Pass& pass) {
  pthread_mutex_init(&st->lock, nullptr);
  pthread_cond_init(&st->turn, nullptr);
  st->pass = pass;
  st->pool = createDNNBlasPool(N - 1);
}

void closeSteps(_DNNPROCSTEPS* st) {
  freeTeamStepDeepNNetModel(st->team);
  freeDNNBlasPool(st->pool);
  closePass(st->pass);
  pthread_cond_destroy(&st->turn);
  pthread_mutex_destroy(&st->lock);
}

// Waits until the step of chunk c comes; its products are then shared with the helpers.
void beginStep(_DNNPROCSTEPS* st, int c) {
  pthread_mutex_lock(&st->lock);
  while (st->next != c) pthread_cond_wait(&st->turn, &st->lock);
  pthread_mutex_unlock(&st->lock);
  setDNNBlasPoolForThread(st->pool);
}

void endStep(_DNNPROCSTEPS* st) {
  setDNNBlasPoolForThread(nullptr);
  pthread_mutex_lock(&st->lock);
  st->next++;
  pthread_cond_broadcast(&st->turn);
  pthread_mutex_unlock(&st->lock);
}

// The next chunk from the hand-off in the worker's buffers, normalised; false at the end.
bool nextHandedChunk(_DNNPROCARG* a, Pass& p, int* n, int* chunk) {
  while (getFeatureDistributionSampConfig(a->dist, p.run->input, p.run->label, p.run->featBuf, n, chunk)) {
    if (*n <= 0) {
      if (a->steps) {  // an empty chunk passes its turn
        beginStep(a->steps, *chunk);
        endStep(a->steps);
      }
      continue;
    }
    if (trace & 2) fprintf(stderr, "[thread=%d] Chunk Index = %d\n", a->workerNo, *chunk);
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
  std::vector<_DNNPROCARG> args(N);
  for (int i = 0; i < N; i++) {
    args[i] = _DNNPROCARG{};
    args[i].dist = dist;
    args[i].workerNo = i;
    args[i].model = model;
    args[i].feat = feat;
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
  return started == N;
}

// The training step of chunk c (n frames at `in`, the worker's own buffers) in its turn.
float trainStepInTurn(_DNNPROCARG* a, float* in, float* labels, int n, int c) {
  _DNNPROCSTEPS* st = a->steps;
  Pass& p = st->pass;
  beginStep(st, c);
  float e = 0;
  if (!st->failed) {
    if (isRNNLayerInDNN(a->model)) setZeroDerivHidDNNRUNConfig(p.run, n);
    float* ref = referenceOutput(p.refRun, in, n);
    e = st->team && labels && fitsTeamStepDeepNNetModel(st->team, n)
            ? trainTeamStepDeepNNetModel(st->team, in, labels, n, a->feat->labelKind, a->target, ref, p.scale)
            : trainDeepNNetModel(p.run, in, labels, n, a->feat->labelKind, a->target, ref, p.scale);
    st->failed = !std::isfinite(e);
  }
  endStep(st);
  return e;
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

_DNNRUNCFG* initDNNRunTimeConfig(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat) { return makeRunBuffers(model, feat, true); }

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
    float e = trainDeepNNetModel(p.run, p.run->input, labels, m, feat->labelKind, target, ref, p.scale);
    err += e;
    if (!std::isfinite(e)) break;  // a failed or diverged step: the pass's error says so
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
  // The worker's own buffers only receive chunks; the steps work in the pass's buffers.
  Pass p = openPass(a->model, nullptr, feat, "procTrainDNNModelThread", true, false);
  auto start = Clock::now();
  int n, c;
  while (nextHandedChunk(a, p, &n, &c)) {
    float* labels = feat->samp.labels ? p.run->label : nullptr;
    if (!p.run->input) {
      fprintf(stderr, "procTrainDNNModelThread: Data is NULL\n");
      exit(-1);
    }
    a->errTotal += trainStepInTurn(a, p.run->input, labels, n, c);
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
  _DNNPROCSTEPS steps;
  openSteps(&steps, N, makePass(model, refModel, feat, "procTrainDNNModelParallel"));
  steps.team = createTeamStepDeepNNetModel(steps.pass.run, steps.pool);
  auto prepare = [&](_DNNPROCARG& a) {
    a.refModel = refModel;
    a.target = target;
    a.steps = &steps;
  };
  bool ran = runParallel("procTrainDNNModelParallel", model, feat, N, procTrainDNNModelThread, prepare, &err, &frames,
                         &approx);
  closeSteps(&steps);
  if (!ran) return -1;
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
  int c;
  while (nextHandedChunk(a, p, &n, &c)) {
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
    float e = getPreconditionInfoDeepNNetModel(p.run, copy, pcondModels, combine, combine->statPackedMat,
                                               p.run->input, p.run->label, m, feat->labelKind);
    err += e;
    if (!std::isfinite(e)) break;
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
  // The worker's own buffers only receive chunks; the steps work in the pass's buffers and its
  // private copy of the network.
  Pass p = openPass(a->model, nullptr, feat, "procPreconditionTrDNNModelThread", false, false);
  _DNNPROCSTEPS* st = a->steps;
  bool recurrent = isRNNLayerInDNN(a->model);
  auto start = Clock::now();
  int n, c;
  while (nextHandedChunk(a, p, &n, &c)) {
    if (!p.run->input || !feat->samp.labels) {
      fprintf(stderr, "procPreconditionTrDNNModelSimple: Data or Lab is NULL\n");
      exit(-1);
    }
    beginStep(st, c);
    if (!st->failed) {
      if (recurrent) setZeroDerivHidDNNRUNConfig(st->pass.run, n);
      float e = getPreconditionInfoDeepNNetModel(st->pass.run, st->copy, a->pcondModels, a->combine,
                                                 a->combine->statPackedMat, p.run->input, p.run->label, n,
                                                 feat->labelKind);
      a->errTotal += e;
      st->failed = !std::isfinite(e);
    }
    endStep(st);
    a->frameTotal += n;
  }
  a->thirdTotal = a->frameTotal;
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
  _DNNPROCSTEPS steps;
  openSteps(&steps, N, makePass(model, nullptr, feat, "procPreconditionTrDNNModelParallel"));
  steps.copy = gradientCopy(model, "procPreconditionTrDNNModelParallel");
  auto prepare = [&](_DNNPROCARG& a) {
    a.pcondModels = pcondModels;
    a.combine = combine;
    a.steps = &steps;
  };
  bool ran = runParallel("procPreconditionTrDNNModelParallel", model, feat, N, procPreconditionTrDNNModelThread,
                         prepare, &err, &frames, &again);
  deleteGradientCopy(steps.copy);
  closeSteps(&steps);
  if (!ran) return -1;
  fprintf(stderr, "   === pID=%d : Total_TRAIN_Error = %lf (Total Frames:%.0lf, approximated Frames=%.0lf)\n",
          model->pID, err / frames, frames, again);
  return err / frames;
}

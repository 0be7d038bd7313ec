// Epoch procedures: one pass over a network's data set doing a training, evaluation,
// preconditioning or bottleneck-feature step per chunk, on the calling thread or with workers.
#pragma once

#include "config/PomkDNNCfg.h"
#include "data/PomkDNNFeat.h"
#include "nnet/PomkDeepNNetRun.h"

struct _DNNCOMBINECFG;
struct _DNNPROCSTEPS;

// One worker's argument record; the worker fills the three totals.
struct _DNNPROCARG {
  _DISTDNNSAMPCFG* dist;
  int workerNo;
  _DNNSTRUCTCFG* model;
  _DNNSTRUCTCFG* refModel;
  _DNNSTRUCTCFG* target;
  _DNNFEATCFG* feat;
  _DNNSTRUCTCFG** pcondModels;
  _DNNCOMBINECFG* combine;
  double errTotal;
  double frameTotal;
  double thirdTotal;            // training: approximated frames; evaluation: correct frames; preconditioning: frames
  // Training and preconditioning: the pass's steps, which the workers take in turn (NULL otherwise).
  _DNNPROCSTEPS* steps;
};

void setTraceDNNProc(int level);

// Configuration checks; a failure ends the process with status -1.
void checkConfig(const _DNNSTRUCTCFG* model, const _DNNSAMPCFG* samp, int labelKind);
void checkTrainConfig(const _DNNSTRUCTCFG* model, const _DNNSAMPCFG* samp, int labelKind);
void checkDimInfoConfig(const _DNNSTRUCTCFG* model, const _DNNSAMPCFG* samp);
void checkOutInfoConfig(const _DNNSTRUCTCFG* model, const _DNNSAMPCFG* samp);

// Largest chunk of a pass: the longest utterance in utterance mode, else the mini-batch (or the
// truncation length of a recurrent network when that is longer).
int getChunkCapacity(const _DNNSTRUCTCFG* model, const _DNNFEATCFG* feat);
// Size of the next chunk, or -1 when the utterances are exhausted.
int getFramesFromUttConfig(int B, _DNNUTTCFG* utt, int truncEnable, int truncLen, int recurrent, _DNNRUNCFG* run);

// Training run buffers with sample buffers for the pass's largest chunk; NULL on failure.
_DNNRUNCFG* initDNNRunTimeConfig(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat);
void closeDNNRunTimeConfig(_DNNRUNCFG* run);

// Training and preconditioning passes return the error per frame; a step that fails or whose error
// is NaN or infinite ends the pass's training, and the pass returns an error that is not finite.
double procTrainDNNModelSimple(_DNNSTRUCTCFG* model, _DNNSTRUCTCFG* refModel, _DNNFEATCFG* feat, _DNNSTRUCTCFG* target);
double procTrainDNNModelParallel(_DNNSTRUCTCFG* model, _DNNSTRUCTCFG* refModel, _DNNFEATCFG* feat, int N,
                                 _DNNSTRUCTCFG* target);
void* procTrainDNNModelThread(void* arg);
double procEvaluateDNNModelSimple(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat);
double procEvaluateDNNModelParallel(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, int N);
void* procEvaluateDNNModelThread(void* arg);
// Preconditioning: the block gradients of a private copy of the network projected on the combined
// networks, summed into the combination configuration's statPackedMat.
double procPreconditionTrDNNModelSimple(_DNNSTRUCTCFG* model, _DNNSTRUCTCFG** pcondModels, _DNNCOMBINECFG* combine,
                                        _DNNFEATCFG* feat);
double procPreconditionTrDNNModelParallel(_DNNSTRUCTCFG* model, _DNNSTRUCTCFG** pcondModels, _DNNCOMBINECFG* combine,
                                          _DNNFEATCFG* feat, int N);
void* procPreconditionTrDNNModelThread(void* arg);
// The producer of the parallel procedures: the whole data set in chunks, then the end.
void procFeatureDistribution(_DISTDNNSAMPCFG* dist, _DNNSTRUCTCFG* model, _DNNFEATCFG* feat);

// Bottleneck features: the network's outputs for every "source destination" pair of the list.
void procGetBottleNeckFeatDNNModel(_DNNRUNCFG* run, _DNNFEATCFG* feat, const char* pairList, int outHeader, int mlfOut);
void procSaveBottleNeckFeatDNNModel(_DNNRUNCFG* run, _DNNFEATCFG* feat, const float* vectors, int count,
                                    const char* dst, int outHeader, int mlfOut);

// Run buffers of a network for a fixed batch of frames (_DNNRUNCFG), the forward pass of a batch
// through the layers and its conversion into log-likelihoods; many run buffers may share a network.
#pragma once

#include "config/PomkDNNCfg.h"
#include "data/PomkDNNFeat.h"
#include "PomkNNet.h"

struct _DNNRUNCFG {
  _DNNSTRUCTCFG* model;   // not owned
  _DNNRUNFBCFG** fb;      // numLayer per-layer scratch records
  int firstTrainLayer;
  float** act;            // numLayer + 1; entry 0 is the input of the current pass (not owned)
  float** err;            // training only
  float** inScratch;      // training only
  double* statD;          // training only
  float* errVal;          // training only
  float* hook;            // numOutputNode x batch log-prior hook; NULL until attached
  float* ones;            // training only
  double* onesD;          // training only
  float* input;           // input dimension x batch
  float* label;           // label dimension x batch
  float* featBuf;         // input dimension x batch, scratch of the LDA normalisation
  int batch;              // frames every buffer is made for
};

// Decoding run buffers. The creators return NULL (or -1) on failure, leaving nothing behind.
_DNNRUNCFG* initOptRunTimeDNNConfig(_DNNSTRUCTCFG* model, _DNNFEATCFG* feat, int B);
_DNNRUNCFG* initOptDNNRUNConfig(_DNNSTRUCTCFG* model, int B);
int initOptDNNRUNFBConfig(_DNNRUNCFG* run, int B);
int initDNNRUNConfigFeatSamp(_DNNRUNCFG* run, int inDim, int labDim, int B);
int setExtraRunTimeDNNConfig(_DNNRUNCFG* run, float* hook);
void showExtraRunTimeDNNConfig(const _DNNRUNCFG* run, int rows, int cols);
void closeDNNRUNConfigFeatSamp(_DNNRUNCFG* run);
void closeOptDNNRUNFBConfig(_DNNRUNCFG* run);
void closeOptDNNRUNConfig(_DNNRUNCFG* run);

// Forward pass of B frames (B no more than the run's batch) held at `in` in the network's memory
// space. Without labels the result is 0 and act[numLayer] holds the outputs; NaN when the pass
// cannot run. With labels the run must carry the training buffers; the result is the total error.
float evaluateDeepNNetModel(_DNNRUNCFG* run, float* in, const float* labels, int B, int labelKind);
int feedForwardDeepNNetModel(esNNet* const* nets, int numLayer, int B, float** act, _DNNRUNFBCFG** fb);
// act[numLayer] becomes ln(act) - hook in place; 0 or -1.
int getLogLikelihoodDeepNNetModel(_DNNRUNCFG* run, int B);
// The forward pass of B frames straight into log-likelihoods: act[numLayer] = ln(output) - hook.
// A softmax output layer is not exponentiated only to take its log again. 0 or -1.
int scoreDeepNNetModel(_DNNRUNCFG* run, float* in, int B);

// Output error of B frames: CE and BE the cross-entropy, MSE the squared error, into the
// derivative D and the per-element error E; the total error. The plain form also takes the
// derivative back through the output activation when D is given.
float getEBPTrainErrorAndDerivInfoSimple(int useGPU, int idGPU, const float* Y, const float* labels, const float* ref,
                                         float w, float* D, float* E, double* S, int nOut, int B, int errKind,
                                         int outAct, const float* ones, int labelKind);
// The Simple form's per-element part alone (D, E and S; every frame independent of the others).
void getEBPTrainErrorAndDerivTerms(int useGPU, int idGPU, const float* Y, const float* labels, const float* ref,
                                   float w, float* D, float* E, double* S, int nOut, int B, int errKind, int outAct,
                                   int labelKind);
// A training error that is NaN or infinite means the data or the rate is broken: every later step
// would be too. True after one line naming the caller; the step then fails (its error is not
// finite) and the epoch procedures end the pass, which returns an error that is not finite.
bool stopOnDivergedTrainError(const char* caller, float e);
float getEBPTrainErrorAndDerivInfo(int useGPU, int idGPU, const float* Y, const float* labels, const float* ref,
                                   float w, float* D, float* E, double* S, int nOut, int B, int errKind, int outAct,
                                   const float* ones, int labelKind);

// Evaluation outputs named in the utterance record: the label file ("#!MLF!#") and the probability
// file ("#!DNNPROB!#"), process-wide and open between init and close, for one evaluation at a time.
int initDecodeResultDeepNNetModel(const _DNNUTTCFG* utt);
void printFnameDecodeResultDeepNNetModel(const _DNNUTTCFG* utt);
// Writes the labels and probabilities of the last pass of B frames; the frames whose best output
// is their label.
int getEvaluationResultDeepNNetModel(_DNNRUNCFG* run, int B, const float* labels, int period);
void closeDecodeResultDeepNNetModel(const _DNNUTTCFG* utt);

// Random state for DROPOUT layers on the GPU; nothing to do on the CPU.
int initRand4DNN(_DNNSTRUCTCFG* model, int n);
int closeRand4DNN(_DNNSTRUCTCFG* model);

// Training run buffers: every training field for B frames, and per layer the training scratch.
// A recurrent output layer has no input-side scratch above it and is refused. NULL or -1 on failure.
_DNNRUNCFG* initDNNRUNConfig(_DNNSTRUCTCFG* model, int B);
int initDNNRUNFBConfig(_DNNRUNCFG* run, int B);
void resetDNNRUNFBConfig(_DNNRUNCFG* run);
void setZeroDerivHidDNNRUNConfig(_DNNRUNCFG* run, int B);
void closeDNNRUNFBConfig(_DNNRUNCFG* run);
void closeDNNRUNConfig(_DNNRUNCFG* run);

// One stochastic-gradient step on B frames (columns of in); labels are class numbers (labelKind 0),
// a target matrix (1) or NULL (RBM pre-training, or the input itself as target). The parameters of
// target (NULL: the run's network) are updated. Returns the block's total error; 0 for a block too
// short for truncated back-propagation through time; NaN when the step cannot run, and when its
// error is NaN or infinite (the parameters are then left as they were).
float trainDeepNNetModel(_DNNRUNCFG* run, float* in, float* labels, int B, int labelKind, _DNNSTRUCTCFG* target,
                         float* ref, float w);
float getTrainErrorAndDeriv(_DNNRUNCFG* run, float* labels, int B, int labelKind, float* ref, float w);
int getNewNNParmBasedOnSGD(_DNNRUNCFG* run, int B, _DNNSTRUCTCFG* target);

// The training step in its two halves, so that several runs could compute gradients at once on a
// shared network and only the updates would need to take turns. The first half only reads the network:
// forward pass, output error and back-propagation into the run's own buffers (gradients, steps and
// statistic sums); *err receives the block's total error. It returns 1 when gradients wait for
// the second half, 0 for a block too short for truncated back-propagation through time (nothing to
// apply) and -1 when the step cannot run or its error is NaN or infinite; RBM pre-training (no labels, RBM output layer) updates
// while it computes and is refused. The second half adds the statistics and updates the parameters
// of target (NULL: the run's network).
int getTrainGradientDeepNNetModel(_DNNRUNCFG* run, float* in, float* labels, int B, int labelKind, float* ref, float w,
                                  float* err);
int applyTrainGradientDeepNNetModel(_DNNRUNCFG* run, _DNNSTRUCTCFG* target);

// A training step shared by a team of threads: each runs its own frames of the mini-batch through
// the layers and back, then computes and applies its own block of every layer's weight update.
#pragma once

#include "cpu/PomkDNNFuncSysPool.h"
#include "nnet/PomkDeepNNetRun.h"

struct _DNNTEAMSTEP;

// A team for steps in the training run buffers `run` on the parts of `pool`. NULL when the pool
// has one part, the network is on the GPU, or a layer ties frames together (recurrent,
// convolution, dropout and maxout layers, autoencoder ties): only plain and RBM layers are
// shared. The team keeps its own buffers; free it before the run buffers.
_DNNTEAMSTEP* createTeamStepDeepNNetModel(_DNNRUNCFG* run, _DNNBLASPOOL* pool);
void freeTeamStepDeepNNetModel(_DNNTEAMSTEP* team);

// Whether the team takes a step of B frames: every slice of every product is large enough to
// stay on the BLAS's large-matrix kernels.
bool fitsTeamStepDeepNNetModel(const _DNNTEAMSTEP* team, int B);

// trainDeepNNetModel with labels, shared by the team: the same step, to the rounding of the BLAS
// kernels (a thread's block of frames or of a weight update may be summed in another order than
// the whole one). NaN when an operation fails.
float trainTeamStepDeepNNetModel(_DNNTEAMSTEP* team, float* in, const float* labels, int B, int labelKind,
                                 _DNNSTRUCTCFG* target, const float* ref, float w);

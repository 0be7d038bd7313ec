// A training step shared by a team of threads: each runs its own frames of the mini-batch through
// the layers and back, then computes and applies its own block of every layer's weight update.
#include "PomkDeepNNetTeam.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ops/PomkDNNFunc.h"
#include "nnet/PomkDeepNNet.h"

namespace {

// Work that needs every frame of the step and belongs to one part: the total error, a layer's
// output statistics, and the preconditioning of a layer's input or error block.
enum TaskKind { TASK_ERROR, TASK_STATS, TASK_PRECON_IN, TASK_PRECON_ERR };

struct Task {
  TaskKind kind;
  int layer;
  double cost;  // multiply-adds, to share the tasks out evenly
};

}  // namespace

struct _DNNTEAMSTEP {
  _DNNRUNCFG* run = nullptr;
  _DNNBLASPOOL* pool = nullptr;
  int parts = 1;
  bool precon = false;  // a trained layer preconditions: its gradient waits for the preconditioned blocks
  // Entry k: the activation derivative of act[k] for the statistics of layer k - 1 (the
  // single-thread step keeps them in the one statD, which the layers overwrite in turn), or NULL.
  std::vector<double*> derivs;
  // Per trained preconditioned layer: squared norms of the columns of its preconditioned blocks.
  std::vector<std::vector<double>> squaresIn, squaresErr;
  std::vector<std::vector<Task>> tasks;  // per part
  std::vector<int> failed;               // per part
  // The step in progress.
  const float* labels = nullptr;
  const float* ref = nullptr;
  float w = 0;
  int B = 0, labelKind = 0;
  _DNNSTRUCTCFG* target = nullptr;
  float err = 0;
};

namespace {

int columnStart(const _DNNTEAMSTEP* team, int total, int rows, int part) {
  return getDNNBlasPoolColumnStart(total, rows, part, team->parts);
}

bool sharesLayer(const esNNet* net) { return net->layKind == NNET_LAYER || net->layKind == RBM_LAYER; }

bool preconditions(const esNNet* net) { return net->updatable && net->enablePrecon; }

double preconCost(int dim, int N) {
  double m = std::min(dim, N), big = std::max(dim, N);
  return 2.0 * m * m * big + 4.0 * m * m * m + 4.0 * (double)dim * N;  // two products, an inversion, scaling
}

// Largest tasks first, each to the part with the least work so far.
void shareTasks(_DNNTEAMSTEP* team, std::vector<Task> all) {
  std::sort(all.begin(), all.end(), [](const Task& a, const Task& b) { return a.cost > b.cost; });
  std::vector<double> load(team->parts, 0.0);
  team->tasks.assign(team->parts, {});
  for (const Task& t : all) {
    int p = (int)(std::min_element(load.begin(), load.end()) - load.begin());
    load[p] += t.cost;
    team->tasks[p].push_back(t);
  }
}

// The part's frames forward through every layer, the output error, and back to the lowest
// trained layer's input; the input blocks of preconditioned layers get their row of ones.
int runFrames(_DNNTEAMSTEP* team, int part) {
  _DNNRUNCFG* run = team->run;
  const _DNNSTRUCTCFG* s = run->model;
  int L = s->numLayer, c0 = columnStart(team, team->B, 0, part), n = columnStart(team, team->B, 0, part + 1) - c0;
  if (n <= 0) return 0;
  for (int k = 0; k < L; k++) {
    const esNNet* net = s->nets[k];
    if (net->getActivation(run->act[k] + (size_t)c0 * net->nVis, run->act[k + 1] + (size_t)c0 * net->nHid, n,
                           run->fb[k]) < 0)
      return -1;
  }
  int nOut = s->outCfg.numOutputNode;
  size_t o = (size_t)c0 * nOut;
  getEBPTrainErrorAndDerivTerms(0, 0, run->act[L] + o, team->labels + (size_t)c0 * (team->labelKind == 1 ? nOut : 1),
                                team->ref ? team->ref + o : nullptr, team->w, run->err[L] + o, run->errVal + o,
                                team->derivs[L] ? team->derivs[L] + o : nullptr, nOut, n, s->errFuncKind,
                                s->outCfg.outActKind, team->labelKind);
  for (int i = L - 1; i > run->firstTrainLayer; i--) {
    const esNNet* net = s->nets[i];
    size_t v = (size_t)c0 * net->nVis;
    double* S = team->derivs[i] ? team->derivs[i] + v : nullptr;
    if (net->getBackErrBP(run->act[i] + v, run->err[i + 1] + (size_t)c0 * net->nHid, run->err[i] + v, n, S,
                          run->fb[i]) < 0)
      return -1;
  }
  for (int i = L - 1; i >= run->firstTrainLayer; i--) {
    const esNNet* net = s->nets[i];
    if (!preconditions(net)) continue;
    int V = net->nVis;
    if (comRotnBias2Mat(0, run->act[i] + (size_t)c0 * V, run->ones + c0,
                        run->fb[i]->precon->extIn + (size_t)c0 * (V + 1), V, n) < 0)
      return -1;
  }
  return 0;
}

void fillSquares(std::vector<double>& squares, const float* X, int dim, int N) {
  for (int t = 0; t < N; t++) squares[t] = getColumnSquareNorm(X + (size_t)t * dim, dim);
}

int runTask(_DNNTEAMSTEP* team, const Task& task) {
  _DNNRUNCFG* run = team->run;
  const _DNNSTRUCTCFG* s = run->model;
  int i = task.layer, B = team->B;
  esNNet* net = i >= 0 ? s->nets[i] : nullptr;
  _DNNRUNFBCFG* fb = i >= 0 ? run->fb[i] : nullptr;
  switch (task.kind) {
    case TASK_ERROR:
      team->err = getOutputTotalError(0, 0, run->errVal, s->outCfg.numOutputNode, B, run->ones);
      return 0;
    case TASK_STATS:
      return net->updateStatBP(team->derivs[i + 1], run->onesD, B, fb) < 0 || net->addUpdateStat(fb) < 0 ? -1 : 0;
    case TASK_PRECON_IN: {
      _PCONDMEM* pc = fb->precon;
      int V = net->nVis;
      if (getPreConditionInfo(0, 0, V + 1, B, pc->extIn, pc->extInP, net->preconAlpha, 0) < 0 ||
          splitMat2RotnBias(0, pc->extInP, pc->inP, pc->biasP, V, B) < 0)
        return -1;
      if (net->preconMaxS > 0) fillSquares(team->squaresIn[i], pc->extInP, V + 1, B);
      return 0;
    }
    case TASK_PRECON_ERR: {
      _PCONDMEM* pc = fb->precon;
      if (getPreConditionInfo(0, 0, net->nHid, B, run->err[i + 1], pc->errP, net->preconAlpha, 0) < 0) return -1;
      if (net->preconMaxS > 0) fillSquares(team->squaresErr[i], pc->errP, net->nHid, B);
      return 0;
    }
  }
  return -1;
}

// The part's block of layer i's weight gradient and update; one part also takes the bias.
int updateBlock(_DNNTEAMSTEP* team, int i, int part) {
  _DNNRUNCFG* run = team->run;
  const _DNNSTRUCTCFG* s = run->model;
  esNNet* net = s->nets[i];
  if (!net->updatable) return 0;
  _DNNRUNFBCFG* fb = run->fb[i];
  esNNet* dst = (team->target ? team->target : run->model)->nets[i];
  int V = net->nVis, H = net->nHid, B = team->B;
  bool precon = preconditions(net);
  float scale = precon && net->preconMaxS > 0
                    ? getScaleFactorFromColumnNorms(B, team->squaresIn[i].data(), team->squaresErr[i].data(),
                                                    net->lRate, net->preconMaxS)
                    : 1.0f;
  float step = -scale * net->lRate;
  const float* X = precon ? fb->precon->inP : run->act[i];
  const float* E = precon ? fb->precon->errP : run->err[i + 1];
  int h0 = columnStart(team, H, V, part), h1 = columnStart(team, H, V, part + 1);
  if (h0 < h1) {
    if (apply_GEMM(0, 0, 'N', 'T', V, h1 - h0, B, 1.0f, X, V, E + h0, H, 0.0f, fb->gradW + (size_t)h0 * V, V) < 0 ||
        net->updateWeightRange(dst, fb, step, (size_t)h0 * V, (size_t)(h1 - h0) * V) < 0)
      return -1;
  }
  if (part != i % team->parts) return 0;
  fb->wgtStep = step;
  if (apply_GEMV(0, 0, 'N', H, B, 1.0f, E, H, precon ? fb->precon->biasP : run->ones, 1, 0.0f, fb->gradB, 1) < 0)
    return -1;
  return net->updateOtherParmExt(dst, fb);
}

// Frames, then (once every frame is back) the tasks, then (once the preconditioned blocks are
// there) the weight blocks. The last weight update ends before the next step reads the weights:
// the team's run returns only when every part has returned.
void runStepPart(void* ctx, int part) {
  _DNNTEAMSTEP* team = (_DNNTEAMSTEP*)ctx;
  const _DNNRUNCFG* run = team->run;
  int rc = runFrames(team, part);
  syncTeamOnDNNBlasPool(team->pool);
  for (const Task& t : team->tasks[part]) rc |= runTask(team, t);
  if (team->precon) syncTeamOnDNNBlasPool(team->pool);
  for (int i = run->model->numLayer - 1; i >= run->firstTrainLayer; i--) rc |= updateBlock(team, i, part);
  team->failed[part] = rc != 0;
}

}  // namespace

_DNNTEAMSTEP* createTeamStepDeepNNetModel(_DNNRUNCFG* run, _DNNBLASPOOL* pool) {
  int parts = getDNNBlasPoolParts(pool);
  const _DNNSTRUCTCFG* s = run ? run->model : nullptr;
  if (parts < 2 || !s || s->useGPU || !run->err || !run->fb || s->unsupCfg.enableAutoEncoder) return nullptr;
  for (int k = 0; k < s->numLayer; k++)
    if (!sharesLayer(s->nets[k])) return nullptr;
  _DNNTEAMSTEP* team = new _DNNTEAMSTEP;
  team->run = run;
  team->pool = pool;
  team->parts = parts;
  team->failed.assign(parts, 0);
  int L = s->numLayer, B = run->batch;
  team->derivs.assign(L + 1, nullptr);
  team->squaresIn.resize(L);
  team->squaresErr.resize(L);
  std::vector<Task> all{{TASK_ERROR, -1, (double)s->outCfg.numOutputNode * B}};
  bool ok = true;
  for (int i = L - 1; i >= run->firstTrainLayer; i--) {
    const esNNet* net = s->nets[i];
    if (!net->updatable) continue;
    if (run->fb[i]->statSum) {
      ok = ok && (team->derivs[i + 1] = memAllocDouble(0, 0, (size_t)net->nHid * B)) != nullptr;
      all.push_back({TASK_STATS, i, (double)net->nHid * B});
    }
    if (preconditions(net)) {
      team->precon = true;
      team->squaresIn[i].resize(B);
      team->squaresErr[i].resize(B);
      all.push_back({TASK_PRECON_IN, i, preconCost(net->nVis + 1, B)});
      all.push_back({TASK_PRECON_ERR, i, preconCost(net->nHid, B)});
    }
  }
  if (!ok) {
    freeTeamStepDeepNNetModel(team);
    return nullptr;
  }
  shareTasks(team, all);
  return team;
}

void freeTeamStepDeepNNetModel(_DNNTEAMSTEP* team) {
  if (!team) return;
  for (double* d : team->derivs)
    if (d) memFreeDouble(0, 0, d);
  delete team;
}

bool fitsTeamStepDeepNNetModel(const _DNNTEAMSTEP* team, int B) {
  const _DNNRUNCFG* run = team->run;
  const _DNNSTRUCTCFG* s = run->model;
  if (B < 1 || B > run->batch) return false;
  for (int p = 0; p < team->parts; p++) {
    int frames = columnStart(team, B, 0, p + 1) - columnStart(team, B, 0, p);
    for (int k = 0; k < s->numLayer; k++) {
      const esNNet* net = s->nets[k];
      // A slice's forward product; its back-propagated error has the same size.
      if (!isSliceSharedByDNNBlasPool((double)net->nHid * frames * net->nVis)) return false;
      if (k < run->firstTrainLayer || !net->updatable) continue;
      int cols = columnStart(team, net->nHid, net->nVis, p + 1) - columnStart(team, net->nHid, net->nVis, p);
      if (!isSliceSharedByDNNBlasPool((double)net->nVis * cols * B)) return false;
    }
  }
  return true;
}

float trainTeamStepDeepNNetModel(_DNNTEAMSTEP* team, float* in, const float* labels, int B, int labelKind,
                                 _DNNSTRUCTCFG* target, const float* ref, float w) {
  team->run->act[0] = in;
  team->labels = labels;
  team->ref = ref;
  team->w = w;
  team->B = B;
  team->labelKind = labelKind;
  team->target = target;
  runTeamOnDNNBlasPool(team->pool, runStepPart, team);
  for (int f : team->failed)
    if (f) return NAN;
  stopOnDivergedTrainError("trainDeepNNetModel", team->err);
  return team->err;
}

// Speed of one training mini-batch (forward pass, output error, back-propagation and update) of a
// network of 440 inputs, three sigmoid layers of 1024 and 2000 softmax outputs at mini-batch 256:
// plain momentum steps (precon 0) and preconditioned steps (precon 1), on one thread or shared by a
// team of 4 threads as the parallel training procedure shares them. Counters: GFLOP/s of the step's
// products (about three times the forward pass), frames per second, and heap allocations made by
// the steps in any thread ("allocs", must stay 0).
// Then whole epochs of the parallel training procedure on the same network and a learnable data
// set, with 1 and 4 threads from the same seed, plain and with momentum steps: frames per second
// and the error of the first and last epoch, so the speed-up can be read next to the error curve.
// Also the training frames per second of whole epochs of a network of a trained demo member's
// layers (rectified linear layers of 256, 48 outputs) through the control layer, with the
// single-thread and the parallel epoch procedure (arg: worker threads).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/PomkDNNCtrl.h"
#include "train/PomkDNNProc.h"
#include "nnet/PomkDeepNNetRun.h"
#include "train/PomkDeepNNetTeam.h"
#include "alloc_count.h"

namespace {

const int kFeatDim = 40, kWin = 11, kInputs = kFeatDim * kWin, kOutputs = 2000, kBatch = 256;
const std::vector<int> kLayerNodes = {1024, 1024, 1024, kOutputs};

std::string definitionFile() {
  std::string path = "/tmp/bench_dnn_train_" + std::to_string(getpid()) + ".def";
  FILE* fp = fopen(path.c_str(), "w");
  if (!fp) return "";
  fprintf(fp, "LAYER_0_IN = WIN_%d FEATDIM_%d\n", kWin, kFeatDim);
  for (size_t k = 0; k < kLayerNodes.size(); k++)
    fprintf(fp, "LAYER_%zu_NNET = NUMNODE_%d ACT_%s LRATE_0.001 WGTSTD_0.05\n", k + 1, kLayerNodes[k],
            k + 1 == kLayerNodes.size() ? "SOFTMAX" : "SIGMOID");
  fclose(fp);
  return path;
}

double stepFlops() {
  double flops = 0;
  int in = kInputs;
  for (int n : kLayerNodes) {
    flops += 3 * 2.0 * in * n * kBatch;  // forward, back error and gradient
    in = n;
  }
  return flops;
}

void BM_TrainMiniBatch(benchmark::State& state) {
  std::string def = definitionFile();
  _DNNCFG* cfg = def.empty() ? nullptr : initDNNConfig4Init(def.c_str(), nullptr);
  unlink(def.c_str());
  if (!cfg) {
    state.SkipWithError("cannot make the network");
    return;
  }
  _NNOPTIONCFG& o = cfg->dnnCfg->optCfg;
  o.enableMomentum = 1;
  o.enablePreconditioning = (int)state.range(0);
  _DNNRUNCFG* run = nullptr;
  if (initDNNModel(cfg) == 0) run = initDNNRUNConfig(cfg->dnnCfg, kBatch);
  if (!run || initDNNRUNFBConfig(run, kBatch) < 0) {
    state.SkipWithError("cannot make the run buffers");
    return;
  }
  std::vector<float> in((size_t)kInputs * kBatch), labels(kBatch);
  unsigned seed = 11;
  for (float& v : in) v = (float)rand_r(&seed) / (float)RAND_MAX * 4.0f - 2.0f;
  for (float& l : labels) l = (float)(rand_r(&seed) % kOutputs + 1);
  const int threads = (int)state.range(1);
  _DNNBLASPOOL* pool = threads > 1 ? createDNNBlasPool(threads - 1) : nullptr;
  _DNNTEAMSTEP* team = pool ? createTeamStepDeepNNetModel(run, pool) : nullptr;
  if (threads > 1 && !(team && fitsTeamStepDeepNNetModel(team, kBatch))) {
    state.SkipWithError("cannot share the steps");
    return;
  }
  auto step = [&] {
    return team ? trainTeamStepDeepNNetModel(team, in.data(), labels.data(), kBatch, 0, nullptr, nullptr, -1.0f)
                : trainDeepNNetModel(run, in.data(), labels.data(), kBatch, 0, nullptr, nullptr, -1.0f);
  };
  step();  // first-use buffers
  long allocations = 0;
  for (auto _ : state) {
    long before = g_allThreadAllocations.load();
    float e = step();
    allocations += g_allThreadAllocations.load() - before;
    benchmark::DoNotOptimize(e);
  }
  state.counters["GFLOP/s"] = benchmark::Counter(stepFlops() / 1e9, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["frames/s"] = benchmark::Counter(kBatch, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["allocs"] = (double)allocations;
  if (allocations != 0) state.SkipWithError("training steps allocated");
  freeTeamStepDeepNNetModel(team);
  freeDNNBlasPool(pool);
  closeDNNRUNFBConfig(run);
  closeDNNRUNConfig(run);
  closeDNNConfig(cfg);
}
BENCHMARK(BM_TrainMiniBatch)
    ->ArgNames({"precon", "threads"})
    ->ArgsProduct({{0, 1}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

const int kEpochFrames = 24 * kBatch, kEpochs = 3, kClasses = 50;

// Stacked input frames whose class is the largest of kClasses fixed projections of the frame.
_DNNFEATCFG* learnableSet() {
  std::string data = "/tmp/bench_dnn_train_" + std::to_string(getpid()) + ".dat", lab = data + ".lab";
  std::vector<float> in((size_t)kInputs * kEpochFrames), labels(kEpochFrames), proj((size_t)kInputs * kClasses);
  unsigned seed = 5;
  for (float& v : proj) v = (float)rand_r(&seed) / (float)RAND_MAX - 0.5f;
  for (float& v : in) v = (float)rand_r(&seed) / (float)RAND_MAX * 2.0f - 1.0f;
  for (int t = 0; t < kEpochFrames; t++) {
    int best = 0;
    float bestScore = -1e30f;
    for (int c = 0; c < kClasses; c++) {
      float score = 0;
      for (int i = 0; i < kInputs; i++) score += proj[(size_t)c * kInputs + i] * in[(size_t)t * kInputs + i];
      if (score > bestScore) bestScore = score, best = c;
    }
    labels[t] = (float)(best + 1);
  }
  FILE* fd = fopen(data.c_str(), "wb");
  FILE* fl = fopen(lab.c_str(), "wb");
  bool written = fd && fl && fwrite(in.data(), sizeof(float), in.size(), fd) == in.size() &&
                 fwrite(labels.data(), sizeof(float), labels.size(), fl) == labels.size();
  if (fd) fclose(fd);
  if (fl) fclose(fl);
  _DNNFEATCFG* feat = written ? initArkKindDNNFeatConfig(0, 0, data.c_str(), lab.c_str(), nullptr, nullptr, kFeatDim,
                                                         kWin, 1, kBatch, 0, 0, 0)
                              : nullptr;
  unlink(data.c_str());
  unlink(lab.c_str());
  return feat;
}

void BM_TrainEpochs(benchmark::State& state) {
  const int threads = (int)state.range(0);
  _DNNFEATCFG* feat = learnableSet();
  std::string def = definitionFile();
  _DNNCFG* cfg = def.empty() ? nullptr : initDNNConfig4Init(def.c_str(), nullptr);
  unlink(def.c_str());
  if (cfg) cfg->dnnCfg->optCfg.enableMomentum = (int)state.range(1);  // the layers take it when made
  srand(3);  // the same initial weights for every thread count
  if (!feat || !cfg || initDNNModel(cfg) != 0) {
    state.SkipWithError("cannot make the network or the data set");
    return;
  }
  double first = 0, last = 0;
  for (auto _ : state) {
    for (int epoch = 0; epoch < kEpochs; epoch++) {
      resetDNNFeatSampConfig(feat);
      last = procTrainDNNModelParallel(cfg->dnnCfg, nullptr, feat, threads, nullptr);
      if (epoch == 0) first = last;
    }
  }
  state.counters["frames/s"] =
      benchmark::Counter((double)kEpochs * kEpochFrames, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["first_epoch_err"] = first;
  state.counters["last_epoch_err"] = last;
  closeDNNFeatConfig(feat);
  closeDNNConfig(cfg);
}
BENCHMARK(BM_TrainEpochs)
    ->ArgNames({"threads", "momentum"})
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// A data set of random frames and labels in ark files, and the demo network opened for training.
struct DemoEpoch {
  std::string base = "/tmp/bench_dnn_train_epoch_" + std::to_string(getpid());
  _DNNCFG* cfg = nullptr;
  static const int kFrames = 256 * 64, kDemoOutputs = 48;
  explicit DemoEpoch(int threads) {
    FILE* def = fopen((base + ".def").c_str(), "w");
    FILE* data = fopen((base + ".feat").c_str(), "wb");
    FILE* lab = fopen((base + ".lab").c_str(), "wb");
    if (!def || !data || !lab) return;
    fprintf(def, "LAYER_0_IN = WIN_%d FEATDIM_%d\n", kWin, kFeatDim);
    for (int k = 1; k <= 2; k++) fprintf(def, "LAYER_%d_NNET = NUMNODE_256 ACT_RELU LRATE_0.0005 WGTSTD_0.05\n", k);
    fprintf(def, "LAYER_3_NNET = NUMNODE_%d ACT_SOFTMAX LRATE_0.0005 WGTSTD_0.05\n", kDemoOutputs);
    unsigned seed = 3;
    std::vector<float> frame(kInputs);
    for (int t = 0; t < kFrames; t++) {
      for (float& v : frame) v = (float)rand_r(&seed) / (float)RAND_MAX * 4.0f - 2.0f;
      float label = (float)(rand_r(&seed) % kDemoOutputs + 1);
      fwrite(frame.data(), sizeof(float), kInputs, data);
      fwrite(&label, sizeof(float), 1, lab);
    }
    fclose(def);
    fclose(data);
    fclose(lab);
    _DNNCFG* init = openDNNConfig4Init(0, 0, (base + ".def").c_str(), base.c_str());
    if (!init || saveDNNModel(init) != 0) return;
    closeDNNConfig(init);
    cfg = openDNNConfig(0, 0, 0, nullptr, base.c_str(), base.c_str(), 3, 0, 0.0f, 1, 0.5f, 0, 0, 1);
    if (cfg && (setOptionTrainDNNConfig(cfg, 0, 0, 0, 0, 1, 0, threads) < 0 ||
                openDNNFEATConfig(cfg, (base + ".feat").c_str(), (base + ".lab").c_str(), nullptr, nullptr, 256, 1,
                                  0, 0, 0, 0, 0, 0) < 0)) {
      closeDNNConfig(cfg);
      cfg = nullptr;
    }
  }
  ~DemoEpoch() {
    if (cfg) closeDNNConfig(cfg);
    for (const char* ext : {".def", ".feat", ".lab", ".bin"}) unlink((base + ext).c_str());
  }
};

void BM_TrainEpochDemoNet(benchmark::State& state) {
  DemoEpoch epoch((int)state.range(0));
  if (!epoch.cfg) {
    state.SkipWithError("cannot make the demo network and data set");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(procTrainDNNConfig(epoch.cfg, nullptr));
  state.counters["frames/s"] =
      benchmark::Counter(DemoEpoch::kFrames, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TrainEpochDemoNet)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

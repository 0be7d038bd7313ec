// Scoring speed of the production-size network (440 inputs, six sigmoid layers of 2048, 6000
// softmax outputs, LDA normalisation, prior weight 0.8) through the scorer interface, one thread,
// at mini-batch 128 and 1. One iteration is one mini-batch: the pass opened by its first frame plus
// the row copies of the others. Counters: GFLOP/s of the pass, the GEMM time of the same shapes
// measured in the same run ("gemm_ms"), the pass over that time ("pass_over_gemm", target at most
// 1.08) and its GEMM share, the real-time factor at 10 ms per frame, streams one core can score,
// and heap allocations made while scoring ("allocs", must stay 0).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "ops/PomkDNNFunc.h"
#include "libvoreldnn2.h"
#include "alloc_count.h"

namespace {

const int kFeatDim = 40, kWin = 11, kInputs = kFeatDim * kWin, kOutputs = 6000;
const std::vector<int> kLayerNodes = {2048, 2048, 2048, 2048, 2048, 2048, kOutputs};

struct Fixture {
  std::string prefix, prior, norm;
  bool made = false;
  Fixture() {
    prefix = "/tmp/bench_dnn_score_" + std::to_string(getpid());
    prior = prefix + ".prior";
    norm = prefix + ".norm";
    std::string layers;
    for (int n : kLayerNodes) layers += (layers.empty() ? "" : ",") + std::to_string(n);
    std::string cmd = std::string(DNN_MAKE_FIXTURE) + " --model " + prefix + " --featdim " + std::to_string(kFeatDim) +
                      " --win " + std::to_string(kWin) + " --layers " + layers + " --act SIGMOID --prior " + prior +
                      " --norm " + norm + " --norm-kind lda";
    made = std::system(cmd.c_str()) == 0;
  }
  ~Fixture() {
    for (const std::string& f : {prefix + ".bin", prior, norm}) unlink(f.c_str());
  }
};

const Fixture& fixture() {
  static Fixture f;
  return f;
}

double passFlops(int B) {
  double flops = 0;
  int in = kInputs;
  for (int n : kLayerNodes) {
    flops += 2.0 * in * n * B;
    in = n;
  }
  return flops + 2.0 * kInputs * kInputs * B;  // the LDA transform
}

// Milliseconds of the GEMMs of one pass at batch B (the layers and the LDA transform), the best of
// a few runs.
double gemmMilliseconds(int B) {
  std::vector<std::vector<float>> W, act;
  std::vector<float> lda((size_t)kInputs * kInputs, 0.01f), ldaOut((size_t)kInputs * B);
  act.emplace_back((size_t)kInputs * B, 0.5f);
  int in = kInputs;
  for (int n : kLayerNodes) {
    W.emplace_back((size_t)in * n, 0.01f);
    act.emplace_back((size_t)n * B, 0.0f);
    in = n;
  }
  double best = 1e30;
  for (int rep = 0; rep < 5; rep++) {
    auto t0 = std::chrono::steady_clock::now();
    apply_GEMM(0, 0, 'N', 'N', kInputs, B, kInputs, 1.0f, lda.data(), kInputs, act[0].data(), kInputs, 1.0f,
               ldaOut.data(), kInputs);
    in = kInputs;
    for (size_t k = 0; k < kLayerNodes.size(); k++) {
      int n = kLayerNodes[k];
      apply_GEMM(0, 0, 'T', 'N', n, B, in, 1.0f, W[k].data(), in, act[k].data(), in, 1.0f, act[k + 1].data(), n);
      in = n;
    }
    benchmark::DoNotOptimize(act.back().data());
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void BM_ScoreMiniBatch(benchmark::State& state) {
  const int B = (int)state.range(0);
  const Fixture& f = fixture();
  DNN2* h = f.made ? createDNN2Ext(0, 0, f.prefix.c_str(), f.norm.c_str(), f.prior.c_str(), B, 0.8f) : nullptr;
  if (!h) {
    state.SkipWithError("cannot make or load the production-size network");
    return;
  }
  std::vector<float> frames((size_t)B * kInputs), scores(kOutputs);
  unsigned seed = 7;
  for (float& v : frames) v = (float)rand_r(&seed) / (float)RAND_MAX * 4.0f - 2.0f;
  double gemmMs = gemmMilliseconds(B), passMs = 0;
  long allocations = 0;
  for (auto _ : state) {
    long before = g_allocations;
    auto t0 = std::chrono::steady_clock::now();
    calcDNN2SetLogExt(0, h, kInputs, frames.data(), kOutputs, scores.data());
    passMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    for (int t = 1; t < B; t++) calcDNN2SetLogExt(t, h, kInputs, nullptr, kOutputs, scores.data());
    allocations += g_allocations - before;
    benchmark::DoNotOptimize(scores.data());
  }
  double pass = passMs / (double)state.iterations();
  state.counters["GFLOP/s"] = passFlops(B) / (pass * 1e6);
  state.counters["gemm_ms"] = gemmMs;
  state.counters["pass_ms"] = pass;
  state.counters["pass_over_gemm"] = pass / gemmMs;
  state.counters["gemm_share"] = gemmMs / pass;
  state.counters["rtf"] = benchmark::Counter(B * 0.01, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
  state.counters["streams_per_core"] = benchmark::Counter(B * 0.01, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["allocs"] = (double)allocations;
  if (allocations != 0) state.SkipWithError("scoring allocated");
  freeDNN2(h);
  free(h);
}
BENCHMARK(BM_ScoreMiniBatch)->Arg(128)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Single-threaded sgemm through the operation table at the shapes of a production network's
// forward pass (440 inputs, six hidden layers of 2048, 6000 outputs, mini-batch 128), in GFLOP/s:
// the ceiling for the scorer's forward pass. The GFLOP counter is shown per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "ops/PomkDNNFunc.h"

namespace {

const int kBatch = 128;

struct LayerShape {
  int inputs, outputs;
};

const std::vector<LayerShape> kNetwork = {{440, 2048},  {2048, 2048}, {2048, 2048}, {2048, 2048},
                                          {2048, 2048}, {2048, 2048}, {2048, 6000}};

std::vector<float> filled(size_t n, float v) { return std::vector<float>(n, v); }

// out (outputs x batch) = W^T in + out, W stored inputs x outputs as in a layer.
void layerProduct(const LayerShape& s, const float* W, const float* in, float* out) {
  apply_GEMM(0, 0, 'T', 'N', s.outputs, kBatch, s.inputs, 1.0f, W, s.inputs, in, s.inputs, 1.0f, out, s.outputs);
}

void setRate(benchmark::State& state, double flopsPerIteration) {
  state.counters["GFLOP"] = benchmark::Counter(flopsPerIteration / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SgemmLayer(benchmark::State& state) {
  LayerShape s{(int)state.range(0), (int)state.range(1)};
  auto W = filled((size_t)s.inputs * s.outputs, 0.01f), in = filled((size_t)s.inputs * kBatch, 0.5f),
       out = filled((size_t)s.outputs * kBatch, 0.0f);
  for (auto _ : state) {
    layerProduct(s, W.data(), in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  setRate(state, 2.0 * s.inputs * s.outputs * kBatch);
}
BENCHMARK(BM_SgemmLayer)->Args({440, 2048})->Args({2048, 2048})->Args({2048, 6000})->Unit(benchmark::kMillisecond);

void BM_SgemmNetwork(benchmark::State& state) {
  std::vector<std::vector<float>> weights, acts;
  acts.push_back(filled((size_t)kNetwork[0].inputs * kBatch, 0.5f));
  double flops = 0;
  for (const auto& s : kNetwork) {
    weights.push_back(filled((size_t)s.inputs * s.outputs, 0.01f));
    acts.push_back(filled((size_t)s.outputs * kBatch, 0.0f));
    flops += 2.0 * s.inputs * s.outputs * kBatch;
  }
  for (auto _ : state) {
    for (size_t k = 0; k < kNetwork.size(); k++)
      layerProduct(kNetwork[k], weights[k].data(), acts[k].data(), acts[k + 1].data());
    benchmark::DoNotOptimize(acts.back().data());
  }
  setRate(state, flops);
}
BENCHMARK(BM_SgemmNetwork)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Cost of classic mixture scoring per feature frame (a model of 1000 mixtures of 8 diagonal
// densities over 39 dimensions, every mixture scored once per frame), and of a whole classic
// search frame over a loop of 200 three-state words on that model.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>

#include "model/AModel.h"
#include "ClassicModelFile.h"
#include "base/LogAdd.h"
#include "base/SysIo.h"
#include "classic/TokenSearch.h"
#include "model/calcBjOtExt.h"

namespace {

const int dim = 39, mixtures = 1000, densities = 8;

const int words = 200;

AModel* syntheticModel() {
  std::mt19937 random(7);
  std::normal_distribution<float> normal;
  ModelDesc m;
  for (int p = 0; p < mixtures * densities; p++) {
    ModelDesc::SVecD s;
    for (int i = 0; i < dim; i++) {
      s.means.push_back(normal(random));
      s.vars.push_back(1.0f / (0.5f + std::abs(normal(random))));
    }
    m.svecs.push_back(s);
    m.pdfs.push_back({(float)dim * 1.8f, -2.08f, {p}});
  }
  for (int g = 0; g < mixtures; g++) {
    std::vector<int> members;
    for (int k = 0; k < densities; k++) members.push_back(g * densities + k);
    m.gmms.push_back(members);
  }
  m.transPs = {{0.0f, -0.7f, -0.7f, -0.7f, -0.7f, -0.7f, -0.7f, -0.7f}};
  for (int w = 0; w < words; w++) m.hmms.push_back({0, {(w * 3) % mixtures, (w * 3 + 1) % mixtures, (w * 3 + 2) % mixtures}});
  std::string path = "/tmp/classic_gmm_bench_" + std::to_string(getpid()) + ".bin";
  ModelWriter().write(m).write(path);
  AModel* model = createAModel();
  FILE* f = ufopen(path.c_str(), "rb");
  readAModel(f, model, 1);
  ufclose(f);
  remove(path.c_str());
  return model;
}

std::vector<float> syntheticFrames(int n) {
  std::mt19937 random(11);
  std::normal_distribution<float> normal;
  std::vector<float> x((size_t)n * dim);
  for (float& v : x) v = normal(random);
  return x;
}

template <CalcGMMProc proc, bool precompute>
void BM_ClassicGMMFrame(benchmark::State& state) {
  static AModel* model = syntheticModel();
  std::vector<float> x = syntheticFrames(64);
  setLogAddProc(logLookUpAdd);
  int t = 0;
  for (auto _ : state) {
    const float* frame = &x[(size_t)(t++ % 64) * dim];
    if (precompute) floatCalcSVecSet(model->svecs, frame);
    float sum = 0.0f;
    for (int g = 0; g < mixtures; g++) sum += proc(model->gmms->handles[g].gmm, frame, nullptr);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * mixtures);
}

BENCHMARK_TEMPLATE(BM_ClassicGMMFrame, floatCalcGMM, false);
BENCHMARK_TEMPLATE(BM_ClassicGMMFrame, floatCachedCalcGMM, true);

// A word loop: every word from state 0 to state 1, and back through an epsilon arc.
Lattice* wordLoop() {
  Lattice* net = createLattice();
  createLState(net, 0);
  createLState(net, 1);
  for (int w = 0; w < words; w++) joinLState(net, 0, 1, w + 1, w + 1, -2.0f);
  joinLState(net, 1, 0, 0, 0, 0.0f);
  return net;
}

// One search frame; the utterance restarts every 500 frames, as utterances do.
void BM_ClassicSearchFrame(benchmark::State& state) {
  static AModel* model = syntheticModel();
  model->hmms->baseId = 1;
  Lattice* net = wordLoop();
  AConfig* config = createAConfig();
  config->genBeam = (float)state.range(0);
  TokenSearch* search = createTokenSearchExt(model, net, config, nullptr);
  std::vector<float> x = syntheticFrames(64);
  int t = 0;
  initTokenSearch(search);
  for (auto _ : state) {
    if (t == 500) {
      state.PauseTiming();
      initTokenSearch(search);
      t = 0;
      state.ResumeTiming();
    }
    processFrame(search, t, &x[(size_t)(t % 64) * dim]);
    t++;
  }
  state.SetItemsProcessed(state.iterations());
  freeTokenSearch(search);
  freeAConfig(config);
  freeLattice(net);
}

BENCHMARK(BM_ClassicSearchFrame)->Arg(50)->Arg(200);

}  // namespace

BENCHMARK_MAIN();

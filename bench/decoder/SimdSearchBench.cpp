// One frame of the SIMD token search over a synthetic word loop (2,000 words of three phone
// models each, 600 mixtures, one boundary arc shared by all word ends) with scores drawn once
// per frame, and one frame of a child on the demo model directory; with the heap allocations
// that a frame makes once the search has warmed up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../alloc_count.h"
#include "base/LoadBalance.h"
#include "base/LogAdd.h"
#include "simd/SimdTokenSearch.h"
#include "Vorel.h"

namespace {

const int kWords = 2000, kPhones = 3, kModels = 200, kMixtures = 3 * kModels, kFrames = 200;

struct Image {
  std::vector<char> bytes;
  template <typename T>
  void put(const T& v) {
    bytes.insert(bytes.end(), (const char*)&v, (const char*)&v + sizeof v);
  }
  void header() {
    for (int32_t w : {33, 0, 0, 0, 1}) put(w);
  }
  FILE* file() const {
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
  }
};

SAModel* makeModel() {
  Image img;
  img.header();
  img.put(int32_t{2});
  img.put(int32_t{kMixtures});
  for (int i = 0; i < kMixtures; i++) img.put(int32_t{16});  // heads only: scores come from the cache
  for (int i = 0; i < kMixtures; i++) img.put(SGMM{});
  img.header();
  img.put(int32_t{2});
  img.put(int32_t{kModels});
  for (int i = 0; i < kModels; i++) img.put(int32_t{64});
  for (int m = 0; m < kModels; m++)
    img.put(SHMM{4, 2, {-1, -1}, {{-0.5f, -0.5f, -0.5f, LZERO}}, {{-0.9f, -0.9f, -0.9f, -0.9f}},
                 {{3 * m, 3 * m + 1, 3 * m + 2, -1}}});
  SAModel* model = createSAModel();
  FILE* f = img.file();
  readSAModel(f, model, 1);
  fclose(f);
  model->hmms->firstId = 1;
  return model;
}

// State 0 (entry, final) leads to the first phone of every word; every word's last phone
// leads to state 1, whose one boundary arc goes back to state 0.
NLattice* makeNetwork() {
  std::mt19937 random(7);
  std::vector<NArc> arcs = {{-1.0f, 0, 1, 0}};
  std::vector<std::vector<int32_t>> states = {{}, {0}};
  for (int w = 0; w < kWords; w++) {
    for (int p = 0; p < kPhones; p++) {
      int model = 1 + (int)(random() % kModels);
      if (p == 0) states[0].push_back((int32_t)arcs.size());
      bool last = p == kPhones - 1;
      if (!last) states.push_back({(int32_t)arcs.size() + 1});
      arcs.push_back({-0.1f, model, p == 0 ? 2 + w : 0, last ? 1 : (int32_t)states.size() - 1});
    }
  }
  Image img;
  img.header();
  img.put(int32_t{2});
  img.put((int32_t)arcs.size());
  for (size_t i = 0; i < arcs.size(); i++) img.put(int32_t{16});
  for (const NArc& a : arcs) img.put(a);
  img.put(int32_t{2});
  img.put((int32_t)states.size());
  for (const auto& s : states) img.put((int32_t)(8 + 4 * s.size()));
  for (size_t s = 0; s < states.size(); s++) {
    img.put(s == 0 ? 0.0f : LZERO);
    img.put((int32_t)states[s].size());
    for (int32_t a : states[s]) img.put(a);
  }
  img.put(int32_t{0});
  NLattice* lattice = createNLattice();
  FILE* f = img.file();
  readNLattice(f, lattice, 1);
  fclose(f);
  return lattice;
}

}  // namespace

static void BM_SimdSearchFrame(benchmark::State& state) {
  setNumPerCores((int)state.range(0));
  SAModel* model = makeModel();
  NLattice* lattice = makeNetwork();
  AConfig* config = createAConfig();
  config->expandMode = (int)state.range(1);
  STokenSearch* search = createSTokenSearch(model, lattice, config);
  std::mt19937 random(11);
  std::normal_distribution<float> normal(-5.0f, 3.0f);
  std::vector<float> scores((size_t)kFrames * kMixtures);
  for (float& s : scores) s = normal(random);
  // One utterance to grow everything that grows, then frames of utterances as in use.
  initSTokenSearch(search);
  for (int t = 0; t < kFrames; t++) {
    std::copy_n(&scores[(size_t)t * kMixtures], kMixtures, search->cache->scores);
    advanceSFrame(search, t);
  }
  initSTokenSearch(search);
  int t = 0;
  long allocations = 0, instances = 0;
  for (auto _ : state) {
    if (t == kFrames) {
      state.PauseTiming();
      initSTokenSearch(search);
      t = 0;
      state.ResumeTiming();
    }
    std::copy_n(&scores[(size_t)t * kMixtures], kMixtures, search->cache->scores);
    long before = g_allocations;
    advanceSFrame(search, t++);
    allocations += g_allocations - before;
    instances += search->theories->count;
  }
  state.counters["allocs/frame"] = benchmark::Counter((double)allocations / (double)state.iterations());
  state.counters["instances"] = benchmark::Counter((double)instances / (double)state.iterations());
  freeSTokenSearch(search);
  freeAConfig(config);
  freeNLattice(lattice);
  freeSAModel(model);
  setNumPerCores(1);
}
// Arguments: threads per recogniser, expand mode (2 gathers word ends on the boundary arcs).
BENCHMARK(BM_SimdSearchFrame)->Args({1, 1})->Args({1, 2})->Args({2, 2})->Unit(benchmark::kMicrosecond);
// One frame through the decoder interface on the demo model directory as the server drives a
// child: DNN scores in mini-batches of 128 (one network pass every 128th frame) and the search.
static void BM_DemoChildFrame(benchmark::State& state) {
  std::string dir = std::string(DECODER_DEMO_DIR) + "/";
  setSVorelLBCores(1);
  Vorel* master = createMasterVorelDNN((dir + "stt_release.sam.bin").c_str(), (dir + "final.dnn.adapt").c_str(),
                                       (dir + "final.dnn.prior.bin").c_str(), (dir + "final.dnn.lda.bin").c_str(),
                                       128, 0, 0.8f, 0, (dir + "stt_release.sfsm.bin").c_str(),
                                       (dir + "stt_release.sym.bin").c_str());
  Vorel* child = master ? createChildVorelDNN(master, "NULL", "NULL", (dir + "final.dnn.prior.bin").c_str(),
                                              (dir + "final.dnn.lda.bin").c_str(), 128, 0, 0.8f, 0, "NULL", "NULL")
                        : nullptr;
  if (!child) {
    state.SkipWithError("demo model directory not loadable");
    freeMasterVorelDNN(master);
    return;
  }
  const int frames = 512, dim = 440;
  std::vector<float> x((size_t)frames * dim);
  std::mt19937 random(5);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (float& v : x) v = normal(random);
  resetSVorel(child);
  for (int t = 0; t < frames; t++) stepSARecFrameExt(child, t, dim, x.data() + (size_t)t * dim);
  resetSVorel(child);
  int t = 0;
  long allocations = 0;
  for (auto _ : state) {
    if (t == frames) {
      state.PauseTiming();
      resetSVorel(child);
      t = 0;
      state.ResumeTiming();
    }
    long before = g_allocations;
    stepSARecFrameExt(child, t, dim, x.data() + (size_t)t * dim);
    t++;
    allocations += g_allocations - before;
  }
  state.counters["allocs/frame"] = benchmark::Counter((double)allocations / (double)state.iterations());
  freeChildVorelDNN(child);
  freeMasterVorelDNN(master);
}
BENCHMARK(BM_DemoChildFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

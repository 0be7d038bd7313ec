// Real-time factors of the trained digit model (build/models/trained) on real features of its
// synthetic test set: the DNN scorer alone at mini-batch 128 as the server uses it, and a whole
// child frame (scoring and search) as the server drives one; the search's share is the
// difference. rtf = processing time over audio time (10 ms per frame), one thread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Vorel.h"
#include "libvoreldnn2.h"

namespace {

const int kBatch = 128, kFrames = 2048;
const std::string kDir = std::string(TRAINED_MODEL_DIR) + "/stt_images_dnn/";
const std::string kSet = TRAINED_TEST_SET;  // PREFIX of PREFIX.feat and PREFIX.list

// Floats of a feature frame: the features' bytes over the frames the list counts.
int featureDim() {
  FILE* list = fopen((kSet + ".list").c_str(), "r");
  long frames = 0, n = 0;
  char name[256];
  while (list && fscanf(list, "%255s %ld", name, &n) == 2) frames += n;
  if (list) fclose(list);
  FILE* feat = fopen((kSet + ".feat").c_str(), "rb");
  long bytes = feat && fseek(feat, 0, SEEK_END) == 0 ? ftell(feat) : 0;
  if (feat) fclose(feat);
  return frames > 0 ? (int)(bytes / 4 / frames) : 0;
}
const int kDim = featureDim();

// The first frames of the test set's features, or none when the file is short.
std::vector<float> testFrames() {
  if (kDim <= 0) return {};
  std::vector<float> x((size_t)kFrames * kDim);
  FILE* fp = fopen((kSet + ".feat").c_str(), "rb");
  bool ok = fp && fread(x.data(), sizeof(float) * kDim, kFrames, fp) == (size_t)kFrames;
  if (fp) fclose(fp);
  return ok ? x : std::vector<float>();
}

void rtf(benchmark::State& state) {
  state.counters["rtf"] = benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

}  // namespace

static void BM_TrainedScorerFrame(benchmark::State& state) {
  std::vector<float> x = testFrames();
  DNN2* scorer = x.empty() ? nullptr
                           : createDNN2Ext(0, 0, (kDir + "final.dnn.adapt").c_str(), (kDir + "final.dnn.lda.bin").c_str(),
                                           (kDir + "final.dnn.prior.bin").c_str(), kBatch, 0.8f);
  if (!scorer) {
    state.SkipWithError("trained model or test features missing");
    return;
  }
  int nOut = GetNumOutNode();
  std::vector<float> out(nOut);
  int t = 0;
  for (auto _ : state) {
    calcDNN2SetLogExt(t % kBatch, scorer, kDim, x.data() + (size_t)(t - t % kBatch) * kDim, nOut, out.data());
    benchmark::DoNotOptimize(out.data());
    t = (t + 1) % kFrames;
  }
  rtf(state);
  freeDNN2(scorer);
}
BENCHMARK(BM_TrainedScorerFrame)->Unit(benchmark::kMicrosecond);

static void BM_TrainedChildFrame(benchmark::State& state) {
  std::vector<float> x = testFrames();
  setSVorelLBCores(1);
  std::string prior = kDir + "final.dnn.prior.bin", norm = kDir + "final.dnn.lda.bin";
  Vorel* master = x.empty() ? nullptr
                            : createMasterVorelDNN((kDir + "stt_release.sam.bin").c_str(),
                                                   (kDir + "final.dnn.adapt").c_str(), prior.c_str(), norm.c_str(),
                                                   kBatch, 0, 0.8f, 0, (kDir + "stt_release.sfsm.bin").c_str(),
                                                   (kDir + "stt_release.sym.bin").c_str());
  Vorel* child = master ? createChildVorelDNN(master, "NULL", "NULL", prior.c_str(), norm.c_str(), kBatch, 0, 0.8f,
                                              0, "NULL", "NULL")
                        : nullptr;
  if (!child) {
    state.SkipWithError("trained model or test features missing");
    freeMasterVorelDNN(master);
    return;
  }
  resetSVorel(child);
  int t = 0;
  for (auto _ : state) {
    if (t == kFrames) {
      state.PauseTiming();
      resetSVorel(child);
      t = 0;
      state.ResumeTiming();
    }
    stepSARecFrameExt(child, t, kDim, x.data() + (size_t)t * kDim);
    t++;
  }
  rtf(state);
  freeChildVorelDNN(child);
  freeMasterVorelDNN(master);
}
BENCHMARK(BM_TrainedChildFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

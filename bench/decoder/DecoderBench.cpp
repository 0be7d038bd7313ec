// Cost of the decoder's innermost pieces: one log-addition per call, and one record taken
// from a block pool, as the searches use them.
#include <benchmark/benchmark.h>

#include <vector>

#include "search/Align.h"
#include "base/LogAdd.h"
#include "search/Token.h"

// Score pairs whose differences sweep the table, the exact band and the cut-off.
static std::vector<float> scorePairs() {
  std::vector<float> scores;
  for (int i = 0; i < 4096; i++) {
    scores.push_back(-100.0f - (float)(i % 97));
    scores.push_back(-100.0f - (float)(i % 97) - (float)(i % 251) * 0.1f);
  }
  return scores;
}

template <LogAddProc proc>
static void BM_LogAddition(benchmark::State& state) {
  std::vector<float> scores = scorePairs();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(proc(scores[i], scores[i + 1]));
    i = (i + 2) % scores.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_LogAddition, logLookUpAdd);
BENCHMARK_TEMPLATE(BM_LogAddition, logAdd);
BENCHMARK_TEMPLATE(BM_LogAddition, logMax);

// Align records as the SIMD search takes them: one at a time with its handle, the pool
// emptied per utterance (here every 500,000 records, beyond one block, so block changes count).
static void BM_AlignPoolLP32(benchmark::State& state) {
  AlignList* pool = createAlignList(327680, 2);
  int taken = 0;
  for (auto _ : state) {
    uint32_t handle;
    Align* record = createAlignLP32(pool, &handle);
    benchmark::DoNotOptimize(record);
    if (++taken == 500000) {
      initAlignList(pool);
      taken = 0;
    }
  }
  freeAlignList(pool);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AlignPoolLP32);

// Handles resolved back to records, as the result code walks align chains.
static void BM_AlignHandleResolve(benchmark::State& state) {
  AlignList* pool = createAlignList(327680, 2);
  std::vector<uint32_t> handles(500000);
  for (uint32_t& h : handles) createAlignLP32(pool, &h);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(LP32ToLP64(pool, handles[i]));
    i = (i + 7919) % handles.size();
  }
  freeAlignList(pool);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AlignHandleResolve);

static void BM_TokenPool(benchmark::State& state) {
  TokenList* pool = createTokenList(65536, 2);
  int taken = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(createToken(pool, 1));
    if (++taken == 100000) {
      initTokenList(pool);
      taken = 0;
    }
  }
  freeTokenList(pool);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TokenPool);

BENCHMARK_MAIN();

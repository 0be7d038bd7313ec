// Speed of the front-end stages on 8 kHz audio: one analysis frame, one detector
// frame and the voicing check over two seconds. The "rtf" counter is the real-time
// factor (seconds of processing per second of audio); "allocs" counts heap
// allocations made by the timed steps, which must stay 0 in steady state.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "epdman.h"
#include "mfcc.h"
#include "svalidate.h"
#include "alloc_count.h"

namespace {

std::vector<int16_t> speechFixture() {
    std::vector<int16_t> pcm;
    if (FILE* f = std::fopen(FIXTURE_DIR "/two_utterances_8k.raw", "rb")) {
        int16_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, sizeof(int16_t), 4096, f)) > 0) pcm.insert(pcm.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return pcm;
}

void reportSpeed(benchmark::State& state, double audioSecondsPerIteration, long allocations) {
    state.counters["rtf"] = benchmark::Counter(audioSecondsPerIteration,
                                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs"] = static_cast<double>(allocations);
    if (allocations != 0) state.SkipWithError("a step allocated in steady state");
}

void BM_AnalysisFrame(benchmark::State& state) {
    std::vector<int16_t> pcm = speechFixture();
    MFCC* mfcc = createMFCC(static_cast<int>(state.range(0)));
    resetMFCC(mfcc);
    std::vector<float> out(64);
    size_t position = 0;
    long before = g_allocations;
    for (auto _ : state) {
        int n = 0;
        doMFCC(mfcc, 80, pcm.data() + position, &n, out.data());
        benchmark::DoNotOptimize(out.data());
        position = position + 160 <= pcm.size() ? position + 80 : 0;
    }
    reportSpeed(state, 0.01, g_allocations - before);
    closeMFCC(mfcc);
}
BENCHMARK(BM_AnalysisFrame)->Arg(1)->Arg(3)->ArgName("flags");

// The detector through its manager over the speech fixture; the stream starts again
// at each pass, as a new utterance would.
void BM_DetectorFrame(benchmark::State& state) {
    std::vector<int16_t> pcm = speechFixture();
    std::vector<int16_t> out(8000);
    EpdMan* man = createEpdMan(nullptr, 1);
    auto pass = [&](benchmark::State* timed) {
        resetEpdMan(man);
        for (size_t s = 0; s + 80 <= pcm.size(); s += 80) {
            int n = 0;
            benchmark::DoNotOptimize(doEpdMan(man, 80, pcm.data() + s, &n, out.data(), nullptr));
            if (timed != nullptr && !timed->KeepRunningBatch(1)) return false;
        }
        return true;
    };
    pass(nullptr);  // stores reach their size
    long before = g_allocations;
    while (pass(&state)) {
    }
    reportSpeed(state, 0.01, g_allocations - before);
    closeEpdMan(man);
}
BENCHMARK(BM_DetectorFrame);

void BM_VoicingCheckTwoSeconds(benchmark::State& state) {
    std::vector<int16_t> pcm = speechFixture();
    pcm.resize(16000);
    SV* sv = createSV(1);
    doSV(sv, static_cast<int>(pcm.size()), pcm.data());  // sizes the work buffer
    long before = g_allocations;
    for (auto _ : state) benchmark::DoNotOptimize(doSV(sv, static_cast<int>(pcm.size()), pcm.data()));
    reportSpeed(state, 2.0, g_allocations - before);
    freeSV(sv);
    std::free(sv);
}
BENCHMARK(BM_VoicingCheckTwoSeconds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

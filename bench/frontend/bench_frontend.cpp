// Speed of the front end on 8 kHz audio: one analysis frame, one detector frame, the
// voicing check over two seconds, one Wiener-filter frame, a 320-sample datagram through
// the end-point front end (alone and on eight threads with a handle each) and a 12 s
// utterance through the feature front end. The "rtf" counter is the real-time factor
// (seconds of processing per second of audio); "allocs" counts heap allocations made by
// the timed steps, which must stay 0 in steady state.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "epdman.h"
#include "frontend_api.h"
#include "mfcc.h"
#include "svalidate.h"
#include "wiener.h"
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

void BM_WienerFrame(benchmark::State& state) {
    std::vector<int16_t> pcm = speechFixture();
    WF* wf = createWF(1);
    resetWF(wf);
    int16_t out[80];
    size_t position = 0;
    long before = g_allocations;
    for (auto _ : state) {
        int n = 0;
        processFrameWF(wf, 80, pcm.data() + position, &n, out);
        benchmark::DoNotOptimize(out);
        position = position + 160 <= pcm.size() ? position + 80 : 0;
    }
    reportSpeed(state, 0.01, g_allocations - before);
    closeWF(wf);
}
BENCHMARK(BM_WienerFrame);

LFrontEnd* configuredFrontEnd(int flags, const char* optionFile) {
    LFrontEnd* fe = createLFrontEndExt(flags);
    readOptionLFrontEnd(fe, (std::string(MODEL_DIR) + "/conf/" + optionFile).c_str());
    resetLFrontEnd(fe);
    return fe;
}

// The end-point front end fed the fixture in datagrams of 320 samples; each pass over
// the fixture is a new utterance. One pass before timing lets the stores reach their size.
void BM_EndPointDatagram(benchmark::State& state) {
    std::vector<int16_t> pcm = speechFixture();
    LFrontEnd* fe = configuredFrontEnd(1, "frontend_53.cfg");
    std::vector<float> out(200 * 53);
    std::vector<int16_t> datagram(320);
    auto pass = [&](benchmark::State* timed) {
        resetLFrontEnd(fe);
        for (size_t s = 0; s + 320 <= pcm.size(); s += 320) {
            std::copy(pcm.begin() + s, pcm.begin() + s + 320, datagram.begin());
            int n = 0;
            benchmark::DoNotOptimize(stepFrameLFrontEnd(fe, 320, datagram.data(), &n, out.data()));
            if (timed != nullptr && !timed->KeepRunningBatch(1)) return false;
        }
        return true;
    };
    pass(nullptr);
    long before = g_allocations;
    while (pass(&state)) {
    }
    reportSpeed(state, 0.04, g_allocations - before);
    closeLFrontEnd(fe);
}
BENCHMARK(BM_EndPointDatagram);
BENCHMARK(BM_EndPointDatagram)->Threads(8)->UseRealTime();

// A 12 s utterance (the fixture repeated) through the feature front end in one step, as
// the server does after the end of speech, then the end of input.
void BM_FeatureUtterance(benchmark::State& state) {
    std::vector<int16_t> fixture = speechFixture();
    std::vector<int16_t> pcm;
    while (pcm.size() < 96000) pcm.insert(pcm.end(), fixture.begin(), fixture.end());
    pcm.resize(96000);
    LFrontEnd* fe = configuredFrontEnd(3, "frontend_dnn.cfg");
    std::vector<float> out((pcm.size() / 80 + 16) * 440);
    std::vector<int16_t> audio(pcm.size());
    long allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(pcm.begin(), pcm.end(), audio.begin());
        resetLFrontEnd(fe);
        long before = g_allocations;
        state.ResumeTiming();
        int n = 0, tail = 0;
        stepFrameLFrontEnd(fe, static_cast<int>(audio.size()), audio.data(), &n, out.data());
        stepFrameLFrontEnd(fe, 0, nullptr, &tail, out.data() + n);
        benchmark::DoNotOptimize(out.data());
        allocations += g_allocations - before;
    }
    reportSpeed(state, 12.0, allocations);
    closeLFrontEnd(fe);
}
BENCHMARK(BM_FeatureUtterance)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// SPLPostProc calls per second: one thread on one worker, and eight threads on
// eight and on four workers. Process CPU time against wall time shows whether
// callers waiting for a worker burn CPU.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "crf_model_source.h"
#include "postproc.h"

namespace {

constexpr int kVocabulary = 400;
constexpr int kTags = 16;

std::string word(int i)
{
    // Two-syllable CP949 Hangul words; every fifth ends in "니다" so that texts hold several sentences.
    std::string w = {(char)(0xb0 + i % 24), (char)(0xa1 + i / 24 % 90)};
    return w + (i % 5 == 4 ? "\xb4\xcf\xb4\xd9" : "\xb0\xa1");
}

CrfSource taggingModel()
{
    CrfSource source;
    source.labels = {"BOS", "EOS"};
    for (int t = 0; t < kTags; ++t) source.labels.push_back("T" + std::to_string(t));
    int labels = (int)source.labels.size();
    for (int i = 0; i < kVocabulary; ++i) {
        source.features.push_back({"01=" + word(i), {{2 + i % kTags, 1.0}, {2 + (i + 3) % kTags, 0.5}}});
        source.features.push_back({"00=" + word(i), {{2 + (i + 1) % kTags, 0.3}}});
        source.features.push_back({"02=" + word(i), {{2 + (i + 2) % kTags, 0.2}}});
    }
    for (int from = 0; from < labels; ++from)
        for (int to = 1; to < labels; ++to) source.transitions.push_back({from, to, 0.01 * ((from * 7 + to) % 13)});
    return source;
}

CrfSource chunkingModel()
{
    CrfSource source;
    source.labels = {"BOS", "EOS", "B", "I", "O"};
    for (int t = 0; t < kTags; ++t) source.features.push_back({"01=T" + std::to_string(t), {{2 + t % 3, 1.0}}});
    for (int from = 0; from < 5; ++from)
        for (int to = 1; to < 5; ++to) source.transitions.push_back({from, to, 0.1 * ((from + to) % 3)});
    return source;
}

struct Resources {
    std::string tagging, chunking, userDic, text;
    Resources()
    {
        std::string dir = "/tmp/postproc_bench_" + std::to_string(getpid());
        tagging = dir + "_tagging.bin";
        chunking = dir + "_chunking.bin";
        userDic = dir + "_user_dic.txt";
        saveCrfModel(taggingModel(), tagging.c_str());
        saveCrfModel(chunkingModel(), chunking.c_str());
        FILE* dic = fopen(userDic.c_str(), "w");
        for (int i = 0; i < kVocabulary; i += 7) fprintf(dic, "%s%s\n", word(i).c_str(), word(i + 1).c_str());
        fclose(dic);
        // A recogniser result of 40 words.
        for (int i = 0; i < 40; ++i) text += word(i * 37 % kVocabulary) + " ";
    }
    ~Resources()
    {
        unlink(tagging.c_str());
        unlink(chunking.c_str());
        unlink(userDic.c_str());
    }
};

Resources& resources()
{
    static Resources r;
    return r;
}

void startPool(const benchmark::State& state)
{
    Resources& r = resources();
    fflush(stdout);
    FILE* saved = stdout;
    stdout = fopen("/dev/null", "w");  // the per-worker start-up lines
    Lat2cnWordNbestOutInit(r.tagging.c_str(), r.chunking.c_str(), r.userDic.c_str(), (int)state.range(0));
    fclose(stdout);
    stdout = saved;
}

void stopPool(const benchmark::State&)
{
    closeSPLPostProc();
}

void BM_SPLPostProc(benchmark::State& state)
{
    const std::string& text = resources().text;
    char out[4096];
    for (auto _ : state) {
        if (SPLPostProc(text.c_str(), out, sizeof out) != 1) state.SkipWithError("SPLPostProc failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_SPLPostProc)->ArgName("workers")->Arg(1)->Setup(startPool)->Teardown(stopPool)->UseRealTime();
BENCHMARK(BM_SPLPostProc)
    ->ArgName("workers")
    ->Arg(8)
    ->Arg(4)
    ->Threads(8)
    ->Setup(startPool)
    ->Teardown(stopPool)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK_MAIN();

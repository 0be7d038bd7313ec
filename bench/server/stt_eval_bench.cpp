// Utterances per second of stt_eval on two threads: the trained digit model's telephone test set
// (200 utterances of unheard voices on a noisy line) scored end to end, from loading the model to
// the summary, as a user runs it. Pin it to two cores to read the figure for a two-core machine:
//   taskset -c 0,1 build/bench/server/stt_eval_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

int utterances()
{
    std::ifstream in(std::string(TEST_SET_DIR) + "/test.txt");
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.empty() ? 0 : 1;
    return n;
}

}  // namespace

static void BM_SttEvalTwoThreads(benchmark::State& state)
{
    int n = utterances();
    const std::string command = std::string(STT_EVAL) + " --threads 2 --model " + TRAINED_MODEL_DIR + " " +
                                (state.range(0) ? "--whole " : "") + TEST_SET_DIR + " > /dev/null";
    if (n == 0) {
        state.SkipWithError("no test set in " TEST_SET_DIR);
        return;
    }
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("stt_eval failed");
            return;
        }
    state.counters["utterances/s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}
// 0: end-pointed as the server does; 1: --whole files.
BENCHMARK(BM_SttEvalTwoThreads)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();

// Lines per second of the word-spacing tool on its demo resources: whole input
// lines through normalisation, spacing search, tagging and post-processing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "wst_api.h"

namespace {

// Unspaced CP949 word runs of the demo model: seoul, station, front, apple, items,
// school, to, went, rice, object particle, ate; and ASCII pieces.
const char* const kWords[] = {"\xbc\xad\xbf\xef", "\xbf\xaa", "\xbe\xd5", "\xbb\xe7\xb0\xfa", "\xb0\xb3",
                              "\xc7\xd0\xb1\xb3", "\xbf\xa1", "\xb0\xac\xb4\xd9", "\xb9\xe4", "\xc0\xbb",
                              "\xb8\xd4\xbe\xfa\xb4\xd9", "3", "kg"};

std::vector<std::string> makeLines(int count, int eojeolsPerLine)
{
    std::mt19937 random(11);
    std::vector<std::string> lines;
    for (int l = 0; l < count; ++l) {
        std::string line;
        for (int e = 0; e < eojeolsPerLine; ++e) {
            int pieces = 1 + random() % 3;
            for (int p = 0; p < pieces; ++p) line += kWords[random() % (sizeof kWords / sizeof kWords[0])];
            line += ' ';
        }
        lines.push_back(line);
    }
    return lines;
}

void BM_SpaceLines(benchmark::State& state)
{
    static bool loaded = WSTInit(WST_DEMO_DIR, 4) == 0;
    if (!loaded) {
        state.SkipWithError("demo resources did not load");
        return;
    }
    FILE* sink = fopen("/dev/null", "w");
    wst.out_fp = sink;
    std::vector<std::string> lines = makeLines(200, (int)state.range(0));
    size_t next = 0;
    for (auto _ : state) {
        std::string line = lines[next++ % lines.size()];
        wst.fsp_do_word_segment(&line[0]);
    }
    state.SetItemsProcessed(state.iterations());  // items are lines
    fclose(sink);
}
BENCHMARK(BM_SpaceLines)->Arg(5)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

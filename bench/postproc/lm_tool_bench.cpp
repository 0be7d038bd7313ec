// Wall time of wst_lm_tool turning a generated ARPA model (Korean-like CP949 words,
// unigrams and bigrams) into the word trie and the n-gram trie.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Word i as two or more Hangul syllables (lead 0xB0-0xC8, trail 0xA1-0xFE): the
// digits of 2350 + index in base 2350, so every word is distinct.
std::string hangulWord(unsigned index)
{
    std::string word;
    index += 2350;
    do {
        unsigned syllable = index % 2350;
        word += (char)(0xB0 + syllable / 94);
        word += (char)(0xA1 + syllable % 94);
        index /= 2350;
    } while (index);
    return word;
}

// bigramsPerWord distinct successors for each of the words, drawn with a fixed seed.
std::string writeArpa(const fs::path& path, unsigned unigrams, unsigned bigramsPerWord)
{
    std::vector<std::string> words(unigrams);
    for (unsigned i = 0; i < unigrams; ++i) words[i] = hangulWord(i * 7919u % 5000000u);
    std::ofstream out(path, std::ios::binary);
    out << "\\data\\\nngram 1=" << unigrams << "\nngram 2=" << (size_t)unigrams * bigramsPerWord << "\n\n\\1-grams:\n";
    std::mt19937 random(5);
    char number[32];
    for (unsigned i = 0; i < unigrams; ++i) {
        snprintf(number, sizeof number, "-%.4f", 1.0 + random() % 50000 / 10000.0);
        out << number << '\t' << words[i];
        snprintf(number, sizeof number, "\t-%.4f\n", random() % 10000 / 10000.0);
        out << number;
    }
    out << "\n\\2-grams:\n";
    std::vector<unsigned> successors;
    for (unsigned i = 0; i < unigrams; ++i) {
        successors.clear();
        while (successors.size() < bigramsPerWord) {
            unsigned next = random() % unigrams;
            bool repeated = false;
            for (unsigned s : successors) repeated = repeated || s == next;
            if (!repeated) successors.push_back(next);
        }
        for (unsigned next : successors) {
            snprintf(number, sizeof number, "-%.4f", random() % 40000 / 10000.0);
            out << number << '\t' << words[i] << ' ' << words[next] << '\n';
        }
    }
    out << "\n\\end\\\n";
    return path.string();
}

int runTool(const std::string& arpa, const std::string& dir)
{
    pid_t pid = fork();
    if (pid == 0) {
        execl(WST_LM_TOOL, WST_LM_TOOL, arpa.c_str(), dir.c_str(), (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Arguments: unigram count and bigrams per unigram; each iteration is one tool run.
void BM_LmToolArpa(benchmark::State& state)
{
    const unsigned unigrams = (unsigned)state.range(0), perWord = (unsigned)state.range(1);
    const char* tmp = getenv("TMPDIR");
    fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("lm_tool_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string arpa = writeArpa(dir / "model.arpa", unigrams, perWord);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int status = runTool(arpa, dir.string());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (status != 0) {
            state.SkipWithError("wst_lm_tool failed");
            break;
        }
    }
    state.counters["ngrams"] = (double)unigrams * (1 + perWord);
    std::error_code ignored;
    state.counters["trie_mb"] = (double)(fs::file_size(dir / "wst_tn_all.lm.w.db", ignored) +
                                         fs::file_size(dir / "wst_tn_all.lm.ngram.db", ignored)) / 1e6;
    fs::remove_all(dir);
}
BENCHMARK(BM_LmToolArpa)
    ->Args({10000, 9})
    ->Args({100000, 9})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

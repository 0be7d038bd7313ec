// Writes the silence-feature table of the server: the feature front end run over
// low-level white noise, frames of FRONTEND_OUTDIM native float32 one after the other.
//
//   make_sil_table [-c frontend_dnn.cfg] [-n frames] [-a noise-rms] output
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "silence_table.h"

static const char* kUsage =
    "usage: make_sil_table [-c frontend_dnn.cfg] [-n frames, at least 100] [-a noise-rms] output\n";

// The value of -n (a whole number of at least 100) or -a (a number of 0 or more); false after one
// line naming the option.
static bool parseValue(const char* key, const char* text, double* value) {
    char* end = nullptr;
    *value = std::strtod(text, &end);
    bool frames = std::strcmp(key, "-n") == 0;
    bool ok = end != text && *end == '\0' && std::isfinite(*value) &&
              (frames ? *value == std::floor(*value) && *value >= 100 && *value <= 1e6 : *value >= 0);
    if (!ok)
        std::fprintf(stderr, "make_sil_table: %s %s is not %s\n", key, text,
                     frames ? "a whole number of frames of at least 100" : "a noise level of 0 or more");
    return ok;
}

int main(int argc, char** argv) {
    const char* optionFile = nullptr;
    const char* outputFile = nullptr;
    int frames = 100;
    double rms = 4.0;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const char* key = argv[i];
        bool option = std::strcmp(key, "-c") == 0 || std::strcmp(key, "-n") == 0 || std::strcmp(key, "-a") == 0;
        double value = 0;
        if (option && i + 1 == argc) {
            std::fprintf(stderr, "make_sil_table: %s needs a value\n", key);
            return 2;
        } else if (std::strcmp(key, "-c") == 0) {
            optionFile = argv[++i];
        } else if (option) {
            if (!parseValue(key, argv[++i], &value)) return 2;
            if (key[1] == 'n')
                frames = static_cast<int>(value);
            else
                rms = value;
        } else if (key[0] == '-' || outputFile != nullptr) {
            std::fprintf(stderr, "make_sil_table: %s %s (see --help)\n",
                         key[0] == '-' ? "unknown option" : "a second output", key);
            return 2;
        } else {
            outputFile = key;
        }
    }
    if (outputFile == nullptr) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<float> table;
    int dim = 0;
    if (makeSilenceTable(optionFile, frames, rms, &table, &dim) < 0 || saveSilenceTable(outputFile, table) < 0)
        return 1;
    std::printf("%d frames of %d floats written to %s\n", frames, dim, outputFile);
    return 0;
}

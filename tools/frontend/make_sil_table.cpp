// Writes the silence-feature table of the server: the feature front end run over
// low-level white noise, frames of FRONTEND_OUTDIM native float32 one after the other.
//
//   make_sil_table [-c frontend_dnn.cfg] [-n frames] [-a noise-rms] output
#include <cstdio>
#include <cstring>
#include <vector>

#include "silence_table.h"
#include "tool_options.h"

static const char* kTool = "make_sil_table";
static const char* kUsage =
    "usage: make_sil_table [-c frontend_dnn.cfg] [-n frames, at least 100] [-a noise-rms] output\n";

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
        const char* value = option ? optionValue(kTool, argc, argv, &i) : nullptr;
        if (option && value == nullptr) {
            return 2;
        } else if (std::strcmp(key, "-c") == 0) {
            optionFile = value;
        } else if (std::strcmp(key, "-n") == 0) {
            if (!wholeOption(kTool, key, value, 100, 1000000, &frames)) return 2;
        } else if (std::strcmp(key, "-a") == 0) {
            if (!numberOption(kTool, key, value, NumberRange().from(0).called("noise level"), &rms)) return 2;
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

// Writes the silence-feature table of the server: the feature front end run over
// low-level white noise, frames of FRONTEND_OUTDIM native float32 one after the other.
//
//   make_sil_table [-c frontend_dnn.cfg] [-n frames] [-a noise-rms] output
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "silence_table.h"

int main(int argc, char** argv) {
    const char* optionFile = nullptr;
    const char* outputFile = nullptr;
    int frames = 100;
    double rms = 4.0;
    for (int i = 1; i < argc; ++i) {
        bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "-c") == 0 && hasValue)
            optionFile = argv[++i];
        else if (std::strcmp(argv[i], "-n") == 0 && hasValue)
            frames = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "-a") == 0 && hasValue)
            rms = std::atof(argv[++i]);
        else if (argv[i][0] != '-' && outputFile == nullptr)
            outputFile = argv[i];
        else
            outputFile = nullptr, frames = 0;
    }
    if (outputFile == nullptr || frames < 100) {
        std::fprintf(stderr, "usage: make_sil_table [-c frontend_dnn.cfg] [-n frames, at least 100] [-a noise-rms] output\n");
        return 2;
    }
    std::vector<float> table;
    int dim = 0;
    if (makeSilenceTable(optionFile, frames, rms, &table, &dim) < 0 || saveSilenceTable(outputFile, table) < 0)
        return 1;
    std::printf("%d frames of %d floats written to %s\n", frames, dim, outputFile);
    return 0;
}

// Writes the silence-feature table of the server: the feature front end run over
// low-level white noise, frames of FRONTEND_OUTDIM native float32 one after the other.
//
//   make_sil_table [-c frontend_dnn.cfg] [-n frames] [-a noise-rms] output
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend_api.h"
#include "nrrand.h"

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
    LFrontEnd* fe = createLFrontEndExt(3);
    if (fe == nullptr || (optionFile != nullptr && readOptionLFrontEnd(fe, optionFile) != 0)) {
        std::fprintf(stderr, "make_sil_table: cannot set up the front end%s%s\n", optionFile ? " from " : "",
                     optionFile ? optionFile : "");
        closeLFrontEnd(fe);
        return 1;
    }
    resetLFrontEnd(fe);
    int dim = 0, shift = 0;
    getIntValueLFrontEnd(fe, "FRONTEND_OUTDIM", &dim);
    getIntValueLFrontEnd(fe, "FRONTEND_LENFRAME", &shift);

    // A few frames more than asked: the analysis and stacking stages start late.
    const int extra = 16;
    std::vector<short> noise(static_cast<size_t>(frames + extra) * shift);
    NRRand random{};
    for (short& s : noise) s = static_cast<short>(std::lround(rms * gasdev(&random)));
    std::vector<float> features(static_cast<size_t>(frames + 2 * extra) * dim);
    int count = 0, tail = 0;
    int status = stepFrameLFrontEnd(fe, static_cast<int>(noise.size()), noise.data(), &count, features.data());
    if (status >= 0) status = stepFrameLFrontEnd(fe, 0, nullptr, &tail, features.data() + count);
    closeLFrontEnd(fe);
    if (status < 0 || dim < 1 || (count + tail) / dim < frames) {
        std::fprintf(stderr, "make_sil_table: the front end gave %d frames of %d floats\n", dim > 0 ? (count + tail) / dim : 0, dim);
        return 1;
    }
    FILE* out = std::fopen(outputFile, "wb");
    if (out == nullptr || std::fwrite(features.data(), sizeof(float) * dim, frames, out) != static_cast<size_t>(frames)) {
        std::fprintf(stderr, "make_sil_table: cannot write %s\n", outputFile);
        if (out != nullptr) std::fclose(out);
        return 1;
    }
    std::fclose(out);
    std::printf("%d frames of %d floats written to %s\n", frames, dim, outputFile);
    return 0;
}

// Runs a front end over a raw 16-bit PCM file in blocks, printing each block's status
// bits and the output dimension, and writing the features as raw float32; or lists the
// options with their values.
//
//   fe_tool [-f flags] [-c options.cfg] [-b samples] [-o features.f32] [-l] [input.raw]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend_api.h"
#include "tool_options.h"

namespace {

const size_t kRestartFrames = 51;

const char* kUsage =
    "usage: fe_tool [-f flags] [-c options.cfg] [-b samples] [-o features.f32] [-l] [input.raw]\n"
    "  -f  creation flags from 0 to 3: bit 0 = 8 kHz, bit 1 = log-mel (default 3, as the server's\n"
    "      feature front end)\n"
    "  -c  option file applied after creation\n"
    "  -b  samples per step, from 1 to 1000000 (default 320)\n"
    "  -o  file for the features, raw native float32\n"
    "  -l  list the options with their values\n";

std::string statusText(int status) {
    static const struct { int bit; const char* name; } names[] = {
        {onset, "onset"}, {detecting, "detecting"}, {offset, "offset"}, {detected, "detected"},
        {reset, "reset"}, {restart, "restart"},     {timeout, "timeout"}};
    std::string text;
    for (const auto& n : names)
        if (status & n.bit) text += std::string(" ") + n.name;
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int flags = 3, block = 320;
    const char* optionFile = nullptr;
    const char* outputFile = nullptr;
    const char* inputFile = nullptr;
    bool list = false;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const char* key = argv[i];
        bool hasValue = i + 1 < argc;
        if (std::strcmp(key, "-f") == 0 && hasValue) {
            if (!wholeOption("fe_tool", key, argv[++i], 0, 3, &flags)) return 2;
        } else if (std::strcmp(key, "-c") == 0 && hasValue) {
            optionFile = argv[++i];
        } else if (std::strcmp(key, "-b") == 0 && hasValue) {
            if (!wholeOption("fe_tool", key, argv[++i], 1, 1000000, &block)) return 2;
        } else if (std::strcmp(key, "-o") == 0 && hasValue) {
            outputFile = argv[++i];
        } else if (std::strcmp(key, "-l") == 0) {
            list = true;
        } else if (key[0] != '-' && inputFile == nullptr) {
            inputFile = key;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (!list && inputFile == nullptr) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    LFrontEnd* fe = createLFrontEndExt(flags);
    if (fe == nullptr) {
        std::fprintf(stderr, "fe_tool: cannot create a front end\n");
        return 1;
    }
    if (optionFile != nullptr && readOptionLFrontEnd(fe, optionFile) != 0)
        std::fprintf(stderr, "fe_tool: %s was not applied whole\n", optionFile);
    if (list) getAllOptionsLFrontEnd(fe);
    if (resetLFrontEnd(fe) != 0) {
        std::fprintf(stderr, "fe_tool: the options give stages that do not fit together\n");
        closeLFrontEnd(fe);
        return 1;
    }
    int dim = 0, shift = 0;
    getIntValueLFrontEnd(fe, "FRONTEND_OUTDIM", &dim);
    getIntValueLFrontEnd(fe, "FRONTEND_LENFRAME", &shift);
    std::printf("outdim %d\n", dim);
    if (inputFile == nullptr) {
        closeLFrontEnd(fe);
        return 0;
    }

    FILE* in = std::fopen(inputFile, "rb");
    FILE* out = outputFile != nullptr ? std::fopen(outputFile, "wb") : nullptr;
    if (in == nullptr || (outputFile != nullptr && out == nullptr)) {
        std::fprintf(stderr, "fe_tool: cannot open %s\n", in == nullptr ? inputFile : outputFile);
        if (in != nullptr) std::fclose(in);
        closeLFrontEnd(fe);
        return 1;
    }
    std::vector<float> features;
    std::vector<short> samples(block);
    int result = 0;
    long frames = 0;
    size_t received = 0;
    for (int index = 0;; ++index) {
        size_t n = std::fread(samples.data(), sizeof(short), block, in);
        // A step may give every frame received since the reset (mean subtraction without
        // online update holds them all until the end), one more for the carried samples,
        // and the frames a restart of the detector analyses again.
        received += n;
        features.resize(std::max(features.size(), (received / shift + 1 + kRestartFrames) * dim));
        int count = 0;
        int status = stepFrameLFrontEnd(fe, static_cast<int>(n), n > 0 ? samples.data() : nullptr, &count, features.data());
        std::printf("block %d samples %zu status %d%s floats %d\n", index, n, status, statusText(status).c_str(), count);
        if (status < 0) {
            result = 1;
            break;
        }
        if (out != nullptr) std::fwrite(features.data(), sizeof(float), count, out);
        frames += dim > 0 ? count / dim : 0;
        if (n == 0) break;
    }
    std::printf("frames %ld\n", frames);
    std::fclose(in);
    if (out != nullptr) std::fclose(out);
    closeLFrontEnd(fe);
    return result;
}

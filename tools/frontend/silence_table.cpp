// The silence-feature table of the server (tools/sil_dnn.data): the feature front end of a model
// run over low-level white noise, so that recognition pads its last mini-batch with silence.
#include "silence_table.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "frontend_api.h"
#include "nrrand.h"

int makeSilenceTable(const char* optionFile, int frames, double rms, std::vector<float>* table, int* dim) {
    // An option file the front end cannot take whole is named in one line, with the line it refuses.
    char fault[256];
    if (optionFile != nullptr && checkOptionFileLFrontEnd(3, optionFile, fault, sizeof fault) < 0) {
        std::fprintf(stderr, "silence table: %s: %s\n", optionFile, fault);
        return -1;
    }
    LFrontEnd* fe = createLFrontEndExt(3);
    if (fe == nullptr || (optionFile != nullptr && readOptionLFrontEnd(fe, optionFile) != 0)) {
        std::fprintf(stderr, "silence table: cannot set up the front end%s%s\n", optionFile ? " from " : "",
                     optionFile ? optionFile : "");
        closeLFrontEnd(fe);
        return -1;
    }
    resetLFrontEnd(fe);
    int shift = 0;
    *dim = 0;
    getIntValueLFrontEnd(fe, "FRONTEND_OUTDIM", dim);
    getIntValueLFrontEnd(fe, "FRONTEND_LENFRAME", &shift);

    // A few frames more than asked: the analysis and stacking stages start late.
    const int extra = 16;
    std::vector<short> noise(static_cast<size_t>(frames + extra) * shift);
    NRRand random{};
    for (short& s : noise) s = static_cast<short>(std::lround(rms * gasdev(&random)));
    table->assign(static_cast<size_t>(frames + 2 * extra) * *dim, 0.0f);
    int count = 0, tail = 0;
    int status = stepFrameLFrontEnd(fe, static_cast<int>(noise.size()), noise.data(), &count, table->data());
    if (status >= 0) status = stepFrameLFrontEnd(fe, 0, nullptr, &tail, table->data() + count);
    closeLFrontEnd(fe);
    if (status < 0 || *dim < 1 || (count + tail) / *dim < frames) {
        std::fprintf(stderr, "silence table: the front end of %s gave %d frames of %d floats\n",
                     optionFile ? optionFile : "the default options", *dim > 0 ? (count + tail) / *dim : 0, *dim);
        return -1;
    }
    table->resize(static_cast<size_t>(frames) * *dim);
    return 0;
}

int saveSilenceTable(const std::string& file, const std::vector<float>& table) {
    namespace fs = std::filesystem;
    // The folders that do not exist yet, made here and removed again when the table is not written.
    std::vector<fs::path> made;
    std::error_code error;
    for (fs::path folder = fs::path(file).parent_path(); !folder.empty() && !fs::exists(folder, error);
         folder = folder.parent_path())
        made.push_back(folder);
    if (!made.empty() && !fs::create_directories(made.front(), error)) {
        std::fprintf(stderr, "silence table: cannot make the folder %s: %s\n", made.front().c_str(),
                     error.message().c_str());
        for (const fs::path& folder : made) fs::remove(folder, error);
        return -1;
    }
    FILE* out = std::fopen(file.c_str(), "wb");
    int reason = out == nullptr ? errno : 0;
    if (out != nullptr && std::fwrite(table.data(), sizeof(float), table.size(), out) != table.size()) reason = errno;
    if (out != nullptr && std::fclose(out) != 0 && reason == 0) reason = errno;
    if (reason != 0) {
        std::fprintf(stderr, "silence table: cannot write %s: %s\n", file.c_str(), std::strerror(reason));
        if (out != nullptr) std::remove(file.c_str());
        for (const fs::path& folder : made) fs::remove(folder, error);
    }
    return reason == 0 ? 0 : -1;
}

#include "dynfeat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stageopt.h"

// A window is odd, fits the table, and is longer than the coefficients taken from it;
// the dynamic elements are among the static ones.
static bool validShape(uint32_t inputDim, uint32_t deltaDim, uint32_t orders, uint32_t window) {
    return inputDim >= 1 && deltaDim >= 1 && deltaDim <= inputDim && orders >= 1 && window % 2 == 1 &&
           window <= DYNFEAT_MAX_WINDOW && window > orders && inputDim <= 100000;
}

// Builds ring and table for the given shape; on failure the stage keeps its old shape.
static int build(DynFeat* df, uint32_t inputDim, uint32_t deltaDim, uint32_t orders, uint32_t window) {
    if (!validShape(inputDim, deltaDim, orders, window)) return -1;
    uint32_t outputDim = inputDim + orders * deltaDim;
    float* ring = static_cast<float*>(std::calloc(static_cast<size_t>(window) * outputDim, sizeof(float)));
    float* table = static_cast<float*>(std::malloc(sizeof(float) * window * window));
    if (ring == nullptr || table == nullptr) {
        std::free(ring);
        std::free(table);
        return -1;
    }
    for (uint32_t j = 0; j < window; ++j) {
        float a = static_cast<float>(j) * 3.1415927f / static_cast<float>(window);
        for (uint32_t k = 0; k < window; ++k) table[j * window + k] = static_cast<float>(std::cos(a * (k + 0.5)));
    }
    std::free(df->ring);
    std::free(df->cosineTable);
    df->ring = ring;
    df->cosineTable = table;
    df->inputDim = inputDim;
    df->deltaDim = deltaDim;
    df->orders = orders;
    df->windowLength = window;
    df->outputDim = outputDim;
    df->framesReceived = 0;
    return 0;
}

DynFeat* createDynFeat(uint32_t inputDim, uint32_t deltaDim) {
    DynFeat* df = static_cast<DynFeat*>(std::calloc(1, sizeof(DynFeat)));
    if (df == nullptr) return nullptr;
    if (build(df, inputDim, deltaDim, 3, 9) != 0) {
        std::free(df);
        return nullptr;
    }
    return df;
}

int resetDynFeat(DynFeat* df) {
    df->framesReceived = 0;
    return 0;
}

static float* slot(DynFeat* df, uint32_t t) {
    return df->ring + static_cast<size_t>(t % df->windowLength) * df->outputDim;
}

int doDynFeat(DynFeat* df, int nIn, const float* in, int* nOut, float* out) {
    *nOut = 0;
    if (in == nullptr || nIn <= 0) return 0;
    const uint32_t W = df->windowLength;
    const float scale = static_cast<float>(std::sqrt(static_cast<double>(2.0f / static_cast<float>(W))));
    float x[DYNFEAT_MAX_WINDOW];
    for (int f = 0; f + static_cast<int>(df->inputDim) <= nIn; f += df->inputDim) {
        uint32_t n = df->framesReceived;
        std::memcpy(slot(df, n), in + f, sizeof(float) * df->inputDim);
        df->framesReceived += 1;
        if (n + 1 < W) continue;
        uint32_t first = n + 1 - W;
        float* centre = slot(df, n - W / 2);
        for (uint32_t i = 0; i < df->deltaDim; ++i) {
            for (uint32_t k = 0; k < W; ++k) x[k] = slot(df, first + k)[i];
            for (uint32_t m = 1; m <= df->orders; ++m) {
                const float* row = df->cosineTable + m * W;
                float y = 0.0f;
                for (uint32_t k = 0; k < W; ++k) y += x[k] * row[k];
                centre[df->inputDim + (m - 1) * df->deltaDim + i] = y * scale;
            }
        }
        std::memcpy(out + *nOut, centre, sizeof(float) * df->outputDim);
        *nOut += df->outputDim;
    }
    return 0;
}

void freeDynFeat(DynFeat* df) {
    if (df == nullptr) return;
    std::free(df->ring);
    std::free(df->cosineTable);
    std::free(df);
}

int setOptionDF(DynFeat* df, const char* key, const char* value) {
    if (df == nullptr || key == nullptr || value == nullptr) return -1;
    long number = 0;
    if (readIntOption(value, &number) != 0 || number < 1 || number > 100000) return -1;
    uint32_t v = static_cast<uint32_t>(number);
    if (std::strcmp(key, "DYNFEAT_LENDELTA") == 0) return build(df, df->inputDim, df->deltaDim, v, df->windowLength);
    if (std::strcmp(key, "DYNFEAT_LENWINDOW") == 0) return build(df, df->inputDim, df->deltaDim, df->orders, v);
    if (std::strcmp(key, "DYNFEAT_INPUTDIM") == 0)
        return build(df, v, df->deltaDim < v ? df->deltaDim : v, df->orders, df->windowLength);
    if (std::strcmp(key, "DYNFEAT_DELTADIM") == 0) return build(df, df->inputDim, v, df->orders, df->windowLength);
    return -1;
}

int getOptionDF(DynFeat* df, const char* key, char* text) {
    if (df == nullptr || key == nullptr || text == nullptr) return -1;
    uint32_t value;
    if (std::strcmp(key, "DYNFEAT_LENDELTA") == 0)
        value = df->orders;
    else if (std::strcmp(key, "DYNFEAT_LENWINDOW") == 0)
        value = df->windowLength;
    else if (std::strcmp(key, "DYNFEAT_INPUTDIM") == 0)
        value = df->inputDim;
    else if (std::strcmp(key, "DYNFEAT_DELTADIM") == 0)
        value = df->deltaDim;
    else
        return -1;
    std::sprintf(text, "%d", static_cast<int>(value));
    return 0;
}

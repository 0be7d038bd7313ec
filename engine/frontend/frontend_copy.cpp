#include <cstdlib>
#include <cstring>

#include "frontend.h"

int getFeatureLength(FrontEnd* fe) {
    return fe != nullptr ? static_cast<int>(fe->storedCount) : 0;
}

float* getFeatureBuffer(FrontEnd* fe) {
    return fe != nullptr ? fe->store : nullptr;
}

int getFeature(FrontEnd* fe, float* dst, int max) {
    if (fe == nullptr || dst == nullptr || max <= 0) return 0;
    int n = static_cast<int>(fe->storedCount) < max ? static_cast<int>(fe->storedCount) : max;
    std::memcpy(dst, fe->store, sizeof(float) * n);
    return n;
}

static float* duplicate(const float* source, int count) {
    if (source == nullptr || count <= 0) return nullptr;
    float* copy = static_cast<float*>(std::malloc(sizeof(float) * count));
    if (copy != nullptr) std::memcpy(copy, source, sizeof(float) * count);
    return copy;
}

// Subtracts from elements 0 .. elements - 1 of every vector their mean over all vectors.
static void subtractLeadingMean(float* vectors, int count, int stride, int elements) {
    int frames = count / stride;
    if (frames == 0) return;
    for (int i = 0; i < elements; ++i) {
        double sum = 0.0;
        for (int f = 0; f < frames; ++f) sum += vectors[f * stride + i];
        float mean = static_cast<float>(sum / frames);
        for (int f = 0; f < frames; ++f) vectors[f * stride + i] -= mean;
    }
}

// Kinds 3 to 5: the analysis stage's vectors, mean-normalised, through a fresh delta or
// dynamic-feature stage.
static float* recomputedDynamics(FrontEnd* fe, int kind, int* n) {
    const int base = fe->mfcc->outputDim;
    const int cepstra = fe->mfcc->highestCepstrum + 1;
    const int vectors = static_cast<int>(fe->mfcc->storedCount) / base;
    if (vectors == 0 || (kind == 5 && base == cepstra) || cepstra > base) return nullptr;
    float* input = duplicate(fe->mfcc->store, vectors * base);
    if (input == nullptr) return nullptr;
    subtractLeadingMean(input, vectors * base, base, cepstra);
    int inputDim = base;
    if (kind != 5) {  // reduced to the cepstra
        for (int f = 0; f < vectors; ++f) std::memmove(input + f * cepstra, input + f * base, sizeof(float) * cepstra);
        inputDim = cepstra;
    }
    float* result = nullptr;
    int count = 0;
    if (kind == 3) {
        Delta* delta = createDelta(cepstra, cepstra);
        result = delta != nullptr ? static_cast<float*>(std::malloc(sizeof(float) * vectors * delta->outputDim)) : nullptr;
        if (result != nullptr) {
            int tail = 0;
            doDelta(delta, vectors * inputDim, input, &count, result);
            doDelta(delta, 0, nullptr, &tail, result + count);
            count += tail;
        }
        closeDelta(delta);
    } else {
        DynFeat* df = createDynFeat(inputDim, cepstra);
        const int dim = df != nullptr ? static_cast<int>(df->outputDim) : 0;
        result = df != nullptr ? static_cast<float*>(std::malloc(sizeof(float) * vectors * dim)) : nullptr;
        if (result != nullptr) doDynFeat(df, vectors * inputDim, input, &count, result);
        if (result != nullptr && kind == 5)
            for (int f = 0; f + dim <= count; f += dim) {
                float moved = result[f + cepstra];
                std::memmove(result + f + cepstra, result + f + cepstra + 1, sizeof(float) * (dim - cepstra - 1));
                result[f + dim - 1] = moved;
            }
        freeDynFeat(df);
    }
    std::free(input);
    if (result == nullptr || count == 0) {
        std::free(result);
        return nullptr;
    }
    *n = count;
    return result;
}

float* copyFeatureVector(FrontEnd* fe, int kind, int* n) {
    if (n == nullptr) return nullptr;
    *n = 0;
    if (fe == nullptr) return nullptr;
    float* copy = nullptr;
    int count = 0;
    switch (kind) {
        case 0:
        case 1:
            count = static_cast<int>(fe->storedCount);
            copy = duplicate(fe->store, count);
            if (copy != nullptr && kind == 1 && fe->outputDim > 0) {
                int cepstra = fe->mfcc->highestCepstrum + 1;
                int dim = static_cast<int>(fe->outputDim);
                subtractLeadingMean(copy, count, dim, cepstra < dim ? cepstra : dim);
            }
            break;
        case 2:
            count = static_cast<int>(fe->mfcc->storedCount);
            copy = duplicate(fe->mfcc->store, count);
            break;
        case 3:
        case 4:
        case 5:
            return recomputedDynamics(fe, kind, n);
        default:
            return nullptr;
    }
    if (copy != nullptr) *n = count;
    return copy;
}

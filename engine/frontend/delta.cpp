#include "delta.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stageopt.h"

static const float kSqrt10 = static_cast<float>(std::sqrt(10.0));
static const float kSqrt2 = static_cast<float>(std::sqrt(2.0));

static int allocateRing(Delta* delta, int inputDim, int deltaDim) {
    int outputDim = inputDim + 2 * deltaDim;
    float* ring = static_cast<float*>(std::calloc(static_cast<size_t>(DELTA_RING_LENGTH) * outputDim, sizeof(float)));
    if (ring == nullptr) return -1;
    std::free(delta->ring);
    delta->ring = ring;
    delta->inputDim = inputDim;
    delta->deltaDim = deltaDim;
    delta->outputDim = outputDim;
    delta->ringLength = DELTA_RING_LENGTH;
    delta->framesReceived = 0;
    return 0;
}

Delta* createDelta(int inputDim, int deltaDim) {
    if (inputDim <= 0 || deltaDim <= 0 || deltaDim > inputDim) return nullptr;
    Delta* delta = static_cast<Delta*>(std::calloc(1, sizeof(Delta)));
    if (delta == nullptr) return nullptr;
    if (allocateRing(delta, inputDim, deltaDim) != 0) {
        std::free(delta);
        return nullptr;
    }
    return delta;
}

int resetDelta(Delta* delta) {
    delta->framesReceived = 0;
    return 0;
}

static float* slot(Delta* delta, int t) {
    return delta->ring + static_cast<size_t>(t % delta->ringLength) * delta->outputDim;
}

// Frame numbers outside 0 .. last stand for the nearest edge frame.
static float* edgeSlot(Delta* delta, int t, int last) {
    if (t < 0) t = 0;
    if (t > last) t = last;
    return slot(delta, t);
}

static void computeDeltas(Delta* delta, int t, int last) {
    const float* xp1 = edgeSlot(delta, t + 1, last);
    const float* xm1 = edgeSlot(delta, t - 1, last);
    const float* xp2 = edgeSlot(delta, t + 2, last);
    const float* xm2 = edgeSlot(delta, t - 2, last);
    float* d = slot(delta, t) + delta->inputDim;
    for (int i = 0; i < delta->deltaDim; ++i) {
        float sum = (xp1[i] - xm1[i]) + 2.0f * (xp2[i] - xm2[i]);
        d[i] = sum / kSqrt10;
    }
}

static void computeAccelerationsAndWrite(Delta* delta, int t, int last, int* nOut, float* out) {
    const float* dp = edgeSlot(delta, t + 1, last) + delta->inputDim;
    const float* dm = edgeSlot(delta, t - 1, last) + delta->inputDim;
    float* frame = slot(delta, t);
    float* a = frame + delta->inputDim + delta->deltaDim;
    for (int i = 0; i < delta->deltaDim; ++i) a[i] = (dp[i] - dm[i]) / kSqrt2;
    std::memcpy(out + *nOut, frame, sizeof(float) * delta->outputDim);
    *nOut += delta->outputDim;
}

int doDelta(Delta* delta, int nIn, const float* in, int* nOut, float* out) {
    *nOut = 0;
    if (in == nullptr) {
        int last = delta->framesReceived - 1;
        for (int t = last - 1; t <= last; ++t)
            if (t >= 0) computeDeltas(delta, t, last);
        for (int t = last - 2; t <= last; ++t)
            if (t >= 0) computeAccelerationsAndWrite(delta, t, last, nOut, out);
        return 0;
    }
    for (int f = 0; f + delta->inputDim <= nIn; f += delta->inputDim) {
        int n = delta->framesReceived;
        std::memcpy(slot(delta, n), in + f, sizeof(float) * delta->inputDim);
        if (n >= 2) computeDeltas(delta, n - 2, n);
        if (n >= 3) computeAccelerationsAndWrite(delta, n - 3, n, nOut, out);
        delta->framesReceived += 1;
    }
    return 0;
}

void closeDelta(Delta* delta) {
    if (delta == nullptr) return;
    std::free(delta->ring);
    std::free(delta);
}

// The delta dimension never exceeds the input dimension: a smaller input dimension
// lowers it, a larger delta dimension is rejected.
int setOptionDelta(Delta* delta, const char* key, const char* value) {
    if (delta == nullptr || key == nullptr || value == nullptr) return -1;
    long number = 0;
    if (readIntOption(value, &number) != 0 || number < 1 || number > 1000000) return -1;
    int v = static_cast<int>(number);
    if (std::strcmp(key, "DELTA_INPUTDIM") == 0)
        return allocateRing(delta, v, delta->deltaDim < v ? delta->deltaDim : v);
    if (std::strcmp(key, "DELTA_DELTADIM") == 0) {
        if (v > delta->inputDim) return -1;
        return allocateRing(delta, delta->inputDim, v);
    }
    return -1;
}

int getOptionDelta(Delta* delta, const char* key, char* text) {
    if (delta == nullptr || key == nullptr || text == nullptr) return -1;
    if (std::strcmp(key, "DELTA_INPUTDIM") == 0)
        std::sprintf(text, "%d", delta->inputDim);
    else if (std::strcmp(key, "DELTA_DELTADIM") == 0)
        std::sprintf(text, "%d", delta->deltaDim);
    else
        return -1;
    return 0;
}

// Delta stage: appends regression deltas and accelerations to each feature vector,
// giving frame t once frame t + 3 has arrived and the last frames at the flush.
#pragma once
#include <cstdint>

enum { DELTA_RING_LENGTH = 5 };

struct Delta {
    int32_t inputDim;
    int32_t deltaDim;
    int32_t outputDim;
    int32_t framesReceived;
    int32_t ringLength;
    float* ring;  // frame t in slot t mod ringLength: static part, deltas, accelerations
};

Delta* createDelta(int inputDim, int deltaDim);
int resetDelta(Delta* delta);
// in null = flush. Returns 0.
int doDelta(Delta* delta, int nIn, const float* in, int* nOut, float* out);
void closeDelta(Delta* delta);
int setOptionDelta(Delta* delta, const char* key, const char* value);
int getOptionDelta(Delta* delta, const char* key, char* text);

// Dynamic-feature stage: appends to each feature vector the first cosine-transform
// coefficients of every element over a window of frames centred on the vector.
#pragma once
#include <cstdint>

enum { DYNFEAT_MAX_WINDOW = 20 };

struct DynFeat {
    uint32_t inputDim;
    uint32_t deltaDim;
    uint32_t outputDim;
    uint32_t orders;
    uint32_t windowLength;
    uint32_t framesReceived;
    float* ring;         // windowLength frames of outputDim floats
    float* cosineTable;  // windowLength rows of windowLength
};

DynFeat* createDynFeat(uint32_t inputDim, uint32_t deltaDim);
int resetDynFeat(DynFeat* df);
// No flush: a null input or a count of 0 writes nothing. Returns 0.
int doDynFeat(DynFeat* df, int nIn, const float* in, int* nOut, float* out);
void freeDynFeat(DynFeat* df);
int setOptionDF(DynFeat* df, const char* key, const char* value);
int getOptionDF(DynFeat* df, const char* key, char* text);

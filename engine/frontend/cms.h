// Cepstral mean subtraction: removes a running, block-updated estimate of the mean of the
// leading elements of each feature vector, holding frames back until a first estimate exists.
#pragma once
#include <cstdint>

enum CmsOptionBits {
    CMS_ONLINE_UPDATE = 0x1,
    CMS_POLE_FILTERING = 0x2,
    CMS_INIT_FROM_FILE = 0x4,
    CMS_INIT_EVERY_UTTERANCE = 0x8,
    CMS_RUNNING_AVERAGE = 0x20,
};

struct CMS {
    uint32_t options;
    int32_t estimateValid;
    int32_t frameCounter;
    float* pending;  // frames held back while no estimate exists
    int32_t pendingCount;
    uint32_t pendingCapacity;
    char meanPath[256];
    int32_t inputDim;
    int32_t cmsDim;
    int32_t blockLength;
    float forgetFactor;
    float gamma;
    float* mean;
    float* poleWeights;  // null while pole filtering is off
    float* accumulator;
    int32_t framesInBlock;
    int32_t updateCount;
};

CMS* createCMS(int inputDim, int cmsDim);
int resetCMS(CMS* cms);
// in null = flush. Returns 0, or -1 when the pending buffer cannot grow.
int doCMS(CMS* cms, int nIn, const float* in, int* nOut, float* out);
void setCMS(CMS* cms, const float* mean);
void closeCMS(CMS* cms);
int setOptionCMS(CMS* cms, const char* key, const char* value);
int getOptionCMS(CMS* cms, const char* key, char* text);
// Floats the stage holds back at the moment.
int pendingFloatsCMS(const CMS* cms);

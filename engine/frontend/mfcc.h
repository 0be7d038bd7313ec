// Cepstral analysis stage: one vector of 13 mel cepstra (optionally with an intra-frame
// log-energy ratio) or 40 log mel energies per 10 ms frame shift of 16-bit audio.
#pragma once
#include <cstdint>
#include <cstdio>

#include "dcfilt.h"
#include "nrrand.h"

enum MfccOptionBits {
    MFCC_STORE_VECTORS = 0x2,
    MFCC_DC_FILTER = 0x4,
    MFCC_SKIP_LEADING_ZEROS = 0x8,
    MFCC_INTRA_LOG_ENERGY = 0x10,
    MFCC_ZERO_POLICY_1 = 0x100,
    MFCC_ZERO_POLICY_2 = 0x200,
    MFCC_EKF = 0x400,
    MFCC_LOG_MEL = 0x800,
};

struct MFCC {
    int windowLength;
    int frameShift;
    int channelCount;
    int highestCepstrum;
    int fftSize;
    int outputDim;
    int frameCounter;
    int sampleRate;
    int lowCutoff;
    int highCutoff;
    int* lowerChannel;       // per FFT bin, mel centres below the bin
    float* lowerWeight;      // per FFT bin, share of the magnitude for the lower channel
    float* window;           // last two frame shifts of filtered samples, oldest first
    float preEmphasisMemory;
    float* emphasised;
    float* magnitude;
    float* energies;
    float* store;
    uint32_t storedCount;
    uint32_t storeCapacity;
    float* hamming;
    float* dct;              // (highestCepstrum + 1) rows of channelCount
    float* fftData;          // 1-based FFT work array
    FILE* dumpFile;
    DCFILT* dcFilter;
    int speechSeen;
    uint32_t options;
    char dumpPath[256];
    int16_t* dithered;
    float noiseScale;
    NRRand random;
};

// flags: bit 0 = 8 kHz (else 16 kHz), bit 1 = log-mel mode.
MFCC* createMFCC(int flags);
int resetMFCC(MFCC* mfcc);
int doMFCC(MFCC* mfcc, int nSamples, const int16_t* pcm, int* nOut, float* out);
void closeMFCC(MFCC* mfcc);
int setOptionMFCC(MFCC* mfcc, const char* key, const char* value);
int getOptionMFCC(MFCC* mfcc, const char* key, char* text);

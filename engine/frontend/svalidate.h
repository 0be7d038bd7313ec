// Signal validation: measures voicing with a normalised difference function over sliding
// windows of an utterance's samples, so that noise without voiced sound can be rejected.
#pragma once
#include <cstdint>

#include "dcfilt.h"

// Half windows up to 1280 samples are supported; only the first 100 lags decide.
enum { SV_MAX_HALF_WINDOW = 1280, SV_LAGS_USED = 100 };

struct SV {
    uint32_t sampleRate;
    uint32_t frameShiftMs;   // SV_LEN_FRAMESHIFT
    uint32_t frameLengthMs;  // SV_LEN_FRAME: half the analysis window
    float* work;             // the samples being validated, DC-filtered
    uint32_t workCapacity;
    DCFILT* dcFilter;        // runs on from one validated block to the next
    float voicingThreshold;
    float ratioThreshold;
    char inputFileName[256];
    double difference[SV_LAGS_USED];  // difference function of the current window
};

enum { SV_REJECT = 1, SV_ACCEPT = 2 };

// flags bit 0 = 8 kHz (else 16 kHz).
SV* createSV(int flags);
// Returns SV_REJECT, SV_ACCEPT, or -1 when the work buffer cannot grow.
int doSV(SV* sv, int n, const int16_t* samples);
int setOptionSV(SV* sv, const char* key, const char* value);
int getOptionSV(SV* sv, const char* key, char* text);
// Frees what the validator owns; the record itself is freed by its owner.
void freeSV(SV* sv);

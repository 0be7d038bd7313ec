// DC-removal filter: a one-pole high-pass that takes the constant offset out of 16-bit
// samples before level measurement, cepstral analysis and voicing checks.
#pragma once
#include <cstdint>

struct DCFILT {
    float x1;  // last input sample
    float y1;  // last output sample
};

DCFILT* createDCFILT();
int resetDCFILT(DCFILT* filter);
int doDCFILT(DCFILT* filter, const int16_t* in, int n, float* out);
void freeDCFILT(DCFILT* filter);
// The samples the filter's memory spans: its pole's time constant.
int memoryDCFILT();

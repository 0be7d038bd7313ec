// Wiener-filter noise reduction: estimates the noise spectrum in frames without speech,
// designs a mel-warped Wiener filter per frame and filters the signal two frame shifts late.
#pragma once
#include <cstdint>
#include <cstdio>

#include "gsap.h"
#include "mel.h"

enum { WF_MAX_TAPS = 23 };

struct WF {
    float dcInput;   // last input sample of the previous call
    float dcOutput;  // last filtered sample of the previous call
    float* signal;   // the last four frame shifts of DC-filtered samples, oldest first
    float* analysisWindow;
    int32_t analysisOffset;
    int32_t frameLength;
    int32_t frameShift;
    int32_t fftSize;
    int32_t fftOrder;
    float* previousSpectrum;
    float* noise;             // magnitude domain
    float* previousDenoised;  // magnitude domain
    int32_t bins;
    MelFBWindow* melWindows;
    int32_t bands;
    GSAPState detector;
    WienerSpectrum detectorSpectra;
    int32_t speechFlag;
    float* basis;  // bands rows of bands
    float* filterWindow;
    int32_t filterLength;
    int32_t framesSinceReset;
    FILE* inputDump;
    FILE* outputDump;
    char inputDumpPath[256];
    char outputDumpPath[256];
    // work arrays of one call
    float* fft;
    float* smoothed;
    float* mean;
    float* gain;
    float* melWork;
    float* idctWork;
    float taps[WF_MAX_TAPS];
};

// flags bit 0 = 8 kHz (else 16 kHz). Null when memory runs out.
WF* createWF(int flags);
int resetWF(WF* wf);
// Filters one frame shift; *nOut = 0 for the first two calls after a reset, else the
// frame shift. A null pcm does nothing. Returns 0.
int processFrameWF(WF* wf, int nSamples, const int16_t* pcm, int* nOut, int16_t* out);
void closeWF(WF* wf);
int setOptionWF(WF* wf, const char* key, const char* value);
int getOptionWF(WF* wf, const char* key, char* text);

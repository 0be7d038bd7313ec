// Speech detector of the noise reduction: per-band likelihood ratios on the mel spectrum
// give a global speech absence probability, decided with a hangover, and keep a noise estimate.
#pragma once
#include <cstdint>

enum { GSAP_ARRAYS = 18, GSAP_MAX_FRAMES = 1024 };

struct GSAPState {
    int32_t frameCount;
    int16_t decision;
    int16_t hangover;
    int16_t speechRun;
};

// 0 smoothed spectrum, 1 noise, 2 previous clean-speech estimate, 3..7 the last five mel
// spectra (3 newest), 8..17 the last ten (8 newest).
struct WienerSpectrum {
    float* arrays[GSAP_ARRAYS];
    int bands;
};

// Mode 1 only advances the frame count. Returns the decision (1 speech, 0 none).
int VAD_BasedOnGSAP(int mode, GSAPState* state, WienerSpectrum* spectra, int* speechFlag, const float* mel, int bands);
// 1 on success, 0 when an allocation fails (nothing is left allocated).
int init_wiener_spectrum(WienerSpectrum* spectra, int bands);
void close_wiener_spectrum(WienerSpectrum* spectra);
// Sets every array to zeros.
void clear_wiener_spectrum(WienerSpectrum* spectra);

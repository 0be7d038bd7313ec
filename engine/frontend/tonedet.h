// Line tones in a stream of frames: which 10 ms frames hold a steady tone of one or two
// frequencies (a dial, ringback or busy tone, a beep) or the two tones of a telephone key, and
// how periodic each frame's sound is, as a voice's is and a click's or a hiss's is not.
#pragma once

#include <cstdint>

// What a frame holds.
enum ToneKind { TONE_NONE = 0, TONE_STEADY = 1, TONE_KEY = 2 };

// The analysis window (64 ms) at 16 kHz, and the frames a steady tone is compared across: its
// windows that far apart and half as far hold the same sinusoids at the same power.
enum { TONEDET_MAX_WINDOW = 1024, TONEDET_LAG = 8 };

// The strongest sinusoids of one window.
struct TonePeaks {
    int low, high;    // their bins (equal for one sinusoid), 0 when the window is silent
    float lowHz, highHz;
    float share;      // of the band's power within two bins of them
    double power;     // of the band
    float periodicity;  // the largest autocorrelation at a voice's pitch lags (2.5-20 ms), to 1
};

struct ToneDet {
    int frameLength;  // samples per frame: 80 at 8 kHz, 160 at 16 kHz
    int window;       // samples analysed: 512 or 1024
    int rate;
    int16_t history[TONEDET_MAX_WINDOW];  // the latest window of samples, oldest first
    float hann[TONEDET_MAX_WINDOW];
    float spectrum[TONEDET_MAX_WINDOW + 1];  // the FFT's data[1..window]
    float power[TONEDET_MAX_WINDOW / 2];
    float cosine[TONEDET_MAX_WINDOW];          // cos(2 pi i / window)
    float windowLag[TONEDET_MAX_WINDOW / 2];   // the window's own autocorrelation at each lag, to 1
    TonePeaks recent[TONEDET_LAG + 1];  // the latest frames' peaks, frame f at f mod (lag + 1)
    uint32_t frames;                    // since the reset
};

// flags bit 0: 8 kHz (frames of 80 samples), else 16 kHz (160); null when memory runs out.
ToneDet* createToneDet(int flags);
// Forgets the audio seen so far; 0.
int resetToneDet(ToneDet* td);
// One frame of frame-length samples: what the last 64 ms, which end with it, hold (a ToneKind);
// -1 for another number of samples.
int doToneDet(ToneDet* td, int n, const int16_t* samples);
// The peaks and periodicity of the latest frame's window.
const TonePeaks* lastToneDetPeaks(const ToneDet* td);
void freeToneDet(ToneDet* td);

#include "gsap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static const float kFloor = 10.0f;

static float floored(float v) {
    return v < kFloor ? kFloor : v;
}

int init_wiener_spectrum(WienerSpectrum* spectra, int bands) {
    spectra->bands = bands;
    for (int a = 0; a < GSAP_ARRAYS; ++a) {
        spectra->arrays[a] = static_cast<float*>(std::calloc(bands, sizeof(float)));
        if (spectra->arrays[a] == nullptr) {
            close_wiener_spectrum(spectra);
            return 0;
        }
    }
    return 1;
}

void close_wiener_spectrum(WienerSpectrum* spectra) {
    for (float*& a : spectra->arrays) {
        std::free(a);
        a = nullptr;
    }
}

void clear_wiener_spectrum(WienerSpectrum* spectra) {
    for (float* a : spectra->arrays) std::memset(a, 0, sizeof(float) * spectra->bands);
}

static void shiftHistories(WienerSpectrum* sp, const float* mel, int bands) {
    size_t bytes = sizeof(float) * bands;
    for (int a = 7; a > 3; --a) std::memcpy(sp->arrays[a], sp->arrays[a - 1], bytes);
    std::memcpy(sp->arrays[3], mel, bytes);
    for (int a = 17; a > 8; --a) std::memcpy(sp->arrays[a], sp->arrays[a - 1], bytes);
    std::memcpy(sp->arrays[8], mel, bytes);
}

static float likelihoodRatio(float S, float N, float* E) {
    float g = S / N;
    float s = 0.98f * *E / N + 0.01999998f * g;
    float v = g * s / (1.0f + s);
    *E = S * v / (1.0f + v);
    float gv = g * v;
    double e = gv / (1.0 + static_cast<double>(v));
    if (static_cast<float>(e) > 20.0f) e = 20.0;
    return static_cast<float>(std::exp(e) / (1.0 + static_cast<double>(v)));
}

static void decide(GSAPState* state, float gsap) {
    if (gsap < 0.01f) {
        state->speechRun += 1;
        state->decision = 1;
    } else if (state->speechRun > 4) {
        state->hangover = 14;
        state->decision = 1;
        state->speechRun = 0;
    } else {
        state->decision = 0;
        state->speechRun = 0;
        if (state->hangover > 0) {
            state->hangover -= 1;
            state->decision = 1;
        }
    }
}

// Restarts the noise estimate from the last ten mel spectra.
static void restartNoise(WienerSpectrum* sp, int bands) {
    float* N = sp->arrays[1];
    std::memset(N, 0, sizeof(float) * bands);
    for (int t = 1; t <= 10; ++t) {
        float u = static_cast<float>(1.0 - 1.0 / t);
        const float* past = sp->arrays[7 + t];
        for (int m = 0; m < bands; ++m) N[m] = floored(u * N[m] + (1.0f - u) * past[m]);
    }
}

int VAD_BasedOnGSAP(int mode, GSAPState* state, WienerSpectrum* sp, int* speechFlag, const float* mel, int bands) {
    if (state->frameCount < GSAP_MAX_FRAMES) state->frameCount += 1;
    if (mode == 1) return state->decision;
    const int n = state->frameCount;
    float* S = sp->arrays[0];
    float* N = sp->arrays[1];
    float* E = sp->arrays[2];
    shiftHistories(sp, mel, bands);
    if (n <= 10) {
        float u = 1.0f - 1.0f / n;
        for (int m = 0; m < bands; ++m) N[m] = floored(u * N[m] + (1.0f - u) * mel[m]);
    }
    if (n <= 4) {
        float u = 1.0f - 1.0f / n;
        for (int m = 0; m < bands; ++m) S[m] = floored(u * S[m] + (1.0f - u) * mel[m]);
    } else {
        for (int m = 0; m < bands; ++m) {
            float sum = 0.0f;
            for (int a = 3; a <= 7; ++a) sum += sp->arrays[a][m];
            S[m] = floored(sum / 5.0f);
        }
    }
    float Q = 1.0f;
    for (int m = 0; m < bands; ++m) Q *= likelihoodRatio(S[m], N[m], &E[m]);
    float gsap = static_cast<float>(1.0 / (1.0 + static_cast<double>(Q / static_cast<float>(bands))));
    if (n > 10) {
        decide(state, gsap);
        if (gsap > 0.05f) {
            float a = 0.9f + static_cast<float>(0.10000002 / (1.0 + static_cast<double>(gsap)));
            for (int m = 0; m < bands; ++m) {
                float kept = a * N[m];
                N[m] = floored(static_cast<float>(kept + (1.0 - static_cast<double>(a)) * S[m]));
            }
        }
    }
    if (*speechFlag == 1 && state->decision == 0) restartNoise(sp, bands);
    *speechFlag = state->decision;
    return state->decision;
}

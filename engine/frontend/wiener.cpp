#include "wiener.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fft_wiener.h"
#include "stageopt.h"

static const float kDcPole = 0.9990234375f;
static const float kNoiseFloor = static_cast<float>(std::exp(-10.0));
static const float kEtaFloor = 0.07943282f;
static const float kGainFloor = 0.07358755f;

static float* hanning(int length) {
    float* w = static_cast<float*>(std::malloc(sizeof(float) * length));
    if (w != nullptr)
        for (int i = 0; i < length; ++i) w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / length));
    return w;
}

WF* createWF(int flags) {
    WF* wf = static_cast<WF*>(std::calloc(1, sizeof(WF)));
    if (wf == nullptr) return nullptr;
    bool narrow = (flags & 1) != 0;
    int sampleRate = narrow ? 8000 : 16000;
    wf->frameShift = narrow ? 80 : 160;
    wf->frameLength = static_cast<int>(2.5 * wf->frameShift);
    wf->analysisOffset = narrow ? 60 : 120;
    wf->fftSize = narrow ? 256 : 512;
    wf->fftOrder = narrow ? 8 : 9;
    wf->bins = wf->fftSize / 4 + 1;
    wf->bands = narrow ? 25 : 35;
    wf->filterLength = static_cast<int>(0.68 * wf->bands);
    wf->signal = static_cast<float*>(std::calloc(4 * wf->frameShift, sizeof(float)));
    wf->analysisWindow = hanning(wf->frameLength);
    wf->filterWindow = hanning(wf->filterLength);
    wf->previousSpectrum = static_cast<float*>(std::calloc(wf->bins, sizeof(float)));
    wf->noise = static_cast<float*>(std::calloc(wf->bins, sizeof(float)));
    wf->previousDenoised = static_cast<float*>(std::calloc(wf->bins, sizeof(float)));
    wf->basis = static_cast<float*>(std::calloc(wf->bands * wf->bands, sizeof(float)));
    wf->fft = static_cast<float*>(std::calloc(wf->fftSize, sizeof(float)));
    wf->smoothed = static_cast<float*>(std::calloc(wf->bins, sizeof(float)));
    wf->mean = static_cast<float*>(std::calloc(wf->bins, sizeof(float)));
    wf->gain = static_cast<float*>(std::calloc(wf->bins, sizeof(float)));
    wf->melWork = static_cast<float*>(std::calloc(wf->bands, sizeof(float)));
    wf->idctWork = static_cast<float*>(std::calloc(wf->bands, sizeof(float)));
    bool built = wf->signal && wf->analysisWindow && wf->filterWindow && wf->previousSpectrum && wf->noise &&
                 wf->previousDenoised && wf->basis && wf->fft && wf->smoothed && wf->mean && wf->gain &&
                 wf->melWork && wf->idctWork &&
                 InitMelFBwindows(&wf->melWindows, wf->fftSize / 2, wf->bands, 1, 0.0f,
                                  static_cast<float>(sampleRate)) == 0 &&
                 init_wiener_spectrum(&wf->detectorSpectra, wf->bands) == 1;
    if (!built) {
        closeWF(wf);
        return nullptr;
    }
    InitMelIDCTbasis(wf->basis, wf->melWindows, wf->bands, sampleRate, wf->fftSize / 2);
    return wf;
}

int resetWF(WF* wf) {
    wf->dcInput = 0.0f;
    wf->dcOutput = 0.0f;
    wf->detector = GSAPState{};
    wf->speechFlag = 0;
    wf->framesSinceReset = 0;
    std::memset(wf->signal, 0, sizeof(float) * 4 * wf->frameShift);
    std::memset(wf->previousSpectrum, 0, sizeof(float) * wf->bins);
    std::memset(wf->noise, 0, sizeof(float) * wf->bins);
    std::memset(wf->previousDenoised, 0, sizeof(float) * wf->bins);
    clear_wiener_spectrum(&wf->detectorSpectra);
    return 0;
}

void closeWF(WF* wf) {
    if (wf == nullptr) return;
    closeFileOption(&wf->inputDump);
    closeFileOption(&wf->outputDump);
    std::free(wf->signal);
    std::free(wf->analysisWindow);
    std::free(wf->filterWindow);
    std::free(wf->previousSpectrum);
    std::free(wf->noise);
    std::free(wf->previousDenoised);
    std::free(wf->basis);
    std::free(wf->fft);
    std::free(wf->smoothed);
    std::free(wf->mean);
    std::free(wf->gain);
    std::free(wf->melWork);
    std::free(wf->idctWork);
    freeMelFBwindows(wf->melWindows);
    close_wiener_spectrum(&wf->detectorSpectra);
    std::free(wf);
}

static void takeShift(WF* wf, const int16_t* pcm) {
    const int shift = wf->frameShift;
    std::memmove(wf->signal, wf->signal + shift, sizeof(float) * 3 * shift);
    float* incoming = wf->signal + 3 * shift;
    float x1 = wf->dcInput, y1 = wf->dcOutput;
    for (int i = 0; i < shift; ++i) {
        y1 = (pcm[i] - x1) + kDcPole * y1;
        x1 = pcm[i];
        incoming[i] = y1;
    }
    wf->dcInput = x1;
    wf->dcOutput = y1;
}

// Wiener gain per bin; the smoothed and two-frame mean spectra are in the magnitude domain.
static void designGains(WF* wf, int speech, int frameCount) {
    float lambda = frameCount <= 99 ? static_cast<float>(1.0 - 1.0 / frameCount) : 0.99f;
    for (int b = 0; b < wf->bins; ++b) {
        float A = wf->mean[b];
        if (!speech) {
            float n = lambda * wf->noise[b] + (1.0f - lambda) * A;
            wf->noise[b] = n < kNoiseFloor ? kNoiseFloor : n;
        }
        float noise = wf->noise[b];
        float r = A / noise;
        float xi = 0.98f * wf->previousDenoised[b] / noise + 0.01999998f * (r - 1.0f > 0.0f ? r - 1.0f : 0.0f);
        float h1 = xi / (1.0f + xi);
        float eta = h1 * A / noise;
        float h = eta > kEtaFloor ? eta / (1.0f + eta) : kGainFloor;
        wf->previousDenoised[b] = h * wf->smoothed[b];
        wf->gain[b] = h;
    }
}

// Mel gains to a mirror-image impulse response, windowed.
static void designTaps(WF* wf) {
    DoMelFB(wf->gain, wf->melWindows, wf->bands, wf->melWork);
    DoMelIDCT(wf->melWork, wf->basis, wf->bands, wf->bands, wf->idctWork);
    const int L = wf->filterLength, m = L / 2;
    for (int k = 0; k <= L - 1 - m; ++k) {
        float tap = wf->melWork[k] * wf->filterWindow[m + k];
        wf->taps[m + k] = tap;
        wf->taps[m - k] = tap;
    }
}

static void applyTaps(WF* wf, int16_t* out) {
    const int L = wf->filterLength, m = L / 2, shift = wf->frameShift;
    for (int n = 0; n < shift; ++n) {
        float y = 0.0f;
        for (int j = 0; j < L; ++j) y += wf->taps[j] * wf->signal[shift + m + n - j];
        out[n] = saturateSample(y);
    }
}

int processFrameWF(WF* wf, int nSamples, const int16_t* pcm, int* nOut, int16_t* out) {
    *nOut = 0;
    if (pcm == nullptr || nSamples < wf->frameShift) return 0;
    dumpSamples(wf->inputDump, pcm, nSamples);
    takeShift(wf, pcm);
    wf->framesSinceReset += 1;
    if (wf->framesSinceReset <= 2) return 0;

    float* x = wf->fft;
    for (int i = 0; i < wf->frameLength; ++i) x[i] = wf->signal[wf->analysisOffset + i] * wf->analysisWindow[i];
    std::memset(x + wf->frameLength, 0, sizeof(float) * (wf->fftSize - wf->frameLength));
    rfft_power(x, wf->fftSize, wf->fftOrder);
    es_smoothed_psd(x, wf->smoothed, wf->fftSize / 4);
    es_PSD_mean(wf->smoothed, wf->previousSpectrum, wf->mean, wf->bins);
    DoMelFB(wf->smoothed, wf->melWindows, wf->bands, wf->melWork);
    int speech = VAD_BasedOnGSAP(0, &wf->detector, &wf->detectorSpectra, &wf->speechFlag, wf->melWork, wf->bands);
    for (int b = 0; b < wf->bins; ++b) {
        wf->smoothed[b] = static_cast<float>(std::sqrt(static_cast<double>(wf->smoothed[b])));
        wf->mean[b] = static_cast<float>(std::sqrt(static_cast<double>(wf->mean[b])));
    }
    designGains(wf, speech, wf->detector.frameCount);
    designTaps(wf);
    applyTaps(wf, out);
    *nOut = wf->frameShift;
    dumpSamples(wf->outputDump, out, wf->frameShift);
    return 0;
}

int setOptionWF(WF* wf, const char* key, const char* value) {
    if (wf == nullptr || key == nullptr || value == nullptr) return -1;
    bool input = std::strcmp(key, "WF_SAVEINPUTPCM") == 0;
    if (!input && std::strcmp(key, "WF_SAVEOUTPUTPCM") != 0) return -1;
    char* path = input ? wf->inputDumpPath : wf->outputDumpPath;
    FILE** file = input ? &wf->inputDump : &wf->outputDump;
    closeFileOption(file);
    if (value[0] == '\0' || std::strcmp(value, "NULL") == 0) {
        std::strcpy(path, input ? "NULL" : "");
        return 0;
    }
    if (std::strlen(value) >= sizeof wf->inputDumpPath) return -1;
    std::strcpy(path, value);
    *file = std::fopen(path, "wb");
    return *file != nullptr ? 0 : -1;
}

int getOptionWF(WF* wf, const char* key, char* text) {
    if (wf == nullptr || key == nullptr || text == nullptr) return -1;
    if (std::strcmp(key, "WF_SAVEINPUTPCM") == 0)
        std::strcpy(text, wf->inputDumpPath);
    else if (std::strcmp(key, "WF_SAVEOUTPUTPCM") == 0)
        std::strcpy(text, wf->outputDumpPath);
    else
        return -1;
    return 0;
}

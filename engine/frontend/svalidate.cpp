#include "svalidate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stageopt.h"

SV* createSV(int flags) {
    SV* sv = static_cast<SV*>(std::calloc(1, sizeof(SV)));
    if (sv == nullptr) return nullptr;
    sv->sampleRate = (flags & 1) ? 8000 : 16000;
    sv->frameShiftMs = 10;
    sv->frameLengthMs = 40;
    sv->voicingThreshold = 0.6f;
    sv->ratioThreshold = 0.01f;
    sv->dcFilter = createDCFILT();
    if (sv->dcFilter == nullptr) {
        std::free(sv);
        return nullptr;
    }
    return sv;
}

void freeSV(SV* sv) {
    if (sv == nullptr) return;
    std::free(sv->work);
    sv->work = nullptr;
    sv->workCapacity = 0;
    freeDCFILT(sv->dcFilter);
    sv->dcFilter = nullptr;
}

// Voicing of the window x[0 .. 2 halfWindow): one minus the deepest dip of the
// normalised difference function over the first lags. Digital silence is unvoiced.
static float windowVoicing(SV* sv, const float* x, uint32_t halfWindow) {
    uint32_t window = 2 * halfWindow;
    uint32_t lastLag = halfWindow >= 2 ? halfWindow - 2 : 0;  // c(tau) exists for tau <= w - 2
    uint32_t lags = std::min<uint32_t>(lastLag, SV_LAGS_USED - 1);
    for (uint32_t tau = 1; tau <= lags; ++tau) {
        double d = 0.0;
        for (uint32_t j = 0; j + tau < window; ++j) {
            float diff = x[j] - x[j + tau];
            d += diff * diff;
        }
        sv->difference[tau] = d;
    }
    float smallest = 1.0f;  // c(0)
    float runningSum = 0.0f;
    for (uint32_t tau = 1; tau <= lags; ++tau) {
        runningSum += static_cast<float>(sv->difference[tau]);
        float c = runningSum > 0.0f ? static_cast<float>(sv->difference[tau]) / (runningSum / tau) : 1.0f;
        smallest = std::min(smallest, c);
    }
    if (lags > 0 && runningSum == 0.0f) return 0.0f;
    if (lags < SV_LAGS_USED - 1) smallest = std::min(smallest, 0.0f);  // lags beyond w - 2 count as 0
    return std::min(std::max(1.0f - smallest, 0.0f), 1.0f);
}

int doSV(SV* sv, int n, const int16_t* samples) {
    if (n < 0) return -1;
    if (static_cast<uint32_t>(n) > sv->workCapacity) {
        float* grown = static_cast<float*>(std::realloc(sv->work, sizeof(float) * n));
        if (grown == nullptr) {
            std::fputs("realloc error\n", stderr);
            return -1;
        }
        sv->work = grown;
        sv->workCapacity = static_cast<uint32_t>(n);
    }
    if (n == 0) return SV_ACCEPT;
    doDCFILT(sv->dcFilter, samples, n, sv->work);
    uint32_t analysed = std::min<uint32_t>(n, 2 * sv->sampleRate);
    uint32_t halfWindow = sv->frameLengthMs * sv->sampleRate / 1000;
    uint32_t window = 2 * halfWindow;
    uint32_t hop = sv->frameShiftMs * sv->sampleRate / 1000;
    if (analysed < window) return SV_ACCEPT;
    uint32_t windows = 0, voiced = 0;
    for (uint32_t start = 0; start < analysed && start + window <= analysed; start += hop) {
        ++windows;
        if (windowVoicing(sv, sv->work + start, halfWindow) > sv->voicingThreshold) ++voiced;
    }
    float ratio = static_cast<float>(voiced) / static_cast<float>(windows);
    return sv->ratioThreshold > ratio ? SV_REJECT : SV_ACCEPT;
}

// A length in ms that gives at least one sample and no more than maxSamples.
static int setLengthOption(SV* sv, uint32_t* field, const char* value, long maxSamples) {
    long ms = 0;
    if (readIntOption(value, &ms) != 0 || ms < 1) return -1;
    long samples = ms * static_cast<long>(sv->sampleRate) / 1000;
    if (samples < 1 || samples > maxSamples) return -1;
    *field = static_cast<uint32_t>(ms);
    return 0;
}

static int setRealOption(float* field, const char* value) {
    double v = 0.0;
    if (readRealOption(value, &v) != 0) return -1;
    *field = static_cast<float>(v);
    return 0;
}

int setOptionSV(SV* sv, const char* key, const char* value) {
    if (sv == nullptr || key == nullptr || value == nullptr) return -1;
    if (std::strcmp(key, "SV_INPUTFILENAME") == 0) {
        if (std::strcmp(value, "NULL") == 0) {
            sv->inputFileName[0] = '\0';
            return 0;
        }
        if (std::strlen(value) >= sizeof sv->inputFileName) return -1;
        std::strcpy(sv->inputFileName, value);
        return 0;
    }
    if (std::strcmp(key, "SV_LEN_FRAME") == 0) return setLengthOption(sv, &sv->frameLengthMs, value, SV_MAX_HALF_WINDOW);
    if (std::strcmp(key, "SV_LEN_FRAMESHIFT") == 0) return setLengthOption(sv, &sv->frameShiftMs, value, INT32_MAX);
    if (std::strcmp(key, "SV_VOICING_THRESHOLD") == 0) return setRealOption(&sv->voicingThreshold, value);
    if (std::strcmp(key, "SV_VOICINGRATIO_THRESHOLD") == 0) return setRealOption(&sv->ratioThreshold, value);
    return -1;
}

int getOptionSV(SV* sv, const char* key, char* text) {
    if (sv == nullptr || key == nullptr || text == nullptr) return -1;
    if (std::strcmp(key, "SV_INPUTFILENAME") == 0)
        writePathOption(text, sv->inputFileName);
    else if (std::strcmp(key, "SV_LEN_FRAME") == 0)
        std::sprintf(text, "%d", static_cast<int>(sv->frameLengthMs));
    else if (std::strcmp(key, "SV_LEN_FRAMESHIFT") == 0)
        std::sprintf(text, "%d", static_cast<int>(sv->frameShiftMs));
    else if (std::strcmp(key, "SV_VOICING_THRESHOLD") == 0)
        std::sprintf(text, "%f", sv->voicingThreshold);
    else if (std::strcmp(key, "SV_VOICINGRATIO_THRESHOLD") == 0)
        std::sprintf(text, "%f", sv->ratioThreshold);
    else
        return -1;
    return 0;
}

#include "agc.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stageopt.h"

AGC* createAGC() {
    AGC* agc = static_cast<AGC*>(std::calloc(1, sizeof(AGC)));
    if (agc == nullptr) return nullptr;
    agc->options = AGC_APPLY;
    agc->gain = 1.0f;
    agc->blockLength = 5;
    agc->highLevel = 20000.0f;
    agc->lowLevel = 10000.0f;
    agc->gainAtLow = 1.0f;
    agc->gainAtHigh = 0.5f;
    agc->levelRing = static_cast<float*>(std::calloc(agc->blockLength, sizeof(float)));
    if (agc->levelRing == nullptr) {
        std::free(agc);
        return nullptr;
    }
    return agc;
}

int resetAGC(AGC* agc) {
    float p = agc->peakLevel;
    if (p < agc->lowLevel)
        agc->gain = 1.0f;
    else if (p > agc->highLevel)
        agc->gain = agc->gainAtHigh;
    else
        agc->gain = (p - agc->lowLevel) * (agc->gainAtLow - agc->gainAtHigh) / (agc->lowLevel - agc->highLevel) +
                    agc->gainAtLow;
    agc->peakLevel = 0.0f;
    agc->frameCounter = 0;
    return 0;
}

int doAGC(AGC* agc, int16_t* pcm, int n) {
    if (pcm == nullptr || n <= 0) return 0;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += std::fabs(static_cast<double>(pcm[i]));
    float level = sum / static_cast<float>(n >= 2 ? n / 2 : 1);
    agc->levelRing[agc->frameCounter % agc->blockLength] = level;
    float total = 0.0f;
    for (int i = 0; i < agc->blockLength; ++i) total += agc->levelRing[i];
    float average = total / agc->blockLength;
    if (average > agc->peakLevel) agc->peakLevel = average;
    for (int i = 0; i < n; ++i) {
        if (agc->options & AGC_APPLY) pcm[i] = saturateSample(pcm[i] * agc->gain);
        if (agc->options & AGC_TRACE)
            std::fprintf(stderr, "AGC: %d %f %f %f %d\n", agc->frameCounter, level, average, agc->peakLevel, pcm[i]);
    }
    agc->frameCounter += 1;
    return 0;
}

void closeAGC(AGC* agc) {
    if (agc == nullptr) return;
    std::free(agc->levelRing);
    std::free(agc);
}

static int setBlockLength(AGC* agc, const char* value) {
    long length = 0;
    if (readIntOption(value, &length) != 0) return -1;
    if (length <= 0 || length == agc->blockLength) return 0;
    if (length > INT32_MAX) return -1;
    float* ring = static_cast<float*>(std::calloc(length, sizeof(float)));
    if (ring == nullptr) return -1;
    std::free(agc->levelRing);
    agc->levelRing = ring;
    agc->blockLength = static_cast<int32_t>(length);
    return 0;
}

static int setGainParameters(AGC* agc, const char* value) {
    float v[4] = {agc->lowLevel, agc->gainAtLow, agc->highLevel, agc->gainAtHigh};
    std::sscanf(value, "%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3]);
    if (!(v[0] < v[2] && v[3] < v[1])) return -1;
    agc->lowLevel = v[0];
    agc->gainAtLow = v[1];
    agc->highLevel = v[2];
    agc->gainAtHigh = v[3];
    return 0;
}

static int setFlag(AGC* agc, int bit, const char* value) {
    if (readFlagOption(value))
        agc->options |= bit;
    else
        agc->options &= ~bit;
    return 0;
}

int setOptionAGC(AGC* agc, const char* key, const char* value) {
    if (agc == nullptr || key == nullptr || value == nullptr) return -1;
    if (std::strcmp(key, "AGC_OPTION_DOAGC") == 0) return setFlag(agc, AGC_APPLY, value);
    if (std::strcmp(key, "AGC_OPTION_DOTRACE") == 0) return setFlag(agc, AGC_TRACE, value);
    if (std::strcmp(key, "AGC_LEN_BLOCK") == 0) return setBlockLength(agc, value);
    if (std::strcmp(key, "AGC_GAIN_PARAM") == 0) return setGainParameters(agc, value);
    return -1;
}

int getOptionAGC(AGC* agc, const char* key, char* text) {
    if (agc == nullptr || key == nullptr || text == nullptr) return -1;
    if (std::strcmp(key, "AGC_OPTION_DOAGC") == 0)
        std::strcpy(text, (agc->options & AGC_APPLY) ? "1" : "0");
    else if (std::strcmp(key, "AGC_OPTION_DOTRACE") == 0)
        std::strcpy(text, (agc->options & AGC_TRACE) ? "1" : "0");
    else if (std::strcmp(key, "AGC_LEN_BLOCK") == 0)
        std::sprintf(text, "%d", agc->blockLength);
    else if (std::strcmp(key, "AGC_GAIN_PARAM") == 0)
        std::sprintf(text, "%f,%f,%f,%f", agc->lowLevel, agc->gainAtLow, agc->highLevel, agc->gainAtHigh);
    else
        return -1;
    return 0;
}

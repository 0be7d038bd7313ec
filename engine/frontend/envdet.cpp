#include "envdet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stageopt.h"

EnvDet* createEnvDet(int flags) {
    EnvDet* probe = static_cast<EnvDet*>(std::calloc(1, sizeof(EnvDet)));
    if (probe == nullptr) return nullptr;
    probe->keptCapacity = 16000;
    probe->kept = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * probe->keptCapacity));
    if (probe->kept == nullptr) {
        std::free(probe);
        return nullptr;
    }
    probe->frameLength = (flags & 1) ? 80 : 160;
    probe->noiseLevel = 300;
    probe->loudFramesNeeded = 2;
    probe->framesToExamine = 9;
    return probe;
}

int resetEnvDet(EnvDet* probe) {
    probe->keptCount = 0;
    probe->loudFrames = 0;
    probe->framesExamined = 0;
    probe->decided = 0;
    return 0;
}

static int keep(EnvDet* probe, int n, const int16_t* pcm) {
    uint64_t needed = static_cast<uint64_t>(probe->keptCount) + n;
    if (needed > UINT32_MAX / 2) return -1;
    if (needed > probe->keptCapacity) {
        uint32_t capacity = probe->keptCapacity;
        while (capacity < needed) capacity *= 2;
        int16_t* grown = static_cast<int16_t*>(std::realloc(probe->kept, sizeof(int16_t) * capacity));
        if (grown == nullptr) return -1;
        probe->kept = grown;
        probe->keptCapacity = capacity;
    }
    std::memcpy(probe->kept + probe->keptCount, pcm, sizeof(int16_t) * n);
    probe->keptCount = static_cast<uint32_t>(needed);
    return 0;
}

int doEnvDet(EnvDet* probe, int nSamples, const int16_t* pcm) {
    if (probe->decided) return ENVDET_DECIDED_BEFORE;
    if (pcm == nullptr || nSamples <= 0) return ENVDET_UNDECIDED;
    if (keep(probe, nSamples, pcm) != 0) return -1;
    const int frame = static_cast<int>(probe->frameLength);
    for (int start = 0; start + frame <= nSamples; start += frame) {
        probe->framesExamined += 1;
        float sum = 0.0f;
        for (int i = 0; i < frame; ++i) sum += static_cast<float>(std::abs(pcm[start + i]));
        float level = sum / static_cast<float>(frame);
        if (level > static_cast<float>(probe->noiseLevel))
            probe->loudFrames += 1;
        else if (probe->loudFrames > 0)
            probe->loudFrames -= 1;
        if (probe->loudFrames > probe->loudFramesNeeded) {
            probe->decided = 1;
            return ENVDET_NOISY;
        }
        if (probe->framesExamined > probe->framesToExamine) {
            probe->decided = 1;
            return ENVDET_QUIET;
        }
    }
    return ENVDET_UNDECIDED;
}

void freeEnvDet(EnvDet* probe) {
    if (probe == nullptr) return;
    std::free(probe->kept);
    std::free(probe);
}

int setOptionEnvDet(EnvDet* probe, const char* key, const char* value) {
    if (probe == nullptr || key == nullptr || value == nullptr) return -1;
    long number = 0;
    if (readIntOption(value, &number) != 0 || number < 0 || number > UINT32_MAX) return -1;
    if (std::strcmp(key, "ENVDET_NOISEENERGY") == 0)
        probe->noiseLevel = static_cast<uint32_t>(number);
    else if (std::strcmp(key, "ENVDET_LEN_NOISEFRAME") == 0)
        probe->loudFramesNeeded = static_cast<uint32_t>(number);
    else
        return -1;
    return 0;
}

int getOptionEnvDet(EnvDet* probe, const char* key, char* text) {
    if (probe == nullptr || key == nullptr || text == nullptr) return -1;
    if (std::strcmp(key, "ENVDET_NOISEENERGY") == 0)
        std::sprintf(text, "%d", static_cast<int>(probe->noiseLevel));
    else if (std::strcmp(key, "ENVDET_LEN_NOISEFRAME") == 0)
        std::sprintf(text, "%d", static_cast<int>(probe->loudFramesNeeded));
    else
        return -1;
    return 0;
}

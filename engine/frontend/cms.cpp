#include "cms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stageopt.h"

// Sizes the mean, accumulator, pending buffer and pole weights for the current dimensions.
// Frames already pending keep their place when the input dimension stays the same.
static int initCMS(CMS* cms, int previousInputDim) {
    uint32_t capacity = 101u * static_cast<uint32_t>(cms->inputDim);
    if (cms->pendingCapacity > capacity) capacity = cms->pendingCapacity;
    float* pending = static_cast<float*>(std::realloc(cms->pending, sizeof(float) * capacity));
    if (pending == nullptr) return -1;
    cms->pending = pending;
    cms->pendingCapacity = capacity;
    if (previousInputDim != cms->inputDim) cms->pendingCount = 0;

    float* mean = static_cast<float*>(std::calloc(cms->cmsDim, sizeof(float)));
    float* accumulator = static_cast<float*>(std::calloc(cms->cmsDim, sizeof(float)));
    float* weights = nullptr;
    if (cms->options & CMS_POLE_FILTERING) {
        weights = static_cast<float*>(std::malloc(sizeof(float) * cms->cmsDim));
        if (weights != nullptr) {
            weights[0] = 1.0f;
            for (int i = 1; i < cms->cmsDim; ++i) weights[i] = cms->gamma * weights[i - 1];
        }
    }
    if (mean == nullptr || accumulator == nullptr || ((cms->options & CMS_POLE_FILTERING) && weights == nullptr)) {
        std::free(mean);
        std::free(accumulator);
        std::free(weights);
        return -1;
    }
    std::free(cms->mean);
    std::free(cms->accumulator);
    std::free(cms->poleWeights);
    cms->mean = mean;
    cms->accumulator = accumulator;
    cms->poleWeights = weights;
    cms->framesInBlock = 0;
    return 0;
}

CMS* createCMS(int inputDim, int cmsDim) {
    if (inputDim <= 0 || cmsDim <= 0 || cmsDim > inputDim) return nullptr;
    CMS* cms = static_cast<CMS*>(std::calloc(1, sizeof(CMS)));
    if (cms == nullptr) return nullptr;
    cms->options = CMS_ONLINE_UPDATE | CMS_POLE_FILTERING | CMS_INIT_EVERY_UTTERANCE;
    cms->inputDim = inputDim;
    cms->cmsDim = cmsDim;
    cms->blockLength = 100;
    cms->forgetFactor = 0.95f;
    cms->gamma = 0.95f;
    if (initCMS(cms, inputDim) != 0) {
        closeCMS(cms);
        return nullptr;
    }
    return cms;
}

// The mean file is read into the accumulator first, so that a short file leaves the
// mean as it was.
static int readMeanFile(CMS* cms) {
    if (cms->meanPath[0] == '\0') return 0;
    FILE* f = std::fopen(cms->meanPath, "rb");
    if (f == nullptr) return 0;
    size_t n = std::fread(cms->accumulator, sizeof(float), cms->cmsDim, f);
    std::fclose(f);
    if (n != static_cast<size_t>(cms->cmsDim)) return 0;
    std::memcpy(cms->mean, cms->accumulator, sizeof(float) * cms->cmsDim);
    return 1;
}

int resetCMS(CMS* cms) {
    cms->pendingCount = 0;
    cms->framesInBlock = 0;
    int fromFile = (cms->options & CMS_INIT_FROM_FILE) ? readMeanFile(cms) : 0;
    if (fromFile) cms->estimateValid = 1;
    if (!fromFile && (cms->options & CMS_INIT_EVERY_UTTERANCE)) {
        cms->estimateValid = 0;
        std::memset(cms->mean, 0, sizeof(float) * cms->cmsDim);
        cms->updateCount = 0;
    }
    std::memset(cms->accumulator, 0, sizeof(float) * cms->cmsDim);
    cms->frameCounter = 0;
    return 0;
}

static void updateCMS(CMS* cms) {
    cms->updateCount += 1;
    int n = cms->updateCount;
    float w = 0.0f;
    if (cms->estimateValid) w = (cms->options & CMS_RUNNING_AVERAGE) ? 1.0f - 1.0f / n : cms->forgetFactor;
    if (cms->framesInBlock == 0) return;
    float frames = static_cast<float>(cms->framesInBlock);
    for (int i = 0; i < cms->cmsDim; ++i) {
        float blockMean = cms->poleWeights != nullptr ? (cms->poleWeights[i] / frames) * cms->accumulator[i]
                                                      : cms->accumulator[i] / frames;
        float kept = w * cms->mean[i];
        cms->mean[i] = static_cast<float>(kept + (1.0 - static_cast<double>(w)) * blockMean);
        cms->accumulator[i] = 0.0f;
    }
    cms->framesInBlock = 0;
    cms->estimateValid = 1;
}

static void writeNormalised(const CMS* cms, const float* frame, float* out) {
    for (int i = 0; i < cms->cmsDim; ++i) out[i] = frame[i] - cms->mean[i];
    std::memcpy(out + cms->cmsDim, frame + cms->cmsDim, sizeof(float) * (cms->inputDim - cms->cmsDim));
}

static void releasePending(CMS* cms, int* nOut, float* out) {
    for (int p = 0; p < cms->pendingCount; p += cms->inputDim) {
        writeNormalised(cms, cms->pending + p, out + *nOut);
        *nOut += cms->inputDim;
    }
    cms->pendingCount = 0;
}

static int holdFrame(CMS* cms, const float* frame) {
    uint32_t needed = static_cast<uint32_t>(cms->pendingCount + cms->inputDim);
    if (needed > cms->pendingCapacity) {
        uint32_t capacity = cms->pendingCapacity * 2;
        while (capacity < needed) capacity *= 2;
        float* grown = static_cast<float*>(std::realloc(cms->pending, sizeof(float) * capacity));
        if (grown == nullptr) {
            std::fprintf(stderr, "MEM REALLOC ERROR: doCMS(%u)\n", capacity);
            return -1;
        }
        cms->pending = grown;
        cms->pendingCapacity = capacity;
    }
    std::memcpy(cms->pending + cms->pendingCount, frame, sizeof(float) * cms->inputDim);
    cms->pendingCount += cms->inputDim;
    return 0;
}

int doCMS(CMS* cms, int nIn, const float* in, int* nOut, float* out) {
    *nOut = 0;
    if (in == nullptr) {
        if (!cms->estimateValid) updateCMS(cms);
        releasePending(cms, nOut, out);
        return 0;
    }
    for (int f = 0; f + cms->inputDim <= nIn; f += cms->inputDim) {
        const float* frame = in + f;
        if (cms->estimateValid) {
            writeNormalised(cms, frame, out + *nOut);
            *nOut += cms->inputDim;
        } else if (holdFrame(cms, frame) != 0) {
            return -1;
        }
        if (!cms->estimateValid || (cms->options & CMS_ONLINE_UPDATE)) {
            for (int i = 0; i < cms->cmsDim; ++i) cms->accumulator[i] += frame[i];
            cms->framesInBlock += 1;
        }
        if ((cms->options & CMS_ONLINE_UPDATE) && cms->blockLength != 0 && cms->frameCounter > 0 &&
            cms->frameCounter % cms->blockLength == 0) {
            updateCMS(cms);
            releasePending(cms, nOut, out);
        }
        cms->frameCounter += 1;
    }
    return 0;
}

void setCMS(CMS* cms, const float* mean) {
    std::memcpy(cms->mean, mean, sizeof(float) * cms->cmsDim);
    cms->estimateValid = 1;
}

void closeCMS(CMS* cms) {
    if (cms == nullptr) return;
    std::free(cms->pending);
    std::free(cms->mean);
    std::free(cms->poleWeights);
    std::free(cms->accumulator);
    std::free(cms);
}

int pendingFloatsCMS(const CMS* cms) {
    return cms->pendingCount;
}

static void setBit(CMS* cms, uint32_t bit, const char* value) {
    if (readFlagOption(value))
        cms->options |= bit;
    else
        cms->options &= ~bit;
}

struct CmsFlagKey {
    const char* key;
    uint32_t bit;
};

static const CmsFlagKey kCmsFlags[] = {
    {"CMS_OPTION_ONLINEUPDATE", CMS_ONLINE_UPDATE},
    {"CMS_OPTION_POLEFILTERING", CMS_POLE_FILTERING},
    {"CMS_OPTION_INITFROMFILE", CMS_INIT_FROM_FILE},
    {"CMS_OPTION_INITCMSFOREVERYUTTER", CMS_INIT_EVERY_UTTERANCE},
    {"CMS_OPTION_USEESTGCMS", CMS_RUNNING_AVERAGE},
};

// A rebuild that fails puts the previous settings back, so the stage never runs with
// buffers that do not match its dimensions.
static int rebuild(CMS* cms, const CMS& before) {
    if (initCMS(cms, before.inputDim) == 0) return 0;
    cms->options = before.options;
    cms->gamma = before.gamma;
    cms->cmsDim = before.cmsDim;
    cms->inputDim = before.inputDim;
    return -1;
}

int setOptionCMS(CMS* cms, const char* key, const char* value) {
    if (cms == nullptr || key == nullptr || value == nullptr) return -1;
    CMS before = *cms;
    for (const CmsFlagKey& flag : kCmsFlags) {
        if (std::strcmp(key, flag.key) != 0) continue;
        setBit(cms, flag.bit, value);
        return flag.bit == CMS_POLE_FILTERING ? rebuild(cms, before) : 0;
    }
    long number = 0;
    double real = 0.0;
    if (std::strcmp(key, "CMS_LEN_BLOCK") == 0) {
        if (readIntOption(value, &number) != 0 || number < 0 || number > INT32_MAX) return -1;
        cms->blockLength = static_cast<int32_t>(number);
        return 0;
    }
    if (std::strcmp(key, "CMS_FORGETFACTOR") == 0) {
        if (readRealOption(value, &real) != 0) return -1;
        cms->forgetFactor = static_cast<float>(real);
        return 0;
    }
    if (std::strcmp(key, "CMS_POLEFILTERING_GAMMA") == 0) {
        if (readRealOption(value, &real) != 0) return -1;
        cms->gamma = static_cast<float>(real);
        return rebuild(cms, before);
    }
    if (std::strcmp(key, "CMS_OPTION_CMSFILENAME") == 0) {
        if (value[0] == '\0' || std::strcmp(value, "NULL") == 0) {
            cms->meanPath[0] = '\0';
            return 0;
        }
        if (std::strlen(value) >= sizeof cms->meanPath) return -1;
        std::strcpy(cms->meanPath, value);
        return 0;
    }
    if (std::strcmp(key, "CMS_CMSDIM") == 0) {
        if (readIntOption(value, &number) != 0 || number < 1 || number > cms->inputDim) return -1;
        cms->cmsDim = static_cast<int32_t>(number);
        return rebuild(cms, before);
    }
    if (std::strcmp(key, "CMS_INPUTDIM") == 0) {
        if (readIntOption(value, &number) != 0 || number < 1 || number > INT32_MAX / 202) return -1;
        cms->inputDim = static_cast<int32_t>(number);
        if (cms->cmsDim > cms->inputDim) cms->cmsDim = cms->inputDim;
        return rebuild(cms, before);
    }
    return -1;
}

int getOptionCMS(CMS* cms, const char* key, char* text) {
    if (cms == nullptr || key == nullptr || text == nullptr) return -1;
    for (const CmsFlagKey& flag : kCmsFlags) {
        if (std::strcmp(key, flag.key) == 0) {
            std::strcpy(text, (cms->options & flag.bit) ? "1" : "0");
            return 0;
        }
    }
    if (std::strcmp(key, "CMS_LEN_BLOCK") == 0)
        std::sprintf(text, "%d", cms->blockLength);
    else if (std::strcmp(key, "CMS_FORGETFACTOR") == 0)
        std::sprintf(text, "%f", cms->forgetFactor);
    else if (std::strcmp(key, "CMS_POLEFILTERING_GAMMA") == 0)
        std::sprintf(text, "%f", cms->gamma);
    else if (std::strcmp(key, "CMS_OPTION_CMSFILENAME") == 0)
        std::strcpy(text, cms->meanPath);
    else if (std::strcmp(key, "CMS_CMSDIM") == 0)
        std::sprintf(text, "%d", cms->cmsDim);
    else
        return -1;
    return 0;
}

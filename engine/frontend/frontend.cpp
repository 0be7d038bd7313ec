#include "frontend.h"

#include <cstdlib>
#include <cstring>

#include "stageopt.h"

FrontEnd* createFrontEnd(int flags) {
    FrontEnd* fe = static_cast<FrontEnd*>(std::calloc(1, sizeof(FrontEnd)));
    if (fe == nullptr) return nullptr;
    bool narrow = (flags & FE_8KHZ) != 0;
    fe->options = static_cast<uint32_t>(flags) | 0x14a;
    fe->frameShift = narrow ? 80 : 160;
    fe->detectorOutCapacity = narrow ? 8000 : 16000;
    fe->wfOutCapacity = narrow ? 80 : 160;
    fe->pendingCapacity = narrow ? 4000 : 8000;
    fe->storeCapacity = 5200;
    fe->workCapacity = 10600;
    bool built = (fe->carry = static_cast<int16_t*>(std::calloc(fe->frameShift, sizeof(int16_t)))) != nullptr &&
                 (fe->workA = static_cast<float*>(std::calloc(fe->workCapacity, sizeof(float)))) != nullptr &&
                 (fe->workB = static_cast<float*>(std::calloc(fe->workCapacity, sizeof(float)))) != nullptr &&
                 (fe->agc = createAGC()) != nullptr && (fe->wf = createWF(flags)) != nullptr &&
                 (fe->epdMan = createEpdMan(nullptr, flags)) != nullptr &&
                 (fe->mfcc = createMFCC(flags)) != nullptr;
    if (built) {
        fe->baseDim = static_cast<uint32_t>(fe->mfcc->outputDim);
        int base = fe->mfcc->outputDim;
        built = (fe->cms = createCMS(base, base)) != nullptr && (fe->delta = createDelta(base, base)) != nullptr &&
                (fe->lda = createLDA(base)) != nullptr && (fe->dynFeat = createDynFeat(base, base)) != nullptr &&
                (fe->detectorOut = static_cast<int16_t*>(std::calloc(fe->detectorOutCapacity, sizeof(int16_t)))) != nullptr &&
                (fe->wfOut = static_cast<int16_t*>(std::calloc(fe->wfOutCapacity, sizeof(int16_t)))) != nullptr &&
                (fe->store = static_cast<float*>(std::malloc(sizeof(float) * fe->storeCapacity))) != nullptr &&
                (fe->pending = static_cast<int16_t*>(std::calloc(fe->pendingCapacity, sizeof(int16_t)))) != nullptr;
    }
    if (!built) {
        closeFrontEnd(fe);
        return nullptr;
    }
    return fe;
}

void closeFrontEnd(FrontEnd* fe) {
    if (fe == nullptr) return;
    closeFileOption(&fe->inputDump);
    std::free(fe->carry);
    std::free(fe->workA);
    std::free(fe->workB);
    closeAGC(fe->agc);
    closeWF(fe->wf);
    closeEpdMan(fe->epdMan);
    closeMFCC(fe->mfcc);
    closeCMS(fe->cms);
    closeDelta(fe->delta);
    closeLDA(fe->lda);
    freeDynFeat(fe->dynFeat);
    freeEnvDet(fe->envDet);
    std::free(fe->detectorOut);
    std::free(fe->wfOut);
    std::free(fe->store);
    std::free(fe->pending);
    std::free(fe);
}

uint32_t chainOutputDim(const FrontEnd* fe, const char** key, int* value, int* given) {
    const struct {
        bool active;
        int inputDim;
        int outputDim;
        const char* key;
    } stages[] = {
        {(fe->options & FE_DOCMS) != 0, fe->cms->inputDim, fe->cms->inputDim, "CMS_INPUTDIM"},
        {(fe->options & FE_DODELTA) != 0, fe->delta->inputDim, fe->delta->outputDim, "DELTA_INPUTDIM"},
        {(fe->options & (FE_DODELTA | FE_DODYNFEAT)) == FE_DODYNFEAT, static_cast<int>(fe->dynFeat->inputDim),
         static_cast<int>(fe->dynFeat->outputDim), "DYNFEAT_INPUTDIM"},
        {(fe->options & FE_DOLDA) != 0, fe->lda->inputDim, fe->lda->outputDim, "LDA_INPUTDIM"},
    };
    int width = fe->mfcc->outputDim;
    for (const auto& stage : stages) {
        if (!stage.active) continue;
        if (stage.inputDim != width) {
            if (key != nullptr) *key = stage.key;
            if (value != nullptr) *value = stage.inputDim;
            if (given != nullptr) *given = width;
            return 0;
        }
        width = stage.outputDim;
    }
    return static_cast<uint32_t>(width);
}

int resetFrontEnd(FrontEnd* fe) {
    fe->carryCount = 0;
    fe->frameCounter = 0;
    fe->storedCount = 0;
    resetAGC(fe->agc);
    resetEpdMan(fe->epdMan);
    resetWF(fe->wf);
    resetMFCC(fe->mfcc);
    resetCMS(fe->cms);
    resetDelta(fe->delta);
    resetDynFeat(fe->dynFeat);
    resetLDA(fe->lda);
    if (fe->options & FE_DOAUTOWF) {
        if (fe->envDet == nullptr) fe->envDet = createEnvDet(static_cast<int>(fe->options & FE_8KHZ));
        if (fe->envDet != nullptr) resetEnvDet(fe->envDet);
    }
    reopenFileOption(fe->inputDumpPath, &fe->inputDump, "wb");
    fe->baseDim = static_cast<uint32_t>(fe->mfcc->outputDim);
    const char* key = nullptr;
    int value = 0;
    fe->outputDim = chainOutputDim(fe, &key, &value, nullptr);
    if (fe->outputDim == 0) {
        std::fprintf(stderr, "Wrong options for frontend(%s, %d)\n", key, value);
        return -1;
    }
    return 0;
}

// Frames that do not fit the pending buffer beside the carried samples are left out,
// oldest first.
int resetFrontEndExt(FrontEnd* fe, int nFrames) {
    int count = 0;
    bool keepAudio = nFrames > 0 && (fe->epdMan->lastResult & 8) && !(fe->options & (FE_DOAGC | FE_DOEPDAFTERWF));
    if (keepAudio) {
        int room = (static_cast<int>(fe->pendingCapacity) - fe->carryCount) / fe->frameShift;
        if (nFrames > room) nFrames = room;
        count = getLastSignalEpdMan(fe->epdMan, nFrames * fe->frameShift, fe->pending);
    }
    std::memcpy(fe->pending + count, fe->carry, sizeof(int16_t) * fe->carryCount);
    fe->pendingCount = count + fe->carryCount;
    return resetFrontEnd(fe);
}

int getIntValueFrontEnd(FrontEnd* fe, const char* name, int* value) {
    if (fe == nullptr || name == nullptr || value == nullptr) return -1;
    if (std::strcmp(name, "FRONTEND_LENFRAME") == 0) {
        *value = fe->frameShift;
        return 0;
    }
    if (std::strcmp(name, "FRONTEND_OUTDIM") != 0) return -1;
    if (fe->outputDim == 0) {
        std::fprintf(stderr, "out dim not determined yet. reset first\n");
        return -1;
    }
    *value = static_cast<int>(fe->outputDim);
    return 0;
}

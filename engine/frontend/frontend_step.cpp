#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend.h"
#include "stageopt.h"

// Work floats one call of the feature chain may need: every frame that can come out of
// each active stage (the new one, those the mean subtraction holds, and the flushes of the
// delta and stacking stages) at the width that stage gives.
static uint64_t workNeeded(const FrontEnd* fe, int count) {
    uint64_t held = (fe->options & FE_DOCMS) ? static_cast<uint64_t>(pendingFloatsCMS(fe->cms)) : 0;
    uint64_t frames = (count + held) / fe->baseDim + 1;
    uint64_t needed = frames * fe->baseDim;
    if (fe->options & FE_DODELTA) {
        frames += DELTA_RING_LENGTH;
        needed = std::max(needed, frames * static_cast<uint32_t>(fe->delta->outputDim));
    } else if (fe->options & FE_DODYNFEAT) {
        needed = std::max(needed, frames * fe->dynFeat->outputDim);
    }
    if (fe->options & FE_DOLDA) {
        frames += static_cast<uint32_t>(fe->lda->stackLength);
        needed = std::max(needed, frames * static_cast<uint32_t>(fe->lda->outputDim));
    }
    return needed;
}

static int growWork(FrontEnd* fe, uint64_t needed) {
    if (needed <= fe->workCapacity) return 0;
    uint64_t capacity = fe->workCapacity;
    while (capacity < needed) capacity *= 2;
    float* a = capacity <= UINT32_MAX ? static_cast<float*>(std::realloc(fe->workA, sizeof(float) * capacity)) : nullptr;
    if (a != nullptr) fe->workA = a;
    float* b = a != nullptr ? static_cast<float*>(std::realloc(fe->workB, sizeof(float) * capacity)) : nullptr;
    if (b == nullptr) {
        std::fprintf(stderr, "MEM REALLOC ERROR: processFrameFx(%d)\n", static_cast<int>(capacity));
        return -1;
    }
    fe->workB = b;
    fe->workCapacity = static_cast<uint32_t>(capacity);
    return 0;
}

// One conditioning stage: its step on what the previous stage gave, then at the end of
// input its flush appended; the result lands in the other work buffer.
template <typename Stage>
static int runStage(Stage* stage, int (*step)(Stage*, int, const float*, int*, float*), bool flush, float** current,
                    float** other, int* count) {
    int n = 0;
    if (*count != 0 && step(stage, *count, *current, &n, *other) != 0) return -1;
    if (flush) {
        int tail = 0;
        if (step(stage, 0, nullptr, &tail, *other + n) != 0) return -1;
        n += tail;
    }
    std::swap(*current, *other);
    *count = n;
    return 0;
}

static void moveIntraLogEnergyToEnd(const FrontEnd* fe, float* out, int count) {
    const uint32_t dim = fe->outputDim, position = fe->baseDim - 1;
    if (fe->baseDim == 0 || dim <= position) return;
    for (int f = 0; f + static_cast<int>(dim) <= count; f += dim) {
        float* frame = out + f;
        float moved = frame[position];
        std::memmove(frame + position, frame + position + 1, sizeof(float) * (dim - position - 1));
        frame[dim - 1] = moved;
    }
}

// The feature chain on n samples (null: end of input, flushing the stages).
static int processFrameFx(FrontEnd* fe, int n, const int16_t* samples, int* count, float* out) {
    *count = 0;
    // Options changed since the reset may no longer chain, or give frames of another width
    // than the caller was told.
    if (chainOutputDim(fe, nullptr, nullptr, nullptr) != fe->outputDim) return -1;
    int c = 0;
    if (samples != nullptr && doMFCC(fe->mfcc, n, samples, &c, fe->workA) != 0) return -1;
    if (growWork(fe, workNeeded(fe, c)) != 0) return -1;
    const bool flush = samples == nullptr;
    float* current = fe->workA;
    float* other = fe->workB;
    if ((fe->options & FE_DOCMS) && runStage(fe->cms, doCMS, flush, &current, &other, &c) != 0) return -1;
    if (fe->options & FE_DODELTA) {
        if (runStage(fe->delta, doDelta, flush, &current, &other, &c) != 0) return -1;
    } else if (fe->options & FE_DODYNFEAT) {
        if (runStage(fe->dynFeat, doDynFeat, false, &current, &other, &c) != 0) return -1;
    }
    if ((fe->options & FE_DOLDA) && runStage(fe->lda, doLDA, flush, &current, &other, &c) != 0) return -1;
    std::memcpy(out, current, sizeof(float) * c);
    if (fe->options & FE_SWAPINTRALOGE) moveIntraLogEnergyToEnd(fe, out, c);
    *count = c;
    return 0;
}

static int statusOf(int detectorResult) {
    switch (detectorResult) {
        case EPD_ONSET: return FE_ONSET;
        case EPD_SPEECH:
        case EPD_TRAILING_SILENCE:
        case EPD_RESUMED: return FE_DETECTING;
        case EPD_OFFSET_CANDIDATE: return FE_OFFSET;
        case EPD_END: return FE_DETECTED;
        case EPD_RESET: return FE_RESET;
        case EPD_RESTART: return FE_RESTART;
        default: return FE_NOISE;
    }
}

// The feature chain on frames the detector released, through the Wiener filter when it
// runs after the detector.
static int analyseReleased(FrontEnd* fe, int released, float* out, int* count) {
    const bool filterAfter = (fe->options & FE_DOWF) && !(fe->options & (FE_DOEPDAFTERWF | FE_DOWFFOREPDONLY));
    for (int f = 0; f + fe->frameShift <= released; f += fe->frameShift) {
        const int16_t* frame = fe->detectorOut + f;
        int n = fe->frameShift;
        if (filterAfter) {
            processFrameWF(fe->wf, fe->frameShift, frame, &n, fe->wfOut);
            frame = fe->wfOut;
            if (n == 0) continue;
        }
        int c = 0;
        if (processFrameFx(fe, n, frame, &c, out + *count) != 0) return -1;
        *count += c;
    }
    return 0;
}

static int processFrameWithoutDetector(FrontEnd* fe, int n, int16_t* samples, int* count, float* out) {
    if ((fe->options & FE_DOWF) && samples != nullptr) {
        int w = 0;
        processFrameWF(fe->wf, n, samples, &w, fe->wfOut);
        return w != 0 ? processFrameFx(fe, w, fe->wfOut, count, out) : 0;
    }
    return processFrameFx(fe, n, samples, count, out);
}

// One frame (null samples: end of input); returns its status bits or -1.
static int processFrame(FrontEnd* fe, int n, int16_t* samples, int* count, float* out) {
    *count = 0;
    fe->frameCounter += 1;
    if (fe->frameCounter <= fe->framesToIgnore) return FE_NOISE;
    if ((fe->options & FE_DOAGC) && samples != nullptr) doAGC(fe->agc, samples, n);
    if (!(fe->options & FE_DOEPD)) return processFrameWithoutDetector(fe, n, samples, count, out) != 0 ? -1 : FE_NOISE;

    const int16_t* analysed = samples;
    const int16_t* kept = nullptr;
    int analysedCount = samples != nullptr ? n : 0;
    if ((fe->options & (FE_DOEPDAFTERWF | FE_DOWFFOREPDONLY)) && samples != nullptr) {
        processFrameWF(fe->wf, n, samples, &analysedCount, fe->wfOut);
        if (analysedCount == 0) return FE_NOISE;
        analysed = fe->wfOut;
        if (!(fe->options & FE_DOEPDAFTERWF)) kept = samples;
    }
    int released = 0;
    int result = doEpdMan(fe->epdMan, analysedCount, analysed, &released, fe->detectorOut, kept);
    int status = statusOf(result);
    if (result == EPD_RESET || result == EPD_RESTART) {
        resetWF(fe->wf);
        resetMFCC(fe->mfcc);
        resetCMS(fe->cms);
        resetDelta(fe->delta);
        resetLDA(fe->lda);
    }
    if (fe->epdMan->timeOut) status |= FE_TIMEOUT;
    if (analyseReleased(fe, released, out, count) != 0) return -1;
    if (result == EPD_END) {
        int c = 0;
        if (processFrameFx(fe, 0, nullptr, &c, out + *count) != 0) return -1;
        *count += c;
    }
    return status;
}

static int storeFeatures(FrontEnd* fe, const float* features, int count) {
    uint64_t needed = static_cast<uint64_t>(fe->storedCount) + count;
    if (needed > fe->storeCapacity) {
        uint64_t capacity = fe->storeCapacity;
        while (capacity < needed) capacity *= 2;
        float* grown = capacity <= UINT32_MAX ? static_cast<float*>(std::realloc(fe->store, sizeof(float) * capacity)) : nullptr;
        if (grown == nullptr) return -1;
        fe->store = grown;
        fe->storeCapacity = static_cast<uint32_t>(capacity);
    }
    std::memcpy(fe->store + fe->storedCount, features, sizeof(float) * count);
    fe->storedCount = static_cast<uint32_t>(needed);
    return 0;
}

// Returns the status of the probe's decision step, or 1 to go on with the samples.
static int consultProbe(FrontEnd* fe, int nSamples, int16_t* pcm, int* nOut, float* out) {
    int verdict = doEnvDet(fe->envDet, nSamples, pcm);
    if (verdict == ENVDET_UNDECIDED || verdict < 0) return verdict;
    if (verdict == ENVDET_QUIET || verdict == ENVDET_NOISY) {
        if (verdict == ENVDET_NOISY)
            fe->options |= FE_DOEPDAFTERWF | FE_DOWF;
        else
            fe->options &= ~(FE_DOEPDAFTERWF | FE_DOWF);
        return stepFrameFrontEnd(fe, static_cast<int>(fe->envDet->keptCount), fe->envDet->kept, nOut, out);
    }
    return 1;
}

// Every frame a step analyses (those of its samples, the carried and pending ones, and while the
// noise probe has not decided those it keeps and replays) may release a whole detector output
// buffer of held-back frames; each analysed frame leaves the feature chain at most once, beside
// the frames the stages hold now and those the flush at the end of an utterance adds.
long stepOutputBoundFrontEnd(const FrontEnd* fe, int nSamples) {
    if (fe == nullptr || fe->outputDim == 0 || nSamples < 0) return -1;
    uint64_t samples = static_cast<uint64_t>(nSamples) + fe->carryCount + fe->pendingCount;
    if ((fe->options & FE_DOAUTOWF) && fe->envDet != nullptr && !fe->envDet->decided) samples += fe->envDet->keptCount;
    const uint64_t steps = samples / fe->frameShift + 1;
    const uint64_t perStep = (fe->options & FE_DOEPD) ? fe->detectorOutCapacity : fe->frameShift;
    uint64_t frames = steps * perStep / fe->mfcc->frameShift + 1;
    if (fe->options & FE_DOCMS) frames += pendingFloatsCMS(fe->cms) / fe->cms->inputDim;
    if (fe->options & FE_DODELTA)
        frames += fe->delta->ringLength;
    else if (fe->options & FE_DODYNFEAT)
        frames += fe->dynFeat->windowLength;
    if (fe->options & FE_DOLDA) frames += fe->lda->stackLength;
    return static_cast<long>(frames * fe->outputDim);
}

int stepFrameFrontEnd(FrontEnd* fe, int nSamples, int16_t* pcm, int* nOut, float* out) {
    *nOut = 0;
    // Without a successful reset the width of a frame is not known.
    if (fe == nullptr || out == nullptr || (pcm != nullptr && nSamples < 0) || fe->outputDim == 0) return -1;
    if ((fe->options & FE_DOAUTOWF) && fe->envDet != nullptr && !fe->envDet->decided) {
        int probe = consultProbe(fe, nSamples, pcm, nOut, out);
        if (probe != 1) return probe;
    }
    if (pcm != nullptr)
        dumpSamples(fe->inputDump, pcm, nSamples);
    else
        closeFileOption(&fe->inputDump);

    int status = 0;
    if (fe->pendingCount != 0) {
        int count = fe->pendingCount;
        fe->pendingCount = 0;
        status = stepFrameFrontEnd(fe, count, fe->pending, nOut, out);
        if (status < 0) return status;
    }
    const int fromPending = *nOut;
    bool restarted = false;
    if (pcm == nullptr) {
        int c = 0;
        status = processFrame(fe, 0, nullptr, &c, out + *nOut);
        if (status < 0) return -1;
        *nOut += c;
    } else {
        const int shift = fe->frameShift;
        int position = 0;
        for (;;) {
            int16_t* frame;
            if (fe->carryCount > 0) {
                int missing = shift - fe->carryCount;
                if (nSamples - position < missing) break;
                std::memcpy(fe->carry + fe->carryCount, pcm + position, sizeof(int16_t) * missing);
                position += missing;
                fe->carryCount = 0;
                frame = fe->carry;
            } else {
                if (nSamples - position < shift) break;
                frame = pcm + position;
                position += shift;
            }
            int c = 0;
            const int start = *nOut;
            int frameStatus = processFrame(fe, shift, frame, &c, out + start);
            if (frameStatus < 0) return -1;
            *nOut += c;
            status |= frameStatus;
            if (frameStatus == FE_RESET || frameStatus == FE_RESTART) {
                std::memmove(out, out + start, sizeof(float) * c);
                *nOut = c;
                restarted = true;
            }
            if ((status & FE_DETECTED) && (fe->options & FE_DOEPD)) break;
        }
        if (!(status & FE_DETECTED) || !(fe->options & FE_DOEPD)) {
            int remainder = nSamples - position;
            std::memcpy(fe->carry + fe->carryCount, pcm + position, sizeof(int16_t) * remainder);
            fe->carryCount += remainder;
        }
    }
    if (fe->options & FE_STOREFEATINMEMORY) {
        if (restarted) fe->storedCount = 0;
        const int from = restarted ? 0 : fromPending;
        if (storeFeatures(fe, out + from, *nOut - from) != 0) return -1;
    }
    return status;
}

#include "epd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "stageopt.h"

static const EpdPoint kDefaultOnset[] = {{50, 500},   {150, 700},   {300, 1500},  {400, 1800},
                                         {500, 2000}, {1000, 3000}, {2000, 5000}, {4000, 10000}};
static const EpdPoint kDefaultOffset[] = {{1000, 500}, {3000, 1000}, {5000, 2000}, {10000, 4000}};

static int createStore(SampleStore* store, uint32_t capacity) {
    store->samples = static_cast<int16_t*>(std::malloc(sizeof(int16_t) * capacity));
    store->capacity = store->samples != nullptr ? capacity : 0;
    store->count = 0;
    return store->samples != nullptr ? 0 : -1;
}

static int appendToStore(SampleStore* store, const int16_t* samples, int n) {
    uint64_t needed = static_cast<uint64_t>(store->count) + n;
    if (needed > store->capacity) {
        uint64_t capacity = store->capacity;
        while (capacity < needed) capacity *= 2;
        int16_t* grown =
            capacity > UINT32_MAX ? nullptr
                                  : static_cast<int16_t*>(std::realloc(store->samples, sizeof(int16_t) * capacity));
        if (grown == nullptr) {
            std::fputs("realloc error\n", stderr);
            return -1;
        }
        store->samples = grown;
        store->capacity = static_cast<uint32_t>(capacity);
    }
    std::memcpy(store->samples + store->count, samples, sizeof(int16_t) * n);
    store->count = static_cast<uint32_t>(needed);
    return 0;
}

EPD* createEPD(void* /*unused*/, int flags) {
    EPD* e = static_cast<EPD*>(std::calloc(1, sizeof(EPD)));
    if (e == nullptr) return nullptr;
    e->loudLevel = 5000.0f;
    e->noiseUpdateFactor = 0.95f;
    e->speechUpdateFactor = 0.95f;
    e->onsetWait = 3;
    e->onsetDropLimit = 2;
    e->onsetGapLimit = 3;
    e->trailingSilence = 40;
    e->resumeLimit = 1;
    e->shortestUtterance = 6;
    e->frontMargin = 40;
    e->minSpeechVariance = 10.0f;
    e->minConfidentVariance = 90.0f;
    e->minimumLevel = 100.0f;
    e->enableDefault = 1;
    e->leadingSilence = 10;
    e->storeReleased = 1;
    e->storeInput = 1;
    e->onsetPointCount = sizeof kDefaultOnset / sizeof kDefaultOnset[0];
    std::copy(kDefaultOnset, kDefaultOnset + e->onsetPointCount, e->onsetTable);
    e->offsetPointCount = sizeof kDefaultOffset / sizeof kDefaultOffset[0];
    std::copy(kDefaultOffset, kDefaultOffset + e->offsetPointCount, e->offsetTable);
    e->options = EPD_OPTION_DODCFILT;
    e->state = EPD_IDLE;
    e->frameLength = (flags & 1) ? 80 : 160;
    e->historyLength = EPD_HISTORY_LENGTH;
    e->trailingSilenceInEffect = e->trailingSilence;
    e->enabled = e->enableDefault;
    uint32_t oneSecond = (flags & 1) ? 8000 : 16000;
    e->ring = createRBUF(EPD_RING_FRAMES, e->frameLength, sizeof(int16_t));
    e->dcFilter = createDCFILT();
    e->filtered = static_cast<float*>(std::calloc(e->frameLength, sizeof(float)));
    if (e->ring == nullptr || e->dcFilter == nullptr || e->filtered == nullptr ||
        createStore(&e->released, oneSecond) != 0 || createStore(&e->input, oneSecond) != 0) {
        closeEPD(e);
        return nullptr;
    }
    return e;
}

int resetEPD(EPD* e) {
    e->state = EPD_IDLE;
    e->frameNumber = e->speechStart = e->speechEnd = 0;
    e->level = 0;
    e->smoothedLevel = e->noiseLevel = e->levelMean = e->levelSquareMean = e->levelVariance = 0.0f;
    e->longTermPeak = e->shortTermPeak = e->threshold = 0.0f;
    e->voicingCode = e->unvoicedCode = 0;
    e->speechLevelSum = 0.0f;
    e->speechLevelCount = 0;
    e->speechLength = 0;
    e->counter = 0;
    e->released.count = e->input.count = 0;
    e->enabled = e->enableDefault;
    e->trailingSilenceInEffect = e->trailingSilence;
    std::fill(e->history, e->history + EPD_HISTORY_LENGTH, 0.0f);
    reopenFileOption(e->outputDumpPath, &e->outputDump, "wb");
    resetDCFILT(e->dcFilter);
    return 0;
}

void closeEPD(EPD* e) {
    if (e == nullptr) return;
    closeFileOption(&e->inputDump);
    closeFileOption(&e->outputDump);
    closeFileOption(&e->logFile);
    closeRBUF(e->ring);
    freeDCFILT(e->dcFilter);
    std::free(e->filtered);
    std::free(e->released.samples);
    std::free(e->input.samples);
    std::free(e);
}

static float historyAt(const EPD* e, uint32_t frame) {
    return e->history[frame % EPD_HISTORY_LENGTH];
}

static int32_t measureLevel(EPD* e, const int16_t* samples) {
    int n = e->frameLength;
    int64_t sum;
    if (e->options & EPD_OPTION_DODCFILT) {
        doDCFILT(e->dcFilter, samples, n, e->filtered);
        float total = 0.0f;
        for (int i = 0; i < n; ++i) total += e->filtered[i] < 0 ? -e->filtered[i] : e->filtered[i];
        sum = static_cast<int64_t>(total);
    } else {
        sum = 0;
        for (int i = 0; i < n; ++i) sum += samples[i] < 0 ? -samples[i] : samples[i];
    }
    int64_t level = sum / (n / 2);
    return static_cast<int32_t>(std::min<int64_t>(level, 32768));
}

// Threshold read from a table of points by linear interpolation, held flat outside it.
static float interpolate(const EpdPoint* points, int count, float x) {
    if (x < points[0].x) return static_cast<float>(points[0].y);
    if (x >= points[count - 1].x) return static_cast<float>(points[count - 1].y);
    for (int i = 1; i < count; ++i) {
        if (x < points[i].x) {
            float rise = static_cast<float>(static_cast<double>(points[i].y) - points[i - 1].y);
            float run = static_cast<float>(static_cast<double>(points[i].x) - points[i - 1].x);
            float slope = rise / run;
            return points[i].y + slope * (x - points[i].x);
        }
    }
    return static_cast<float>(points[count - 1].y);
}

static bool inSpeechStates(uint32_t state) {
    return state >= EPD_ONSET && state <= EPD_END;
}

static float meanSpeechLevel(const EPD* e) {
    return e->speechLevelCount != 0 ? e->speechLevelSum / e->speechLevelCount : 0.0f;
}

static bool isVoiceFrame(EPD* e) {
    uint32_t state = e->state;
    e->unvoicedCode = 0;
    if (inSpeechStates(state) || state == EPD_RESTART) {
        // Before the first voiced speech frame of a loud start the mean lies above every point.
        float x = e->speechLevelCount != 0 ? meanSpeechLevel(e) : static_cast<float>(INT32_MAX);
        e->threshold = interpolate(e->offsetTable, e->offsetPointCount, x);
    } else {
        e->threshold = interpolate(e->onsetTable, e->onsetPointCount, e->noiseLevel);
    }
    bool loudEnough = e->smoothedLevel > e->threshold && e->level > e->minimumLevel;
    bool voiced = false;
    e->voicingCode = 0;
    switch (state) {
        case EPD_SILENCE:
            voiced = loudEnough;
            if (voiced) e->voicingCode = 3;
            break;
        case EPD_ONSET_CANDIDATE:
        case EPD_ONSET_GAP:
            voiced = loudEnough;
            if (voiced) e->voicingCode = 5;
            break;
        case EPD_ONSET:
        case EPD_SPEECH:
            if (e->speechLength > e->shortestUtterance && e->levelVariance < e->minSpeechVariance) {
                e->voicingCode = 4;
            } else if (loudEnough) {
                voiced = true;
                e->voicingCode = 7;
            } else {
                e->voicingCode = e->threshold > e->smoothedLevel ? 10 : 8;
            }
            break;
        case EPD_OFFSET_CANDIDATE:
        case EPD_TRAILING_SILENCE:
        case EPD_RESUMED:
            if (e->levelVariance < e->minSpeechVariance) {
                e->voicingCode = 6;
            } else if (loudEnough) {
                voiced = true;
                e->voicingCode = 9;
            }
            break;
        case EPD_END:
        case EPD_RESET:
        case EPD_IDLE:
            voiced = e->smoothedLevel > e->loudLevel;
            if (voiced) e->voicingCode = 1;
            break;
        default:
            voiced = true;
            e->voicingCode = 11;
            break;
    }
    return voiced;
}

static bool peakGreater(float a, float b) {
    return static_cast<int>(a - b) > 0;
}

// Mean of the highest peaks in count history values from start: one peak per 50 frames.
static float getPeak(const float* history, uint32_t start, uint32_t count) {
    const uint32_t length = EPD_HISTORY_LENGTH;
    if (count <= 1) return history[start % length];
    float peaks[200];
    int peakCount = 0;
    uint32_t largest = start % length, smallest = start % length;
    bool rising = true;
    for (uint32_t i = 1; i < count; ++i) {
        uint32_t index = (start + i) % length;
        float v = history[index];
        if (v > history[largest]) largest = index;
        if (v < history[smallest]) smallest = index;
        if (rising) {
            if (v < history[largest] - 100.0f) {
                if (peakCount < 200) peaks[peakCount++] = history[largest];
                smallest = index;
                rising = false;
            }
        } else if (v > history[smallest] + 100.0f) {
            largest = index;
            rising = true;
        }
    }
    if (peakCount == 0) return history[start % length];
    std::sort(peaks, peaks + peakCount, peakGreater);
    int wanted = static_cast<int>(count / 50 + 1);
    float sum = 0.0f;
    for (int i = 0; i < std::min(wanted, peakCount); ++i) sum += peaks[i];
    return sum / wanted;
}

// 1 when the level envelope rose sharply, 2 when it fell, else 0.
static int isEnvChanged(EPD* e) {
    e->longTermPeak = getPeak(e->history, e->frameNumber + 1, 100);
    e->shortTermPeak = getPeak(e->history, e->frameNumber + 101, 50);
    double longPeak = e->longTermPeak, shortPeak = e->shortTermPeak;
    if (longPeak > 1000.0 && 0.3 * shortPeak > longPeak) return 1;
    if (shortPeak < 2000.0 && shortPeak > 1000.0 && 0.3 * longPeak > shortPeak) return 2;
    return 0;
}

static void trackNoise(EPD* e, float factor) {
    float earlier = e->frameNumber > 10 ? historyAt(e, e->frameNumber - 10) : static_cast<float>(e->level);
    e->noiseLevel = factor * e->noiseLevel + (1.0f - factor) * earlier;
}

static void blend(float* value, float factor, float sample) {
    *value = factor * *value + (1.0f - factor) * sample;
}

// First frame of a possible utterance: counters, levels and variance start again.
static void beginSegment(EPD* e, uint32_t speechStart) {
    e->counter = 1;
    e->speechLength = 1;
    e->segmentLevel = e->smoothedLevel;
    e->varianceCount = 1;
    e->varianceSum = e->levelVariance;
    e->speechStart = speechStart;
}

// Runs the transition of the current state; *first is set to the first frame to release
// (0 = nothing), the release always ending with the current frame.
static void runStateMachine(EPD* e, float factor, uint32_t* first) {
    const float s = e->speechUpdateFactor;
    const uint32_t frame = e->frameNumber;
    bool voiced = isVoiceFrame(e);
    uint32_t from = e->state;
    switch (from) {
        case EPD_SILENCE:
            if (voiced) {
                beginSegment(e, frame > e->frontMargin ? frame - e->frontMargin : 1);
                e->speechEnd = 0;
                e->state = EPD_ONSET_CANDIDATE;
            } else {
                e->counter += 1;
                trackNoise(e, factor);
            }
            return;
        case EPD_ONSET_CANDIDATE:
            if (voiced && e->counter > e->onsetWait - 2) {
                e->counter = 1;
                e->speechLevelSum = e->smoothedLevel;
                e->speechLevelCount = 1;
                e->state = EPD_ONSET;
                *first = e->speechStart;
            } else if (voiced) {
                e->counter += 1;
                blend(&e->segmentLevel, s, e->smoothedLevel);
            } else if (e->counter < e->onsetDropLimit) {
                e->counter = 1;
                trackNoise(e, factor);
                e->state = EPD_SILENCE;
            } else {
                e->savedOnsetCounter = e->counter;
                e->counter = 1;
                e->state = EPD_ONSET_GAP;
            }
            break;
        case EPD_ONSET_GAP:
            if (voiced) {
                e->counter += e->savedOnsetCounter;
                e->segmentLevel = e->smoothedLevel;
                e->state = EPD_ONSET_CANDIDATE;
            } else if (e->counter > e->onsetGapLimit) {
                e->counter = 1;
                e->state = EPD_SILENCE;
            } else {
                e->counter += 1;
                blend(&e->segmentLevel, factor, e->smoothedLevel);
            }
            break;
        case EPD_ONSET:
        case EPD_SPEECH: {
            int envelope = (e->envelopeDetection && e->counter > 150) ? isEnvChanged(e) : 0;
            *first = frame;
            if (envelope == 1) {
                e->speechStart = frame - 50;
                e->speechLength = 100;
                e->state = EPD_RESTART;
                *first = e->speechStart;
            } else if (envelope == 2) {
                e->savedSpeechCounter = e->counter;
                e->counter = 1;
                e->segmentLevel = e->smoothedLevel;
                e->noiseLevel = e->smoothedLevel;
                e->state = EPD_OFFSET_CANDIDATE;
            } else if (voiced) {
                e->counter += 1;
                blend(&e->segmentLevel, s, e->smoothedLevel);
                e->speechLevelCount += 1;
                e->speechLevelSum += e->smoothedLevel;
                e->state = EPD_SPEECH;
            } else {
                e->savedSpeechCounter = e->counter;
                e->counter = 1;
                e->segmentLevel = e->smoothedLevel;
                e->state = EPD_OFFSET_CANDIDATE;
            }
            break;
        }
        case EPD_OFFSET_CANDIDATE:
        case EPD_TRAILING_SILENCE:
            *first = frame;
            if (voiced) {
                e->savedOffsetCounter = e->counter;
                e->counter = 1;
                e->savedSegmentLevel = e->segmentLevel;
                e->segmentLevel = e->smoothedLevel;
                e->state = EPD_RESUMED;
            } else if (e->counter <= e->trailingSilenceInEffect) {
                e->counter += 1;
                blend(&e->segmentLevel, factor, e->smoothedLevel);
                e->state = EPD_TRAILING_SILENCE;
            } else if (e->speechLength > e->shortestUtterance) {
                e->speechEnd = frame;
                e->state = EPD_END;
            } else {
                e->released.count = 0;
                e->state = EPD_RESET;
                *first = 0;
            }
            break;
        case EPD_RESUMED:
            *first = frame;
            if (voiced && e->counter <= e->resumeLimit) {
                e->counter += 1;
                blend(&e->segmentLevel, s, e->smoothedLevel);
            } else if (voiced) {
                e->speechLength = e->counter + e->speechLength + e->savedOffsetCounter;
                e->counter = e->counter + e->savedOffsetCounter + e->savedSpeechCounter;
                e->state = EPD_SPEECH;
            } else {
                e->counter += e->savedOffsetCounter;
                e->segmentLevel = e->savedSegmentLevel;
                e->state = EPD_TRAILING_SILENCE;
            }
            break;
        case EPD_END:
        case EPD_RESET:
        case EPD_IDLE:
            if (voiced) {
                beginSegment(e, frame);
                e->speechLevelCount = 1;
                e->speechLevelSum = e->smoothedLevel;
                e->state = EPD_SPEECH;
                *first = frame;
            } else {
                e->counter = 1;
                e->speechStart = e->speechEnd = e->speechLength = 0;
                e->noiseLevel = e->smoothedLevel;
                e->varianceSum = 0.0f;
                e->varianceCount = 0;
                e->state = EPD_SILENCE;
            }
            return;
        case EPD_RESTART:
            e->segmentLevel = e->smoothedLevel;
            e->counter = 1;
            e->varianceCount = 1;
            e->varianceSum = e->levelVariance;
            e->state = EPD_SPEECH;
            *first = frame;
            return;
        default:
            std::fputs("ERROR at epd_logic: shoulnot be here\n", stderr);
            e->state = EPD_SILENCE;
            return;
    }
    // Common bookkeeping of the onset, speech and offset states.
    e->varianceSum += e->levelVariance;
    e->varianceCount += 1;
    if (from <= EPD_SPEECH) e->speechLength += 1;
}

// Copies frames first .. current frame from the ring, oldest first, no more than the
// ring and one second of output hold.
static int releaseFrames(EPD* e, uint32_t first, int16_t* out) {
    uint32_t last = e->frameNumber;
    uint32_t oldest = last >= EPD_MAX_RELEASE_FRAMES ? last - EPD_MAX_RELEASE_FRAMES + 1 : 1;
    if (first < oldest) first = oldest;
    int n = 0;
    for (uint32_t f = first; f <= last; ++f) n += rbuf_get(e->ring, f, out + n);
    return n;
}

static void writeLogLine(EPD* e) {
    FILE* f = e->logFile;
    std::fprintf(f, "%d %d %d ", e->frameNumber, e->state, e->level);
    std::fprintf(f, "%f %f ", e->smoothedLevel, e->noiseLevel);
    std::fprintf(f, "%d ", e->unvoicedCode);
    std::fprintf(f, "%f %f %f ", e->levelMean, e->levelSquareMean, e->levelVariance);
    std::fprintf(f, "%d ", e->voicingCode);
    std::fprintf(f, "%f %f ", e->longTermPeak, e->shortTermPeak);
    std::fprintf(f, "%d ", e->enabled);
    std::fprintf(f, "%f ", e->threshold);
    std::fprintf(f, "%f ", meanSpeechLevel(e));
    std::fputc('\n', f);
}

static int endOfInput(EPD* e, int n, int* nOut) {
    if (n != 0 && n != e->frameLength) return -1;
    *nOut = 0;
    if (e->state >= EPD_ONSET && e->state <= EPD_RESUMED) return EPD_END;
    e->speechStart = e->speechEnd = 0;
    return EPD_IDLE;
}

// The first frames only collect levels; the last of them sets the first noise estimate,
// or starts the utterance at once when the stream is loud from its start.
static void leadingSilenceFrame(EPD* e, uint32_t* first) {
    uint32_t frame = e->frameNumber;
    if (frame < e->leadingSilence) {
        e->state = EPD_SILENCE;
        return;
    }
    float total = 0.0f;
    for (uint32_t f = 1; f <= frame; ++f) total += historyAt(e, f);
    float mean = total / static_cast<float>(e->leadingSilence);
    if (mean > e->loudLevel) {
        beginSegment(e, 1);
        e->speechLevelSum = mean;
        e->noiseLevel = 0.0f;
        e->state = EPD_ONSET;
        *first = 1;
    } else {
        e->levelMean = e->smoothedLevel;
        e->levelSquareMean = e->smoothedLevel * e->smoothedLevel;
        e->levelVariance = 0.0f;
        e->noiseLevel = mean;
        e->state = EPD_SILENCE;
    }
}

static void chooseTrailingSilence(EPD* e) {
    for (int i = 0; i < e->trailingPointCount; ++i) {
        if (e->speechLength <= static_cast<uint32_t>(e->trailingTable[i].x)) break;
        e->trailingSilenceInEffect = static_cast<uint32_t>(e->trailingTable[i].y);
    }
}

int doEPD(EPD* e, int n, const int16_t* samples, int* nOut, int16_t* out, const int16_t* kept) {
    if (samples == nullptr) return endOfInput(e, n, nOut);
    if (n != e->frameLength) return -1;
    *nOut = 0;
    const int16_t* keep = kept != nullptr ? kept : samples;
    if (e->storeInput && appendToStore(&e->input, keep, n) != 0) return -1;
    e->frameNumber += 1;
    e->timeOut = 0;
    rbuf_put(e->ring, e->frameNumber, keep);
    dumpSamples(e->inputDump, keep, n);
    chooseTrailingSilence(e);

    e->level = measureLevel(e, samples);
    e->history[e->frameNumber % EPD_HISTORY_LENGTH] = static_cast<float>(e->level);
    e->smoothedLevel = (e->level + historyAt(e, e->frameNumber - 1)) * 0.5f;
    float factor = e->frameNumber > e->leadingSilence
                       ? e->noiseUpdateFactor
                       : e->noiseUpdateFactor / e->leadingSilence * e->frameNumber;

    uint32_t first = 0;
    if (e->frameNumber <= e->leadingSilence) {
        leadingSilenceFrame(e, &first);
    } else {
        blend(&e->levelMean, factor, e->smoothedLevel);
        blend(&e->levelSquareMean, factor, e->smoothedLevel * e->smoothedLevel);
        e->levelVariance = e->levelSquareMean - e->levelMean * e->levelMean;
        if (e->longestSpeech != 0 && e->speechLength > e->longestSpeech)
            e->timeOut = 1;
        else if (e->longestInput != 0 && e->frameNumber > e->longestInput)
            e->timeOut = 1;
        runStateMachine(e, factor, &first);
    }

    if (first != 0) {
        int released = releaseFrames(e, first, out);
        if (e->storeReleased && appendToStore(&e->released, out, released) != 0) return -1;
        dumpSamples(e->outputDump, out, released);
        *nOut = released;
    }
    if (e->logFile != nullptr) writeLogLine(e);
    return static_cast<int>(e->state);
}

int getEPDSpeechInterval(EPD* e, int* start, int* end, int adjust) {
    if (!inSpeechStates(e->state)) {
        *start = *end = 0;
        return 0;
    }
    *start = static_cast<int>(e->speechStart);
    if (e->speechEnd == 0) {
        *end = static_cast<int>(e->frameNumber);
    } else {
        *end = static_cast<int>(e->speechEnd);
        if (adjust) *end += 30 - static_cast<int>(e->trailingSilenceInEffect);
    }
    return 0;
}

int getEPDFrameEnergy(EPD* e) {
    return e->level;
}

int sampleStoreLength(const SampleStore* store) {
    return store != nullptr ? static_cast<int>(store->count) : 0;
}

int copySampleStore(const SampleStore* store, int16_t* dst, int max) {
    int n = std::min(sampleStoreLength(store), std::max(max, 0));
    if (n > 0) std::memcpy(dst, store->samples, sizeof(int16_t) * n);
    return n;
}

int16_t* sampleStoreBuffer(SampleStore* store, int* n) {
    *n = sampleStoreLength(store);
    return *n != 0 ? store->samples : nullptr;
}

int getEPDInputSignalLength(EPD* e) { return sampleStoreLength(&e->input); }
int getEPDInputSignal(EPD* e, int16_t* dst, int max) { return copySampleStore(&e->input, dst, max); }
int16_t* getEPDInputSignalBuffer(EPD* e, int* n) { return sampleStoreBuffer(&e->input, n); }
int getEPDDetectedSignalLength(EPD* e) { return sampleStoreLength(&e->released); }
int getEPDDetectedSignal(EPD* e, int16_t* dst, int max) { return copySampleStore(&e->released, dst, max); }
int16_t* getEPDDetectedSignalBuffer(EPD* e, int* n) { return sampleStoreBuffer(&e->released, n); }

int getLastSignalEPD(EPD* e, int nSamples, int16_t* dst) {
    uint32_t frames = nSamples > 0 ? static_cast<uint32_t>(nSamples / e->frameLength) : 0;
    frames = std::min({frames, e->frameNumber, static_cast<uint32_t>(EPD_RING_FRAMES)});
    int n = 0;
    for (uint32_t f = e->frameNumber - frames + 1; f <= e->frameNumber; ++f)
        n += rbuf_get(e->ring, f, dst + n);
    return n;
}

int compConfidenceEPD(EPD* e) {
    return inSpeechStates(e->state) && e->varianceCount != 0 &&
           e->varianceSum / e->varianceCount > e->minConfidentVariance;
}

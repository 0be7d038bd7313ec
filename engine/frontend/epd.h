// End-point detector: a twelve-state machine over frame levels and background noise that
// finds each utterance and releases its frames, with a front margin, for analysis.
#pragma once
#include <cstdint>
#include <cstdio>

#include "dcfilt.h"
#include "ringbuf.h"

enum EpdState {
    EPD_SILENCE = 0,
    EPD_ONSET_CANDIDATE = 1,
    EPD_ONSET_GAP = 2,
    EPD_ONSET = 3,
    EPD_SPEECH = 4,
    EPD_OFFSET_CANDIDATE = 5,
    EPD_TRAILING_SILENCE = 6,
    EPD_RESUMED = 7,
    EPD_END = 8,
    EPD_RESET = 9,
    EPD_IDLE = 10,
    EPD_RESTART = 11,
};

enum { EPD_RING_FRAMES = 200, EPD_HISTORY_LENGTH = 150, EPD_MAX_ONSET_POINTS = 30, EPD_MAX_TS_POINTS = 10 };

// At most one second of audio (the front end's detector output buffer) is released per frame.
enum { EPD_MAX_RELEASE_FRAMES = 100 };

struct EpdPoint {
    int32_t x;
    int32_t y;
};

struct SampleStore {
    uint32_t capacity;
    uint32_t count;
    int16_t* samples;
};

struct EPD {
    float loudLevel;
    float noiseUpdateFactor;
    float speechUpdateFactor;
    uint32_t onsetWait;
    uint32_t onsetDropLimit;
    uint32_t onsetGapLimit;
    uint32_t trailingSilence;
    uint32_t resumeLimit;
    uint32_t shortestUtterance;
    uint32_t longestSpeech;
    uint32_t longestInput;
    uint32_t frontMargin;
    float minSpeechVariance;
    float minConfidentVariance;
    float minimumLevel;
    uint32_t envelopeDetection;
    int32_t enableDefault;
    uint32_t leadingSilence;
    int32_t storeReleased;
    int32_t storeInput;
    int32_t onsetPointCount;
    int32_t offsetPointCount;
    EpdPoint onsetTable[EPD_MAX_ONSET_POINTS];
    EpdPoint offsetTable[EPD_MAX_ONSET_POINTS];
    int32_t trailingPointCount;
    EpdPoint trailingTable[EPD_MAX_TS_POINTS];
    char logPath[256];
    char inputDumpPath[256];
    char outputDumpPath[256];
    uint32_t options;  // 0x2: level measured on DC-filtered samples

    uint32_t state;
    uint32_t frameNumber;
    uint32_t speechStart;
    uint32_t speechEnd;
    int32_t level;
    float longTermPeak;
    float shortTermPeak;
    int32_t enabled;
    int32_t unvoicedCode;
    float smoothedLevel;
    float noiseLevel;
    float speechLevelSum;
    uint32_t speechLevelCount;
    float levelMean;
    float levelSquareMean;
    float segmentLevel;
    float savedSegmentLevel;
    float levelVariance;
    float varianceSum;
    int32_t varianceCount;
    uint32_t trailingSilenceInEffect;
    uint32_t counter;
    uint32_t savedOnsetCounter;
    uint32_t savedSpeechCounter;
    uint32_t savedOffsetCounter;
    uint32_t speechLength;
    RBUF* ring;
    int32_t frameLength;
    float history[EPD_HISTORY_LENGTH];
    int32_t historyLength;
    int32_t voicingCode;
    int32_t timeOut;
    float threshold;
    SampleStore released;
    SampleStore input;
    DCFILT* dcFilter;
    float* filtered;  // one frame of DC-filtered samples
    FILE* inputDump;
    FILE* outputDump;
    FILE* logFile;
};

enum { EPD_OPTION_DODCFILT = 0x2 };

// unused is ignored; flags bit 0 = 8 kHz (else 16 kHz).
EPD* createEPD(void* unused, int flags);
int resetEPD(EPD* epd);
void closeEPD(EPD* epd);
// One frame of n samples (null = end of input). The level is measured on samples, the
// ring keeps kept (or samples when kept is null). Returns the state, -1 on failure;
// *nOut = samples released into out.
int doEPD(EPD* epd, int n, const int16_t* samples, int* nOut, int16_t* out, const int16_t* kept);
int setOptionEPD(EPD* epd, const char* key, const char* value);
int getOptionEPD(EPD* epd, const char* key, char* text);

// Reading a sample store; a null store reads as empty.
int sampleStoreLength(const SampleStore* store);
int copySampleStore(const SampleStore* store, int16_t* dst, int max);
int16_t* sampleStoreBuffer(SampleStore* store, int* n);

int getEPDSpeechInterval(EPD* epd, int* start, int* end, int adjust);
int getEPDFrameEnergy(EPD* epd);
int getEPDInputSignalLength(EPD* epd);
int getEPDInputSignal(EPD* epd, int16_t* dst, int max);
int16_t* getEPDInputSignalBuffer(EPD* epd, int* n);
int getEPDDetectedSignalLength(EPD* epd);
int getEPDDetectedSignal(EPD* epd, int16_t* dst, int max);
int16_t* getEPDDetectedSignalBuffer(EPD* epd, int* n);
int getLastSignalEPD(EPD* epd, int nSamples, int16_t* dst);
int compConfidenceEPD(EPD* epd);

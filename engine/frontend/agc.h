// Automatic gain control: scales each utterance by one gain chosen at its start from
// the peak moving-average level of the previous utterance, attenuating loud talkers.
#pragma once
#include <cstdint>

enum { AGC_APPLY = 0x1, AGC_TRACE = 0x2 };

struct AGC {
    int32_t options;
    float gain;
    float peakLevel;
    float* levelRing;  // levels of the last blockLength frames; carried across utterances
    int32_t blockLength;
    int32_t frameCounter;
    float highLevel;
    float lowLevel;
    float gainAtLow;
    float gainAtHigh;
};

AGC* createAGC();
int resetAGC(AGC* agc);
// Measures the frame and scales it in place; a null pcm does nothing.
int doAGC(AGC* agc, int16_t* pcm, int n);
void closeAGC(AGC* agc);
int setOptionAGC(AGC* agc, const char* key, const char* value);
int getOptionAGC(AGC* agc, const char* key, char* text);

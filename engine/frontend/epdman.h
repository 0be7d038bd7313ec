// EPD manager: runs the detector instances on each frame, picks the one whose result
// counts, writes its own dumps and turns an ended utterance that fails validation into a reset.
#pragma once
#include <cstdint>
#include <cstdio>

#include "epd.h"
#include "svalidate.h"

enum { EPDMAN_OPTION_DOSV = 0x10000 };

struct EpdMan {
    uint32_t instanceCount;
    FILE* inputDump;
    FILE* outputDump;
    char inputDumpPath[512];
    char outputDumpPath[512];
    int32_t lastResult;
    int32_t winner;  // -1 = none
    int32_t timeOut;
    EPD** instances;
    SV* validator;
    int32_t options;
};

// unused is handed to createEPD; flags bit 0 = 8 kHz (else 16 kHz).
EpdMan* createEpdMan(void* unused, int flags);
int resetEpdMan(EpdMan* man);
// One frame (null samples = end of input); returns the detector result 0 to 11, or -1
// for a sample count other than 0, 80 and 160. *nOut = samples released into out.
int doEpdMan(EpdMan* man, int n, const int16_t* samples, int* nOut, int16_t* out, const int16_t* kept);
// index -1 addresses every instance; a key may end in ":" and one digit instead.
int setOptionEpdMan(EpdMan* man, const char* key, const char* value, int index);
int getOptionEpdMan(EpdMan* man, const char* key, char* text, int index);
void closeEpdMan(EpdMan* man);

int getEpdManInputSignalLength(EpdMan* man);
int getEpdManInputSignal(EpdMan* man, int16_t* dst, int max);
int16_t* getEpdManInputSignalBuffer(EpdMan* man, int* n);
int getLastSignalEpdMan(EpdMan* man, int nSamples, int16_t* dst);
int getEpdManDetectedSignalLength(EpdMan* man);
int getEpdManDetectedSignal(EpdMan* man, int16_t* dst, int max);
int16_t* getEpdManDetectedSignalBuffer(EpdMan* man, int* n);

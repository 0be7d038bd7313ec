#include "frontend_api.h"

#include <cstdio>

#include "frontend.h"

static FrontEnd* record(LFrontEnd* fe) {
    return static_cast<FrontEnd*>(fe);
}

LFrontEnd* createLFrontEndExt(int flags) { return createFrontEnd(flags); }
LFrontEnd* createLFrontEnd() { return createFrontEnd(0); }
int readOptionLFrontEnd(LFrontEnd* fe, const char* path) { return readOptionFrontEnd(record(fe), path); }
int checkOptionFileLFrontEnd(int flags, const char* path, char* fault, int size) {
    return checkOptionFileFrontEnd(flags, path, fault, size);
}
int checkOptionTextLFrontEnd(int flags, const char* text, int length, char* fault, int size) {
    return checkOptionTextFrontEnd(flags, text, length, fault, size);
}
int readOptionTextLFrontEnd(LFrontEnd* fe, const char* text, int length, char* fault, int size) {
    return readOptionTextFrontEnd(record(fe), text, length, fault, size);
}
int setOptionLFrontEnd(LFrontEnd* fe, const char* key, const char* value) {
    return setOptionFrontEnd(record(fe), key, value);
}
int getOptionLFrontEnd(LFrontEnd* fe, const char* key, char* text, int size) {
    return getOptionFrontEnd(record(fe), key, text, size);
}
void getAllOptionsLFrontEnd(LFrontEnd* fe) { showOptionsFrontEnd(record(fe), stdout); }
int resetLFrontEnd(LFrontEnd* fe) { return fe != nullptr ? resetFrontEnd(record(fe)) : -1; }
int resetLFrontEndExt(LFrontEnd* fe, int nFrames) { return fe != nullptr ? resetFrontEndExt(record(fe), nFrames) : -1; }
int getIntValueLFrontEnd(LFrontEnd* fe, const char* name, int* value) {
    return getIntValueFrontEnd(record(fe), name, value);
}
int stepFrameLFrontEnd(LFrontEnd* fe, int nSamples, short* pcm, int* nOut, float* out) {
    return stepFrameFrontEnd(record(fe), nSamples, pcm, nOut, out);
}
int stepFrameLFrontEndExt(LFrontEnd* fe, int nSamples, short* pcm, int* nOut, float* out) {
    return stepFrameFrontEnd(record(fe), nSamples, pcm, nOut, out);
}
long getLStepOutputBound(LFrontEnd* fe, int nSamples) { return stepOutputBoundFrontEnd(record(fe), nSamples); }
void closeLFrontEnd(LFrontEnd* fe) { closeFrontEnd(record(fe)); }

int getLFeatureLength(LFrontEnd* fe) { return getFeatureLength(record(fe)); }
float* getLFeatureBuffer(LFrontEnd* fe) { return getFeatureBuffer(record(fe)); }
int getLFeature(LFrontEnd* fe, float* dst, int max) { return getFeature(record(fe), dst, max); }
float* copyLFeatureVector(LFrontEnd* fe, int kind, int* n) { return copyFeatureVector(record(fe), kind, n); }

// The signal getters answer 0 or null for a null handle.
static short* noBuffer(int* n) {
    if (n != nullptr) *n = 0;
    return nullptr;
}

int getLInputSignalLength(LFrontEnd* fe) { return fe != nullptr ? getEpdManInputSignalLength(record(fe)->epdMan) : 0; }
int getLInputSignalExt(LFrontEnd* fe, short* dst, int max) {
    return fe != nullptr ? getEpdManInputSignal(record(fe)->epdMan, dst, max) : 0;
}
short* getLInputSignalBuffer(LFrontEnd* fe, int* n) {
    if (fe == nullptr) return noBuffer(n);
    return getEpdManInputSignalBuffer(record(fe)->epdMan, n);
}
int getLDetectedSignalLength(LFrontEnd* fe) {
    return fe != nullptr ? getEpdManDetectedSignalLength(record(fe)->epdMan) : 0;
}
int getLDetectedSignalExt(LFrontEnd* fe, short* dst, int max) {
    return fe != nullptr ? getEpdManDetectedSignal(record(fe)->epdMan, dst, max) : 0;
}
short* getLDetectedSignal(LFrontEnd* fe, int* n) { return getLDetectedSignalBuffer(fe, n); }
short* getLDetectedSignalBuffer(LFrontEnd* fe, int* n) {
    if (fe == nullptr) return noBuffer(n);
    return getEpdManDetectedSignalBuffer(record(fe)->epdMan, n);
}
int getLLastInputSignal(LFrontEnd* fe, int nSamples, short* dst) {
    return fe != nullptr ? getLastSignalEpdMan(record(fe)->epdMan, nSamples, dst) : 0;
}
int getLSpeechInterval(LFrontEnd* fe, int* start, int* end) { return getLSpeechIntervalExt(fe, start, end, 1); }
int getLSpeechIntervalExt(LFrontEnd* fe, int* start, int* end, int adjust) {
    *start = 0;
    *end = 0;
    EpdMan* man = fe != nullptr ? record(fe)->epdMan : nullptr;
    if (man != nullptr && man->winner >= 0) getEPDSpeechInterval(man->instances[man->winner], start, end, adjust);
    return 0;
}
int getLFrameEnergy(LFrontEnd* fe) { return fe != nullptr ? getEPDFrameEnergy(record(fe)->epdMan->instances[0]) : 0; }
const char* getLFrontEndVersion() { return "2015-09-30-13-55-17 3647:3721M"; }

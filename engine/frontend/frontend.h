// The front-end record behind every public handle: its stages, buffers and option flags,
// and the operations that the public interface forwards to.
#pragma once
#include <cstdint>
#include <cstdio>

#include "agc.h"
#include "cms.h"
#include "delta.h"
#include "dynfeat.h"
#include "envdet.h"
#include "epdman.h"
#include "lda.h"
#include "mfcc.h"
#include "wiener.h"

enum FrontEndOptionBits {
    FE_8KHZ = 0x1,
    FE_DODELTA = 0x2,
    FE_DOLDA = 0x4,
    FE_DOEPD = 0x8,
    FE_DOAGC = 0x10,
    FE_DOWF = 0x20,
    FE_DOMFCC = 0x40,
    FE_DOEPDAFTERWF = 0x80,
    FE_DOCMS = 0x100,
    FE_STOREFEATINMEMORY = 0x200,
    FE_DODYNFEAT = 0x800,
    FE_SWAPINTRALOGE = 0x1000,
    FE_DOAUTOWF = 0x2000,
    FE_DOWFFOREPDONLY = 0x4000,
    FE_DOEKF = 0x8000,
};

enum FrontEndStatusBits {
    FE_NOISE = 0,
    FE_DETECTING = 1,
    FE_DETECTED = 2,
    FE_RESET = 4,
    FE_ONSET = 8,
    FE_OFFSET = 16,
    FE_TIMEOUT = 32,
    FE_RESTART = 64,
};

// Longest option value text any stage writes.
enum { FE_OPTION_TEXT_MAX = 4096 };

struct FrontEnd {
    uint32_t options;
    int32_t frameShift;
    int16_t* carry;
    int32_t carryCount;
    AGC* agc;
    WF* wf;
    EpdMan* epdMan;
    MFCC* mfcc;
    CMS* cms;
    LDA* lda;
    Delta* delta;
    DynFeat* dynFeat;
    EnvDet* envDet;  // null until first needed
    float* workA;
    float* workB;
    uint32_t workCapacity;
    int16_t* detectorOut;
    int16_t* wfOut;
    float* store;
    int16_t* pending;
    uint32_t baseDim;
    uint32_t outputDim;
    uint32_t pendingCapacity;
    int32_t pendingCount;
    uint32_t detectorOutCapacity;
    uint32_t wfOutCapacity;
    uint32_t storedCount;
    uint32_t storeCapacity;
    uint32_t frameCounter;
    uint32_t framesToIgnore;
    char inputDumpPath[260];
    FILE* inputDump;
};

FrontEnd* createFrontEnd(int flags);
// Fixes the dimensions for a new utterance; -1 with the "Wrong options" line when a stage
// of the chain expects frames of another width than the stage before it gives. The front
// end then has no output dimension and its steps fail until a reset succeeds.
int resetFrontEnd(FrontEnd* fe);
// Floats per frame at the end of the active stages, each taking the width the one before
// gives; 0 when a stage does not fit, naming its input-dimension key and value and the width
// the stage before it gives (any pointer may be null).
uint32_t chainOutputDim(const FrontEnd* fe, const char** key, int* value, int* given);
int resetFrontEndExt(FrontEnd* fe, int nFrames);
void closeFrontEnd(FrontEnd* fe);
// pcm null = end of input; with gain control on, pcm is scaled in place.
int stepFrameFrontEnd(FrontEnd* fe, int nSamples, int16_t* pcm, int* nOut, float* out);
// The most floats a step of nSamples samples can write now; -1 before a successful reset.
long stepOutputBoundFrontEnd(const FrontEnd* fe, int nSamples);
int getIntValueFrontEnd(FrontEnd* fe, const char* name, int* value);

int setOptionFrontEnd(FrontEnd* fe, const char* key, const char* value);
// setOptionFrontEnd without its line on the error stream.
int routeOptionFrontEnd(FrontEnd* fe, const char* key, const char* value);
// Whether the key is one of the front end's own on/off flags (FRONTEND_OPTION_...).
bool isFlagKeyFrontEnd(const char* key);
// Writes at most size bytes, the terminating zero included; -1 for a key no one knows
// or a value that does not fit.
int getOptionFrontEnd(FrontEnd* fe, const char* key, char* text, int size);
int readOptionFrontEnd(FrontEnd* fe, const char* path);
// An option file checked as a model that holds it loads, with nothing written on the error
// stream: the output width of a front end created with flags and set up from path, or -1 with
// why in fault (at most size bytes, the terminating zero included). Every line that is not
// blank or a comment must be a KEY = VALUE the front end takes as written, each key once.
int checkOptionFileFrontEnd(int flags, const char* path, char* fault, int size);
// The same over an option file's text (length bytes).
int checkOptionTextFrontEnd(int flags, const char* text, int length, char* fault, int size);
// Sets fe up from an option file's text as the check reads it: 0, or -1 with the first fault.
int readOptionTextFrontEnd(FrontEnd* fe, const char* text, int length, char* fault, int size);
// Lists every key of the option table with its value, one "key = value" line each.
void showOptionsFrontEnd(FrontEnd* fe, FILE* out);

int getFeatureLength(FrontEnd* fe);
float* getFeatureBuffer(FrontEnd* fe);
int getFeature(FrontEnd* fe, float* dst, int max);
float* copyFeatureVector(FrontEnd* fe, int kind, int* n);

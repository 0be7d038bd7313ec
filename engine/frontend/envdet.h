// Start-of-stream noise probe: keeps the first samples of a stream and tells, within its
// first ten frames, whether the start is noisy (noise reduction wanted) or quiet.
#pragma once
#include <cstdint>

enum { ENVDET_UNDECIDED = 0, ENVDET_DECIDED_BEFORE = 1, ENVDET_QUIET = 2, ENVDET_NOISY = 3 };

struct EnvDet {
    int16_t* kept;
    uint32_t keptCount;
    uint32_t keptCapacity;
    uint32_t frameLength;
    uint32_t loudFrames;
    uint32_t framesExamined;
    int32_t decided;
    uint32_t noiseLevel;
    uint32_t loudFramesNeeded;
    uint32_t framesToExamine;
};

// flags bit 0 = 8 kHz (else 16 kHz).
EnvDet* createEnvDet(int flags);
int resetEnvDet(EnvDet* probe);
// Returns one of the ENVDET_ results, or -1 when the kept samples cannot grow.
int doEnvDet(EnvDet* probe, int nSamples, const int16_t* pcm);
void freeEnvDet(EnvDet* probe);
int setOptionEnvDet(EnvDet* probe, const char* key, const char* value);
int getOptionEnvDet(EnvDet* probe, const char* key, char* text);

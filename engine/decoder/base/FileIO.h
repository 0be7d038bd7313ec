// HTK feature files (12-byte header, frames of 4-byte values, optional byte swapping) and
// the affine linear transform applied to frames, with a tool that transforms a whole file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "NumberSet.h"

typedef struct ALT {
  int32_t dim;
  float* bias;
  float** matrix;  // dim rows of dim values
  int32_t active;  // only an active transform is applied
  float* scratch;  // dim values: the input set aside so that in and out may be one frame
} ALT;

int readHTKHeader(FILE* file, int64_t* nSamples, int64_t* samplePeriod, int16_t* sampleSize,
                  int16_t* parameterKind, int swap);
int writeHTKHeader(FILE* file, int64_t nSamples, int64_t samplePeriod, int16_t sampleSize, int16_t parameterKind,
                   int swap);
// 1 with n values in frame, or 0 when fewer than n values remain.
int readHTKFeature(FILE* file, int n, float* frame, int swap);
// As readHTKFeature, converted to the fixed-point feature format when a number set is given.
int readHTKFeatureExt(FILE* file, int n, float* frame, int swap, const NumberSet* numbers);
int readHTKFeature_memcpy(FILE* file, int n, float* block, int frames, int swap);
// Swaps the caller's frame in place when asked, then writes it; 1 when all n were written.
int writeHTKFeature(FILE* file, int n, float* frame, int swap);

ALT* createALT();
void freeALT(ALT* alt);
int readTMF2ALT(ALT* alt, const char* path, int binary);
int setALT(ALT* alt);
int unsetALT(ALT* alt);
int getALT(const ALT* alt);
int convertALTFrame(ALT* alt, const float* in, float* out);
int showALT(const ALT* alt);
// Writes a transformed copy of a feature file; 1, or -1 when a file cannot be opened or read.
int saveHTKFeature_ALT(ALT* alt, const char* inPath, const char* outPath, int swap, int withHeader);

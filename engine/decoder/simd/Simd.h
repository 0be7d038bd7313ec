// Four-lane single-precision, integer and handle vectors of the SIMD recogniser's images and
// phone instances, with their setters and displays.
#pragma once

#include <cstdint>
#include <cstdio>

typedef struct alignas(16) SFType {
  float v[4];
} SFType;
typedef struct alignas(16) SIType {
  int32_t v[4];
} SIType;
typedef struct alignas(16) SPType {
  uint32_t v[4];
} SPType;
static_assert(sizeof(SFType) == 16 && sizeof(SIType) == 16 && sizeof(SPType) == 16, "lane vectors are 16 bytes");

void setSFType(SFType* v, float f);
void setSIType(SIType* v, int32_t i);
void setSPType(SPType* v, uint32_t w);
void showSFType(FILE* file, const char* name, const SFType* v);
void showSIType(FILE* file, const char* name, const SIType* v);
void showSPType(FILE* file, const char* name, const SPType* v);
// Eight floats as two four-lane lines after the name.
void showVType(FILE* file, const char* name, const float* values);

// The fixed-point number format with which scores and features can be held as scaled
// integers, and the process-wide active set through which configured values are scaled.
#pragma once

#include <cstdint>
#include <cstdio>

typedef struct NumberSet {
  int32_t qPoint;    // fractional bits of scaled log scores
  int32_t featBits;  // total bits of a scaled feature value
  int32_t meanIN;    // entries of meanIP
  int32_t* meanIP;   // integer bits per feature dimension
  int32_t* shiftP;   // per-dimension shifts, kept and shown only
  int32_t shiftN;    // entries of shiftP
  float scale;       // 2^qPoint
} NumberSet;

NumberSet* createNumberSet();
// Reads the file form and makes the set active; 0, or -1 on a short read or a shift outside 0-30.
int readNumberSet(NumberSet* set, FILE* file);
// Also clears the active set when it is this set.
void freeNumberSet(NumberSet* set);
void setActiveNumberSet(NumberSet* set);
NumberSet* getActiveNumberSet();
void showNumberSet(const NumberSet* set, FILE* file);

float F2L(const NumberSet* set, float x);
float L2F(const NumberSet* set, float x);
// Scaled by the active set, or unchanged when none is active.
float constValue(float x);
float AF2L(float x);
float AL2F(float x);

int float2feat(const NumberSet* set, int n, const float* src, int srcN, float* dst, int clip);
int float2logType(const NumberSet* set, int n, const float* src, int srcN, float* dst);

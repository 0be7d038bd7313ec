// Addition of probabilities held as natural-log scores: the table form, the exact form and
// the maximum, one of which is the process-wide current procedure.
#pragma once

constexpr float LZERO = -1e10f;            // log zero
constexpr float LSMALL = -5e9f;            // a sum whose larger term is below this is log zero
constexpr float minLogExp = -23.02585f;    // ln 1e-10: differences below add nothing
constexpr float LADD_TABLE_LIMIT = -23.0f; // differences from here up to 0 use the table
constexpr float LADD_TABLE_STEP = 10000.0f;
constexpr int LADD_TABLE_SIZE = 230002;

// Entry i is ln(1 + e^(-i/10000)).
extern const float* const LAddTable;

typedef float (*LogAddProc)(float a, float b);

float logLookUpAdd(float a, float b);
float logAdd(float a, float b);
float logMax(float a, float b);
void setLogAddProc(LogAddProc proc);
LogAddProc getLogAddProc();

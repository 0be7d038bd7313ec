#include "LogAdd.h"

#include <cmath>

static float lAddEntries[LADD_TABLE_SIZE];

static bool fillLAddTable() {
  for (int i = 0; i < LADD_TABLE_SIZE; i++) lAddEntries[i] = (float)std::log1p(std::exp(-i / 10000.0));
  return true;
}

// Filled before main, so the table is ready before any recogniser exists.
[[maybe_unused]] static const bool lAddTableReady = fillLAddTable();
const float* const LAddTable = lAddEntries;

// Written while recognisers are configured, read by scoring on any thread.
static LogAddProc logAddProc = logLookUpAdd;

float logLookUpAdd(float a, float b) {
  float hi = b > a ? b : a;
  float d = (b > a ? a : b) - hi;
  if (d < minLogExp) return hi < LSMALL ? LZERO : hi;
  if (d >= LADD_TABLE_LIMIT) return hi + LAddTable[(int)(-d * LADD_TABLE_STEP)];
  return hi + (float)std::log(1.0 + (double)std::exp(d));
}

float logAdd(float a, float b) {
  float hi = b > a ? b : a;
  float d = (b > a ? a : b) - hi;
  if (d < minLogExp) return hi < LSMALL ? LZERO : hi;
  return hi + (float)std::log1p(std::exp((double)d));
}

float logMax(float a, float b) { return b > a ? b : a; }

void setLogAddProc(LogAddProc proc) { logAddProc = proc; }

LogAddProc getLogAddProc() { return logAddProc; }

#include "Simd.h"

#include "base/SysIo.h"

void setSFType(SFType* v, float f) {
  for (float& lane : v->v) lane = f;
}

void setSIType(SIType* v, int32_t i) {
  for (int32_t& lane : v->v) lane = i;
}

void setSPType(SPType* v, uint32_t w) {
  for (uint32_t& lane : v->v) lane = w;
}

static void showName(FILE* file, const char* name) {
  if (name) ufprintf(file, "%10s : ", name);
  ufprintf(file, " [ ");
}

void showSFType(FILE* file, const char* name, const SFType* v) {
  showName(file, name);
  for (float lane : v->v) ufprintf(file, "%10.2e", lane);
  ufprintf(file, " ]\n");
}

void showSIType(FILE* file, const char* name, const SIType* v) {
  showName(file, name);
  for (int32_t lane : v->v) ufprintf(file, "%10d", lane);
  ufprintf(file, " ]\n");
}

void showSPType(FILE* file, const char* name, const SPType* v) {
  showName(file, name);
  for (uint32_t lane : v->v) ufprintf(file, "%10x", lane);
  ufprintf(file, " ]\n");
}

void showVType(FILE* file, const char* name, const float* values) {
  ufprintf(file, "%10s : ", name ? name : "");
  SFType halves[2];
  for (int k = 0; k < 8; k++) halves[k / 4].v[k % 4] = values[k];
  showSFType(file, nullptr, &halves[0]);
  showSFType(file, nullptr, &halves[1]);
}

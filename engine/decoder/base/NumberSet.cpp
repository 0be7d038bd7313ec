#include "NumberSet.h"

#include <cmath>

#include "Error.h"
#include "SysIo.h"

// Written when a classic recogniser reads its model, read by the conversions.
static NumberSet* activeNumberSetP = nullptr;

static const int maxShift = 30;

NumberSet* createNumberSet() {
  NumberSet* set = (NumberSet*)ucalloc(1, sizeof(NumberSet));
  if (!set) {
    LError(ERR_CREATE, "createNumberSet", "Fail");
    return nullptr;
  }
  set->scale = 1.0f;
  return set;
}

void freeNumberSet(NumberSet* set) {
  if (!set) return;
  if (activeNumberSetP == set) activeNumberSetP = nullptr;
  ufree(set->meanIP);
  ufree(set->shiftP);
  ufree(set);
}

// Reads a count and that many words into a fresh array that replaces *words.
static int readWords(FILE* file, int32_t* count, int32_t** words) {
  int32_t n;
  long left = ufremaining(file);
  if (ufread(&n, 4, 1, file) != 1 || n < 0 || (left >= 0 && n > (left - 4) / 4)) return -1;
  int32_t* array = (int32_t*)umalloc((n > 0 ? (size_t)n : 1) * 4);
  if (!array) return -1;
  if (ufread(array, 4, (size_t)n, file) != (size_t)n) {
    ufree(array);
    return -1;
  }
  ufree(*words);
  *words = array;
  *count = n;
  return 0;
}

static bool validShift(int shift) { return shift >= 0 && shift <= maxShift; }

int readNumberSet(NumberSet* set, FILE* file) {
  int32_t head[3];
  if (ufread(head, 4, 3, file) != 3) return -1;
  set->qPoint = head[1];
  set->featBits = head[2];
  if (readWords(file, &set->meanIN, &set->meanIP) < 0) return -1;
  if (readWords(file, &set->shiftN, &set->shiftP) < 0) return -1;
  // The scales are powers of two formed as shifts of a 32-bit integer.
  bool valid = validShift(set->qPoint);
  for (int i = 0; valid && i < set->meanIN; i++)
    valid = validShift(set->meanIP[i]) && validShift(set->featBits - set->meanIP[i]);
  if (!valid) {
    LError(ERR_RANGE, "readNumberSet", "Out of range %d", set->qPoint);
    return -1;
  }
  set->scale = (float)(1 << set->qPoint);
  activeNumberSetP = set;
  return 0;
}

void setActiveNumberSet(NumberSet* set) { activeNumberSetP = set; }

NumberSet* getActiveNumberSet() { return activeNumberSetP; }

static void showWords(FILE* file, const char* label, const int32_t* words, int n) {
  ufprintf(file, "%s", label);
  for (int i = 0; i < n; i++) ufprintf(file, "%5d", words[i]);
  ufprintf(file, "\n");
}

void showNumberSet(const NumberSet* set, FILE* file) {
  ufprintf(file, "Q-point      : %d\n", set->qPoint);
  ufprintf(file, "featBits : %d\n", set->featBits);
  ufprintf(file, "meanIN       : %d\n", set->meanIN);
  showWords(file, "meanIP       : ", set->meanIP, set->meanIN);
  showWords(file, "shiftP       : ", set->shiftP, set->shiftN);
}

float F2L(const NumberSet* set, float x) { return x * set->scale; }
float L2F(const NumberSet* set, float x) { return x / set->scale; }
float constValue(float x) { return activeNumberSetP ? x * activeNumberSetP->scale : x; }
float AF2L(float x) { return constValue(x); }
float AL2F(float x) { return activeNumberSetP ? x / activeNumberSetP->scale : x; }

static void copyValues(const float* src, int srcN, float* dst) {
  for (int i = 0; i < srcN; i++) dst[i] = src[i];
}

int float2feat(const NumberSet* set, int n, const float* src, int srcN, float* dst, int clip) {
  if (srcN < n) return -1;
  if (!set) {
    copyValues(src, srcN, dst);
    return 0;
  }
  if (n > set->meanIN) {
    LError(ERR_RANGE, "float2feat", "Out of range %d", n);
    return -1;
  }
  for (int i = 0; i < n; i++) {
    int b = set->meanIP[i];
    float x = src[i];
    if (clip) {
      float e = (float)(1 << b);
      if (x > e) x = e - 1;
      else if (x < -e) x = 1 - e;
    }
    dst[i] = std::trunc(x * (float)(1 << (set->featBits - b)));
  }
  return 0;
}

int float2logType(const NumberSet* set, int n, const float* src, int srcN, float* dst) {
  if (srcN < n) return -1;
  if (!set) {
    copyValues(src, srcN, dst);
    return 0;
  }
  for (int i = 0; i < n; i++) dst[i] = std::trunc(src[i] * set->scale);
  return 0;
}

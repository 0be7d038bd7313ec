#include "FileIO.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Error.h"
#include "SysIo.h"

static void swapBytes(void* value, int width) {
  uint8_t* b = (uint8_t*)value;
  for (int i = 0; i < width / 2; i++) {
    uint8_t t = b[i];
    b[i] = b[width - 1 - i];
    b[width - 1 - i] = t;
  }
}

static void swapValues(float* values, int n) {
  for (int i = 0; i < n; i++) swapBytes(&values[i], 4);
}

int readHTKHeader(FILE* file, int64_t* nSamples, int64_t* samplePeriod, int16_t* sampleSize,
                  int16_t* parameterKind, int swap) {
  uint8_t header[12];
  if (ufread(header, 1, 12, file) != 12) {
    LError(ERR_READ, "readHTKHeader", "Fail to read HDR");
    return -1;
  }
  int32_t n, period;
  memcpy(&n, header, 4);
  memcpy(&period, header + 4, 4);
  memcpy(sampleSize, header + 8, 2);
  memcpy(parameterKind, header + 10, 2);
  if (swap) {
    swapBytes(&n, 4);
    swapBytes(&period, 4);
    swapBytes(sampleSize, 2);
    swapBytes(parameterKind, 2);
  }
  *nSamples = n;
  *samplePeriod = period;
  return 1;
}

int writeHTKHeader(FILE* file, int64_t nSamples, int64_t samplePeriod, int16_t sampleSize, int16_t parameterKind,
                   int swap) {
  int32_t n = (int32_t)nSamples, period = (int32_t)samplePeriod;
  if (swap) {
    swapBytes(&n, 4);
    swapBytes(&period, 4);
    swapBytes(&sampleSize, 2);
    swapBytes(&parameterKind, 2);
  }
  uint8_t header[12];
  memcpy(header, &n, 4);
  memcpy(header + 4, &period, 4);
  memcpy(header + 8, &sampleSize, 2);
  memcpy(header + 10, &parameterKind, 2);
  if (ufwrite(header, 1, 12, file) != 12) {
    LError(ERR_WRITE, "writeHTKHeader", "Fail to write HDR");
    return -1;
  }
  return 1;
}

int readHTKFeature(FILE* file, int n, float* frame, int swap) {
  // A frame of no values would be "read" for ever.
  if (n <= 0 || ufread(frame, 4, (size_t)n, file) != (size_t)n) return 0;
  if (swap) swapValues(frame, n);
  return 1;
}

int readHTKFeatureExt(FILE* file, int n, float* frame, int swap, const NumberSet* numbers) {
  if (!numbers) return readHTKFeature(file, n, frame, swap);
  if (n <= 0 || ufread(frame, 4, (size_t)n, file) != (size_t)n) {
    if (!ufeof(file)) LError(ERR_READ, "readHTKFeatureExt", "Fail to read feature");
    return 0;
  }
  if (swap) swapValues(frame, n);
  return float2feat(numbers, n, frame, n, frame, 1) == 0 ? 1 : 0;
}

int readHTKFeature_memcpy(FILE* file, int n, float* block, int frames, int swap) {
  if (n <= 0 || frames <= 0) return 0;
  memset(block, 0, (size_t)n * 4);
  size_t got = ufread(block, 4, (size_t)n, file);
  if (got == 0) return 0;
  int per = n / frames;
  if (got < (size_t)n && per > 0) {
    size_t complete = got / (size_t)per;
    // Without a complete frame there is nothing to repeat: the block stays as read.
    for (size_t f = complete; complete > 0 && f < (size_t)frames; f++)
      memcpy(block + f * per, block + (complete - 1) * per, (size_t)per * 4);
  }
  if (swap) swapValues(block, n);
  return 1;
}

int writeHTKFeature(FILE* file, int n, float* frame, int swap) {
  if (swap) swapValues(frame, n);
  return ufwrite(frame, 4, (size_t)n, file) == (size_t)n ? 1 : 0;
}

ALT* createALT() {
  ALT* alt = (ALT*)ucalloc(1, sizeof(ALT));
  if (!alt) LError(ERR_CREATE, "createALT", "Fail to allocate altP");
  return alt;
}

static void releaseALT(ALT* alt) {
  for (int32_t i = 0; alt->matrix && i < alt->dim; i++) ufree(alt->matrix[i]);
  ufree(alt->matrix);
  ufree(alt->bias);
  ufree(alt->scratch);
  alt->matrix = nullptr;
  alt->bias = alt->scratch = nullptr;
  alt->dim = 0;
  alt->active = 0;
}

void freeALT(ALT* alt) {
  if (!alt) return;
  releaseALT(alt);
  ufree(alt);
}

// Replaces the transform's storage by zeroed storage for dim values.
static int allocateALT(ALT* alt, int32_t dim) {
  releaseALT(alt);
  alt->bias = (float*)ucalloc((size_t)dim, 4);
  alt->scratch = (float*)ucalloc((size_t)dim, 4);
  alt->matrix = (float**)ucalloc((size_t)dim, sizeof(float*));
  bool made = alt->bias && alt->scratch && alt->matrix;
  alt->dim = alt->matrix ? dim : 0;
  for (int32_t i = 0; made && i < dim; i++) made = (alt->matrix[i] = (float*)ucalloc((size_t)dim, 4)) != nullptr;
  if (!made) {
    LError(ERR_CREATE, "readTMF2ALT", "Fail to allocate altP");
    releaseALT(alt);
    return -1;
  }
  return 0;
}

static int readDoubles(FILE* file, float* out, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    double v;
    if (ufread(&v, 8, 1, file) != 1) return -1;
    out[i] = (float)v;
  }
  return 0;
}

static int readBinaryALT(ALT* alt, FILE* file) {
  static const char* function = "readTMF2ALT";
  int32_t d, b;
  int64_t o, l;
  if (ufread(&d, 4, 1, file) != 1) return LError(ERR_READ, function, "Fail to read d"), -1;
  if (ufread(&b, 4, 1, file) != 1) return LError(ERR_READ, function, "Fail to read b"), -1;
  if (ufread(&o, 8, 1, file) != 1) return LError(ERR_READ, function, "Fail to read o"), -1;
  if (ufread(&l, 8, 1, file) != 1) return LError(ERR_READ, function, "Fail to read l"), -1;
  // The bias and matrix values must all be in the bytes left (8 each).
  long left = ufremaining(file);
  int64_t values = left >= 0 ? left / 8 : INT64_MAX;
  if (d <= 0 || d > values || (int64_t)d * d + (b == 1 ? d : 0) > values)
    return LError(ERR_READ, function, "Fail to read altP"), -1;
  if (allocateALT(alt, d) != 0) return -1;
  bool read = b != 1 || readDoubles(file, alt->bias, d) == 0;
  for (int32_t i = 0; read && i < d; i++) read = readDoubles(file, alt->matrix[i], d) == 0;
  if (!read) {
    LError(ERR_READ, function, "Fail to read altP");
    releaseALT(alt);
    return -1;
  }
  return 0;
}

// Reads n values with "%f" from the text, which may span lines; -1 when fewer are there.
static int scanValues(FILE* file, float* out, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if (fscanf(file, "%f", &out[i]) != 1) return -1;
  return 0;
}

// Whether the rest of a text file can hold a bias and a matrix of dimension d: every value
// takes at least one character.
static bool textCanHold(FILE* file, int d) {
  long left = ufremaining(file);
  return d > 0 && (left < 0 || (d <= left && (int64_t)d * d + d <= left));
}

static int readTextALT(ALT* alt, FILE* file) {
  static const char* function = "readTMF2ALT";
  char line[2048];
  bool haveBias = false, haveMatrix = false;
  while (fgets(line, sizeof line, file)) {
    if (strncmp(line, "<BIAS>", 6) == 0) {
      int d = 0;
      if (sscanf(line, "%*s%d", &d) != 1 || !textCanHold(file, d) || allocateALT(alt, d) != 0 ||
          scanValues(file, alt->bias, d) != 0) {
        LError(ERR_READ, function, "Fail to read altP");
        return -1;
      }
      haveBias = true;
    } else if (strncmp(line, "<XFORM>", 7) == 0) {
      int dimx = 0, dimy = 0;
      if (sscanf(line, "%*s%d%d", &dimx, &dimy) != 2) {
        LError(ERR_READ, function, "Fail to read altP");
        return -1;
      }
      if (dimx != dimy) {
        printf("[ERROR] dimx:%d and dimy:%d must be same!!!\n", dimx, dimy);
        return -1;
      }
      // The matrix must be the square of the bias dimension, which sized the storage.
      bool read = haveBias && dimx == alt->dim;
      for (int32_t i = 0; read && i < dimx; i++) read = scanValues(file, alt->matrix[i], dimx) == 0;
      if (!read) {
        LError(ERR_READ, function, "Fail to read altP");
        return -1;
      }
      haveMatrix = true;
    }
  }
  if (!haveBias || !haveMatrix) {
    LError(ERR_READ, function, "Fail to read altP");
    return -1;
  }
  return 0;
}

int readTMF2ALT(ALT* alt, const char* path, int binary) {
  FILE* file = ufopen(path, binary ? "rb" : "rt");
  if (!file) {
    LError(ERR_OPEN, "readTMF2ALT", "Fail to open tmfFn");
    return -1;
  }
  int rc = binary ? readBinaryALT(alt, file) : readTextALT(alt, file);
  ufclose(file);
  if (rc != 0) {
    releaseALT(alt);
    return -1;
  }
  alt->active = 1;
  return 0;
}

int setALT(ALT* alt) {
  if (!alt) {
    printf("[ERROR] Not allocated for ALT\n");
    return -1;
  }
  alt->active = 1;
  return 0;
}

int unsetALT(ALT* alt) {
  if (!alt) {
    printf("[ERROR] Not allocated for ALT\n");
    return -1;
  }
  alt->active = 0;
  return 0;
}

int getALT(const ALT* alt) { return alt ? alt->active : 0; }

int convertALTFrame(ALT* alt, const float* in, float* out) {
  if (!alt || !alt->active || alt->dim <= 0) return -1;
  int32_t n = alt->dim;
  memcpy(alt->scratch, in, (size_t)n * 4);
  for (int32_t j = 0; j < n; j++) {
    float sum = alt->bias[j];
    const float* row = alt->matrix[j];
    for (int32_t k = 0; k < n; k++) sum += row[k] * alt->scratch[k];
    out[j] = sum;
  }
  return 0;
}

int showALT(const ALT* alt) {
  printf("<BIAS> %d\n", alt->dim);
  for (int32_t i = 0; i < alt->dim; i++) printf(" %e", alt->bias[i]);
  printf("\n<XFORM> %d %d\n", alt->dim, alt->dim);
  for (int32_t j = 0; j < alt->dim; j++) {
    for (int32_t k = 0; k < alt->dim; k++) printf(" %e", alt->matrix[j][k]);
    printf("\n");
  }
  return alt->dim;
}

int saveHTKFeature_ALT(ALT* alt, const char* inPath, const char* outPath, int swap, int withHeader) {
  FILE* in = ufopen(inPath, "rb");
  if (!in) {
    printf("Unable to open \"%s\"\n", inPath);
    return -1;
  }
  FILE* out = nullptr;
  int rc = 1;
  int64_t n = 0, period = 0;
  int16_t size = 0, kind = 0;
  if (withHeader && readHTKHeader(in, &n, &period, &size, &kind, swap) != 1) rc = -1;
  if (rc == 1 && !(out = ufopen(outPath, "wb"))) {
    LError(ERR_OPEN, "saveHTKFeature_ALT", "Fail to open \"%s\"", outPath);
    rc = -1;
  }
  if (rc == 1 && withHeader && writeHTKHeader(out, n, period, size, kind, swap) != 1) rc = -1;
  int32_t dim = alt ? alt->dim : 0;
  float* frame = rc == 1 && dim > 0 ? (float*)umalloc((size_t)dim * 4) : nullptr;
  if (rc == 1 && !frame) {
    LError(ERR_CREATE, "saveHTKFeature_ALT", "Fail to allocate frame");
    rc = -1;
  }
  while (rc == 1 && readHTKFeature(in, dim, frame, swap) == 1) {
    convertALTFrame(alt, frame, frame);
    if (writeHTKFeature(out, dim, frame, swap) != 1) {
      LError(ERR_WRITE, "saveHTKFeature_ALT", "Fail to write feature");
      rc = -1;
    }
  }
  ufree(frame);
  if (out && ufclose(out) != 0) rc = -1;
  ufclose(in);
  return rc;
}

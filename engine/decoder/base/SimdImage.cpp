#include "SimdImage.h"

#include "SysIo.h"

int readSimdHeader(FILE* file) {
  LFHeader header;
  if (ufread(&header, sizeof header, 1, file) != 1 || header.version != FILE_VERSION_V21) return -1;
  setFileVersion(FILE_VERSION_V21);
  return 0;
}

int saveSimdHeader(FILE* file) {
  LFHeader header;
  setLFHeader(&header, FILE_VERSION_V21, 0, 0, 0, 1);
  return ufwrite(&header, sizeof header, 1, file) == 1 ? 0 : -1;
}

int readSimdChunk(FILE* file, MemImage* image, int64_t* bytes) {
  long start = ftell(file);
  int32_t type = 0;
  if (start < 0 || ufread(&type, 4, 1, file) != 1 || ufseek(file, start, SEEK_SET) != 0) return -1;
  if (readMemImage(file, image, 1) < 0) return -1;
  long end = ftell(file);
  if (end < 0) return -1;
  // What the chunk held besides its records: type, count and either one size or one per record.
  int64_t overhead = (type & CHUNK_FIXED_SIZE) ? 12 : 8 + 4 * (int64_t)image->count;
  *bytes = (int64_t)(end - start) - overhead;
  return 0;
}

int64_t getSimdRecordSize(const MemImage* image, int64_t bytes, int i) {
  const char* next = i + 1 < image->count ? image->index[i + 1] : image->data + bytes;
  return next - image->index[i];
}

int saveSimdChunk(FILE* file, const MemImage* image, int64_t bytes) {
  int32_t head[2] = {CHUNK_VARIABLE_SIZE, image->count};
  if (ufwrite(head, 4, 2, file) != 2) return -1;
  for (int i = 0; i < image->count; i++) {
    int32_t size = (int32_t)(image->index ? getSimdRecordSize(image, bytes, i) : bytes / image->count);
    if (ufwrite(&size, 4, 1, file) != 1) return -1;
  }
  if (bytes > 0 && ufwrite(image->data, 1, (size_t)bytes, file) != (size_t)bytes) return -1;
  return 0;
}

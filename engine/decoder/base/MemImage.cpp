#include "MemImage.h"

#include "Error.h"
#include "SysIo.h"

// Written while images are loaded on one thread, before recognisers decode.
static int fileVersion = FILE_VERSION_V20;
static int file_sFlag = 0;
static int file_uFlag = 0;

void setLFHeader(LFHeader* header, int version, int w1, int w2, int w3, int w4) {
  header->version = version;
  header->reserved[0] = w1;
  header->reserved[1] = w2;
  header->reserved[2] = w3;
  header->reserved[3] = w4;
}

void setFileVersion(int version) { fileVersion = version; }
int getFileVersion() { return fileVersion; }
void setFile_sFlag(int flag) { file_sFlag = flag; }
int getFile_sFlag() { return file_sFlag; }
void setFile_uFlag(int flag) { file_uFlag = flag; }
int getFile_uFlag() { return file_uFlag; }

MemImage* createMemImage() {
  MemImage* image = (MemImage*)ucalloc(1, sizeof(MemImage));
  if (!image) {
    LError(ERR_CREATE, "createMemImage", "Fail to create");
    return nullptr;
  }
  image->flags = MEMIMAGE_INDEX;
  return image;
}

void freeMemImage(MemImage* image) {
  if (!image) return;
  ufree(image->index);
  ualign_free(image->data);
  ufree(image);
}

// Reads `total` bytes of records into a fresh aligned block and, when the image asks for it,
// indexes them by `sizes` (one per record) or by the fixed `size`; on success the image takes
// the block and index in place of its old ones.
static int readRecords(FILE* file, MemImage* image, const char* name, int32_t n, int64_t total,
                       const int32_t* sizes, int32_t size) {
  long left = ufremaining(file);
  if (left >= 0 && total > left) {
    LError(ERR_READ, name, "Fail to read dataP");
    return -1;
  }
  char* data = (char*)ualign_malloc((size_t)total);
  if (!data) {
    LError(ERR_CREATE, name, "Fail to create dataP");
    return -1;
  }
  if (ufread(data, 1, (size_t)total, file) != (size_t)total) {
    LError(ERR_READ, name, "Fail to read dataP");
    ualign_free(data);
    return -1;
  }
  char** index = nullptr;
  if (image->flags & MEMIMAGE_INDEX) {
    index = (char**)umalloc((n > 0 ? (size_t)n : 1) * sizeof(char*));
    if (!index) {
      LError(ERR_CREATE, name, "Fail to create");
      ualign_free(data);
      return -1;
    }
    char* at = data;
    for (int32_t i = 0; i < n; i++) {
      index[i] = at;
      at += sizes ? sizes[i] : size;
    }
  }
  ufree(image->index);
  ualign_free(image->data);
  image->index = index;
  image->data = data;
  image->count = n;
  return 0;
}

static int readFixedChunk(FILE* file, MemImage* image, const char* name) {
  int32_t n, size;
  if (ufread(&n, 4, 1, file) != 1 || n < 0) {
    LError(ERR_READ, name, "Fail to read itemN");
    return -1;
  }
  // Records of no bytes would let a tiny file declare an index of any length.
  if (ufread(&size, 4, 1, file) != 1 || size < 0 || (size == 0 && n > 0)) {
    LError(ERR_READ, name, "Fail to read size");
    return -1;
  }
  return readRecords(file, image, name, n, (int64_t)n * size, nullptr, size);
}

int readMemImageV20(FILE* file, MemImage* image, int flag) {
  if (flag == 0) return 0;
  return readFixedChunk(file, image, "readMemImageV20");
}

int readMemImageV21(FILE* file, MemImage* image, int flag) {
  static const char* name = "readMemImageV21";
  if (flag == 0) return 0;
  int32_t type;
  if (ufread(&type, 4, 1, file) != 1) {
    LError(ERR_READ, name, "Fail to read Chunk type");
    return -1;
  }
  if (type & CHUNK_FIXED_SIZE) return readFixedChunk(file, image, name);
  int32_t n;
  long left = ufremaining(file);
  if (ufread(&n, 4, 1, file) != 1 || n < 0) {
    LError(ERR_READ, name, "Fail to read itemN");
    return -1;
  }
  if (left >= 0 && (int64_t)n * 4 > left - 4) {
    LError(ERR_READ, name, "Fail to read size");
    return -1;
  }
  int32_t* sizes = (int32_t*)umalloc((n > 0 ? (size_t)n : 1) * sizeof(int32_t));
  if (!sizes) {
    LError(ERR_READ, name, "Fail to alloc sizeP");
    return -1;
  }
  int64_t total = 0;
  bool sizesRead = ufread(sizes, 4, (size_t)n, file) == (size_t)n;
  for (int32_t i = 0; sizesRead && i < n; i++) {
    if (sizes[i] < 0) sizesRead = false;
    total += sizes[i];
  }
  if (!sizesRead) {
    LError(ERR_READ, name, "Fail to read size");
    ufree(sizes);
    return -1;
  }
  int rc = readRecords(file, image, name, n, total, sizes, 0);
  ufree(sizes);
  return rc;
}

int readMemImage(FILE* file, MemImage* image, int flag) {
  if (getFileVersion() == FILE_VERSION_V20) return readMemImageV20(file, image, flag);
  return readMemImageV21(file, image, flag);
}

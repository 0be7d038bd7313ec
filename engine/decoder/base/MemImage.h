// The engine file container: the 20-byte file header, the process-wide layout settings and
// chunks of records read in one piece into a memory image (V20 and V21 layouts).
#pragma once

#include <cstdint>
#include <cstdio>

enum { FILE_VERSION_V20 = 32, FILE_VERSION_V21 = 33 };

typedef struct LFHeader {
  int32_t version;
  int32_t reserved[4];  // written as 0, 0, 0, 1
} LFHeader;
static_assert(sizeof(LFHeader) == 20, "engine file header is 20 bytes");

enum {
  MEMIMAGE_INDEX = 2,        // flags bit: build the record index when reading
  CHUNK_FIXED_SIZE = 1,      // V21 chunk type bit: fixed-size records, V20 layout follows
  CHUNK_VARIABLE_SIZE = 2,
};

typedef struct MemImage {
  int32_t flags;
  int32_t count;
  char** index;  // address of each record inside data, or null
  char* data;    // 16-byte aligned, all records as they lay in the file
} MemImage;

void setLFHeader(LFHeader* header, int version, int w1, int w2, int w3, int w4);

void setFileVersion(int version);
int getFileVersion();
void setFile_sFlag(int flag);
int getFile_sFlag();
void setFile_uFlag(int flag);
int getFile_uFlag();

MemImage* createMemImage();
void freeMemImage(MemImage* image);
int readMemImage(FILE* file, MemImage* image, int flag);
int readMemImageV20(FILE* file, MemImage* image, int flag);
int readMemImageV21(FILE* file, MemImage* image, int flag);

// Record chunks of the SIMD recogniser's image files: the header check, reading a chunk while
// learning how many record bytes it held, and writing a chunk back in the V21 layout.
#pragma once

#include <cstdint>
#include <cstdio>

#include "MemImage.h"

// Reads a 20-byte header; 0 when it was read whole and names version 33, which then becomes
// the process-wide file version; -1 otherwise (nothing reported).
int readSimdHeader(FILE* file);
int saveSimdHeader(FILE* file);
// readMemImage (after a version 33 header), also giving the bytes of the records read; the file must be seekable.
int readSimdChunk(FILE* file, MemImage* image, int64_t* bytes);
// Writes chunk type 2, the count, each record's size (from the index, or bytes / count when
// the image has none) and the records.
int saveSimdChunk(FILE* file, const MemImage* image, int64_t bytes);
// Size of record i of an indexed image whose records take `bytes` in all.
int64_t getSimdRecordSize(const MemImage* image, int64_t bytes, int i);

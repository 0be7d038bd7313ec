// The chunk layouts in which the classic acoustic model stores each of its record sets:
// fixed-size and per-record-size chunks, the blocked sub-vector form, and their writers.
#pragma once

#include <cstdint>
#include <cstdio>

enum { MAX_SVEC_BLOCKS = 39 };

// Names under which one set's reader or writer reports its failures.
typedef struct ChunkNames {
  const char* function;
  const char* countName;  // "svecN", "pdfN", ...
  const char* sizeAlloc;  // message when the size table cannot be allocated
  const char* tableAlloc; // message when the pointer table cannot be allocated
} ChunkNames;

// Records of one set as read: one data block, a table pointing at successive records and
// the size of each record (kept so that record contents can be checked against them).
typedef struct RecordChunk {
  int32_t count;
  char* data;
  char** table;
  int32_t* sizes;
  int32_t blockN;                      // blocked sub-vector form only, else 1
  int32_t blockSizes[MAX_SVEC_BLOCKS]; // sub-vectors per block
} RecordChunk;

// Reads one chunk in the version-32 layout (v20 set) or the V21 layout. `blocked` accepts the blocked
// sub-vector form (a count word of 0 or less). Counts and sizes are checked against the
// bytes left in the file. 0, or -1 after a report (the chunk is then empty).
int readRecordChunk(FILE* file, const ChunkNames* names, int v20, int blocked, RecordChunk* chunk);
// The older blocked layout: a positive block count, (records, bytes per record) per block,
// then the data; the block table is left unset.
int readBlockedChunk(FILE* file, const ChunkNames* names, RecordChunk* chunk);
void freeRecordChunk(RecordChunk* chunk);

// Writes the chunk header for n records of the given sizes: version 32 needs equal sizes,
// version 33 writes type 1 when they are equal and type 2 with the size table otherwise.
int writeChunkHeader(FILE* file, const ChunkNames* names, int v20, int32_t n, const int32_t* sizes);

// Reads the 20-byte engine file header when the file starts with version 33, else goes back
// to the start of a headerless version-32 file; sets the process-wide file version.
// 0, or -1 after "Fail to read header" when not even 20 bytes are there.
int readOptionalHeader(FILE* file, const char* function);

#include "ModelChunk.h"

#include <cstring>

#include "base/Error.h"
#include "base/MemImage.h"
#include "base/SysIo.h"

void freeRecordChunk(RecordChunk* chunk) {
  ufree(chunk->data);
  ufree(chunk->table);
  ufree(chunk->sizes);
  memset(chunk, 0, sizeof *chunk);
}

// Records are read in place and accessed as words, so every size is a whole number of words.
static bool validRecordSize(int32_t size) { return size >= 4 && size % 4 == 0; }

static int readWord(FILE* file, int32_t* value) { return ufread(value, 4, 1, file) == 1 ? 0 : -1; }

// A count that cannot fit in the bytes left (each record or size word takes at least 4).
static bool countTooLarge(FILE* file, int64_t count) {
  long left = ufremaining(file);
  return left >= 0 && count > left / 4;
}

static bool dataTooLarge(FILE* file, int64_t bytes) {
  long left = ufremaining(file);
  return left >= 0 && bytes > left;
}

// Allocates table, sizes and data for the sizes already in chunk->sizes and reads the data.
static int readRecordData(FILE* file, const ChunkNames* names, RecordChunk* chunk, int64_t total) {
  if (dataTooLarge(file, total)) {
    LError(ERR_READ, names->function, "Fail to read dataP");
    return -1;
  }
  chunk->table = (char**)umalloc((size_t)(chunk->count > 0 ? chunk->count : 1) * sizeof(char*));
  if (!chunk->table) {
    LError(ERR_CREATE, names->function, "%s", names->tableAlloc);
    return -1;
  }
  chunk->data = (char*)umalloc(total > 0 ? (size_t)total : 1);
  if (!chunk->data) {
    LError(ERR_CREATE, names->function, "Fail to create dataP");
    return -1;
  }
  if (ufread(chunk->data, 1, (size_t)total, file) != (size_t)total) {
    LError(ERR_READ, names->function, "Fail to read dataP");
    return -1;
  }
  char* at = chunk->data;
  for (int32_t i = 0; i < chunk->count; i++) {
    chunk->table[i] = at;
    at += chunk->sizes[i];
  }
  return 0;
}

static int allocSizes(const ChunkNames* names, RecordChunk* chunk, int32_t n) {
  chunk->count = n;
  chunk->sizes = (int32_t*)umalloc((size_t)(n > 0 ? n : 1) * 4);
  if (!chunk->sizes) LError(ERR_READ, names->function, "%s", names->sizeAlloc);
  return chunk->sizes ? 0 : -1;
}

static int readFixedSizeRecords(FILE* file, const ChunkNames* names, RecordChunk* chunk, int32_t n) {
  int32_t size;
  if (readWord(file, &size) != 0 || (n > 0 && !validRecordSize(size))) {
    LError(ERR_READ, names->function, "Fail to read size");
    return -1;
  }
  if (allocSizes(names, chunk, n) != 0) return -1;
  for (int32_t i = 0; i < n; i++) chunk->sizes[i] = size;
  chunk->blockN = 1;
  chunk->blockSizes[0] = n;
  return readRecordData(file, names, chunk, (int64_t)n * size);
}

static int readSizedRecords(FILE* file, const ChunkNames* names, RecordChunk* chunk, int32_t n) {
  if (countTooLarge(file, n)) {
    LError(ERR_READ, names->function, "Fail to read size");
    return -1;
  }
  if (allocSizes(names, chunk, n) != 0) return -1;
  int64_t total = 0;
  for (int32_t i = 0; i < n; i++) {
    if (readWord(file, &chunk->sizes[i]) != 0 || !validRecordSize(chunk->sizes[i])) {
      LError(ERR_READ, names->function, "Fail to read size");
      return -1;
    }
    total += chunk->sizes[i];
  }
  chunk->blockN = 1;
  chunk->blockSizes[0] = n;
  return readRecordData(file, names, chunk, total);
}

// Blocked form: B pairs (records in the block, bytes per record), then the blocks' data.
static int readBlockedRecords(FILE* file, const ChunkNames* names, RecordChunk* chunk, int32_t blockN) {
  if (blockN > MAX_SVEC_BLOCKS) {
    LError(ERR_READ, names->function, "Fail to read bsize");
    return -1;
  }
  int32_t counts[MAX_SVEC_BLOCKS], bytes[MAX_SVEC_BLOCKS];
  int64_t n = 0, total = 0;
  for (int32_t b = 0; b < blockN; b++) {
    if (readWord(file, &counts[b]) != 0 || counts[b] < 0) {
      LError(ERR_READ, names->function, "Fail to read bsize");
      return -1;
    }
    if (readWord(file, &bytes[b]) != 0 || (counts[b] > 0 && !validRecordSize(bytes[b]))) {
      LError(ERR_READ, names->function, "Fail to read csize");
      return -1;
    }
    n += counts[b];
    total += (int64_t)counts[b] * bytes[b];
    // Bounded block by block, so that the sums cannot overflow before they are checked.
    if (countTooLarge(file, n) || dataTooLarge(file, total)) {
      LError(ERR_READ, names->function, "Fail to read dataP");
      return -1;
    }
  }
  if (allocSizes(names, chunk, (int32_t)n) != 0) return -1;
  int32_t at = 0;
  for (int32_t b = 0; b < blockN; b++) {
    chunk->blockSizes[b] = counts[b];
    for (int32_t i = 0; i < counts[b]; i++) chunk->sizes[at++] = bytes[b];
  }
  chunk->blockN = blockN;
  return readRecordData(file, names, chunk, total);
}

int readRecordChunk(FILE* file, const ChunkNames* names, int v20, int blocked, RecordChunk* chunk) {
  memset(chunk, 0, sizeof *chunk);
  int32_t type = CHUNK_FIXED_SIZE;
  if (!v20 && readWord(file, &type) != 0) {
    LError(ERR_READ, names->function, "Fail to read Chunk type");
    return -1;
  }
  int32_t n;
  // A blocked count is negated; INT32_MIN has no negation.
  if (readWord(file, &n) != 0 || (n < 0 && !blocked) || n == INT32_MIN) {
    LError(ERR_READ, names->function, "Fail to read %s", names->countName);
    return -1;
  }
  int rc;
  if (blocked && n <= 0)
    rc = readBlockedRecords(file, names, chunk, -n);
  else if (countTooLarge(file, n)) {
    LError(ERR_READ, names->function, "Fail to read dataP");
    rc = -1;
  } else if (type & CHUNK_FIXED_SIZE)
    rc = readFixedSizeRecords(file, names, chunk, n);
  else
    rc = readSizedRecords(file, names, chunk, n);
  if (rc != 0) freeRecordChunk(chunk);
  return rc;
}

int readBlockedChunk(FILE* file, const ChunkNames* names, RecordChunk* chunk) {
  memset(chunk, 0, sizeof *chunk);
  int32_t blockN;
  if (readWord(file, &blockN) != 0 || blockN < 0) {
    LError(ERR_READ, names->function, "Fail to read %s", names->countName);
    return -1;
  }
  int rc = readBlockedRecords(file, names, chunk, blockN);
  if (rc != 0) freeRecordChunk(chunk);
  chunk->blockN = 0;
  return rc;
}

int writeChunkHeader(FILE* file, const ChunkNames* names, int v20, int32_t n, const int32_t* sizes) {
  bool equal = true;
  for (int32_t i = 1; i < n; i++) equal = equal && sizes[i] == sizes[0];
  if (!equal && v20) {
    LError(ERR_WRITE, names->function, "Fail to write size");
    return -1;
  }
  if (!v20) {
    int32_t type = equal ? CHUNK_FIXED_SIZE : CHUNK_VARIABLE_SIZE;
    if (ufwrite(&type, 4, 1, file) != 1) {
      LError(ERR_WRITE, names->function, "Fail to write Chunk type");
      return -1;
    }
  }
  if (ufwrite(&n, 4, 1, file) != 1) {
    LError(ERR_WRITE, names->function, "Fail to write %s", names->countName);
    return -1;
  }
  if (equal) {
    int32_t size = n > 0 ? sizes[0] : 0;
    if (ufwrite(&size, 4, 1, file) != 1) {
      LError(ERR_WRITE, names->function, "Fail to write size");
      return -1;
    }
  } else if (ufwrite(sizes, 4, (size_t)n, file) != (size_t)n) {
    LError(ERR_WRITE, names->function, "Fail to write size");
    return -1;
  }
  return 0;
}

int readOptionalHeader(FILE* file, const char* function) {
  LFHeader header;
  if (ufread(&header, sizeof header, 1, file) != 1) {
    LError(ERR_READ, function, "Fail to read header");
    return -1;
  }
  if (header.version == FILE_VERSION_V21) {
    setFileVersion(FILE_VERSION_V21);
    return 0;
  }
  setFileVersion(FILE_VERSION_V20);
  return ufseek(file, 0, SEEK_SET) == 0 ? 0 : -1;
}

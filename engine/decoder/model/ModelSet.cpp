#include "ModelSetIo.h"

#include <cstring>

#include "base/Error.h"
#include "base/MemImage.h"
#include "base/SysIo.h"

const RecordLayout svecLayout = {12, 8, 0, 0, 8, 2, 1};
const RecordLayout pdfLayout = {12, 8, 0, 1, 0, 0, 0};
const RecordLayout gmmLayout = {12, 8, 0, 1, 0, 2, 0};
const RecordLayout transPLayout = {4, 0, 0, 0, 4, 0, 0};
const RecordLayout hmmLayout = {4, 0, 1, 1, 0, 0, 0};

ModelSet* createModelSet(const char* function, const char* message) {
  ModelSet* set = (ModelSet*)ucalloc(1, sizeof(ModelSet));
  if (!set) {
    LError(ERR_CREATE, function, "%s", message);
    return nullptr;
  }
  set->refWidth = 8;
  set->blockN = 1;
  return set;
}

static void releaseContents(ModelSet* set) {
  ufree(set->table);
  ufree(set->data);
  ufree(set->sizes);
  ufree(set->handles);
  set->table = nullptr;
  set->data = nullptr;
  set->sizes = nullptr;
  set->handles = nullptr;
  set->count = 0;
}

void freeModelSet(ModelSet* set) {
  if (!set) return;
  releaseContents(set);
  ufree(set);
}

static uint32_t itemCount(const RecordLayout* layout, const char* record) {
  uint32_t n;
  memcpy(&n, record + layout->countOffset, 4);
  return n;
}

int64_t modelRecordBytes(const RecordLayout* layout, const char* record, int32_t width, int adapt) {
  int64_t n = itemCount(layout, record);
  int64_t itemBytes = layout->isRef ? width : layout->itemBytes;
  int64_t bytes = layout->headBytes + (n + layout->extraItems) * itemBytes;
  if (layout->adaptTail && adapt) bytes += 8 + n * itemBytes;
  return bytes;
}

// Whether every record holds what its count announces with the given slot width.
static bool recordsFit(const RecordLayout* layout, const RecordChunk* chunk, int32_t width, int adapt) {
  for (int32_t i = 0; i < chunk->count; i++) {
    if (chunk->sizes[i] < layout->headBytes) return false;
    if (modelRecordBytes(layout, chunk->table[i], width, adapt) > chunk->sizes[i]) return false;
  }
  return true;
}

int adoptModelChunk(ModelSet* set, const RecordLayout* layout, const ChunkNames* names, RecordChunk* chunk) {
  int32_t width = 4;
  if (layout->isRef) width = recordsFit(layout, chunk, 8, 0) ? 8 : 4;
  if (!recordsFit(layout, chunk, width, 0)) {
    LError(ERR_RANGE, names->function, "Record larger than its size");
    freeRecordChunk(chunk);
    return -1;
  }
  GMMHandle* handles = nullptr;
  if (layout == &gmmLayout) {
    handles = (GMMHandle*)ucalloc((size_t)(chunk->count > 0 ? chunk->count : 1), sizeof(GMMHandle));
    if (!handles) {
      LError(ERR_CREATE, names->function, "%s", names->tableAlloc);
      freeRecordChunk(chunk);
      return -1;
    }
    for (int32_t i = 0; i < chunk->count; i++) {
      handles[i].gmm = (GMM*)chunk->table[i];
      chunk->table[i] = (char*)&handles[i];
    }
  }
  releaseContents(set);
  set->count = chunk->count;
  set->table = (void**)chunk->table;
  set->data = chunk->data;
  set->sizes = chunk->sizes;
  set->refWidth = width;
  set->blockN = chunk->blockN;
  memcpy(set->blockSizes, chunk->blockSizes, sizeof set->blockSizes);
  set->handles = handles;
  return 0;
}

int readModelSet(FILE* file, ModelSet* set, const RecordLayout* layout, const ChunkNames* names, int v20,
                 int blocked) {
  RecordChunk chunk;
  if (readRecordChunk(file, names, v20, blocked, &chunk) != 0) return -1;
  return adoptModelChunk(set, layout, names, &chunk);
}

// The record behind a table entry (mixture tables point at handles).
static const char* recordAt(const ModelSet* set, int32_t i) {
  if (set->handles) return (const char*)set->handles[i].gmm;
  return (const char*)set->table[i];
}

int saveModelRecord(FILE* file, const RecordLayout* layout, const char* record, int32_t width, int32_t size) {
  int32_t fileWidth = getFile_sFlag() == 1 ? 8 : 4;
  int adapt = layout->adaptTail && getFile_uFlag() == 1;
  uint32_t n = itemCount(layout, record);
  static const int32_t zeros[2] = {0, 0};
  if (ufwrite(zeros, 4, (size_t)layout->cacheWords, file) != (size_t)layout->cacheWords) return -1;
  int32_t rest = layout->headBytes - 4 * layout->cacheWords;
  if (ufwrite(record + 4 * layout->cacheWords, 1, (size_t)rest, file) != (size_t)rest) return -1;
  const char* items = record + layout->headBytes;
  uint64_t itemN = (uint64_t)n + (uint64_t)layout->extraItems;
  if (!layout->isRef) {
    size_t bytes = (size_t)(itemN * (uint64_t)layout->itemBytes);
    if (ufwrite(items, 1, bytes, file) != bytes) return -1;
  } else {
    for (uint64_t i = 0; i < itemN; i++) {
      int32_t index[2];
      memcpy(&index[0], items + i * (uint64_t)width, 4);
      index[1] = index[0] < 0 ? -1 : 0;
      if (ufwrite(index, 4, (size_t)(fileWidth / 4), file) != (size_t)(fileWidth / 4)) return -1;
    }
  }
  if (adapt) {
    // Records read without adaptation data get a zero block so that the file stays regular.
    int64_t base = modelRecordBytes(layout, record, width, 0);
    int64_t tail = 8 + (int64_t)n * layout->itemBytes;
    bool present = base + tail <= size;
    for (int64_t i = 0; i < tail; i += 4) {
      const void* word = present ? (const void*)(record + base + i) : (const void*)zeros;
      if (ufwrite(word, 4, 1, file) != 1) return -1;
    }
  }
  return 0;
}

int saveModelSet(FILE* file, const ModelSet* set, const RecordLayout* layout, const ChunkNames* names, int v20) {
  int32_t fileWidth = getFile_sFlag() == 1 ? 8 : 4;
  int adapt = getFile_uFlag() == 1;
  int32_t* sizes = (int32_t*)umalloc((size_t)(set->count > 0 ? set->count : 1) * 4);
  if (!sizes) {
    LError(ERR_CREATE, names->function, "%s", names->sizeAlloc);
    return -1;
  }
  for (int32_t i = 0; i < set->count; i++)
    sizes[i] = (int32_t)modelRecordBytes(layout, recordAt(set, i), fileWidth, adapt);
  int rc = writeChunkHeader(file, names, v20, set->count, sizes);
  ufree(sizes);
  for (int32_t i = 0; rc == 0 && i < set->count; i++) {
    if (saveModelRecord(file, layout, recordAt(set, i), set->refWidth, set->sizes ? set->sizes[i] : 0) != 0) {
      LError(ERR_WRITE, names->function, "Fail to write dataP");
      rc = -1;
    }
  }
  return rc;
}

int findModelRecord(const ModelSet* set, const void* record) {
  if (!set || !record) return -1;
  for (int32_t i = 0; i < set->count; i++)
    if (set->table[i] == record) return i;
  return -1;
}

int relocateRefs(ModelRef* slots, uint32_t n, void* const* table, int32_t count, const char* function) {
  for (uint32_t i = 0; i < n; i++) {
    uint32_t index;
    memcpy(&index, &slots[i], 4);
    if (index >= (uint32_t)count) {
      LError(ERR_RANGE, function, "Index %u out of range", index);
      return -1;
    }
    slots[i].p = table[index];
  }
  return 0;
}

void unlocateRefs(ModelRef* slots, uint32_t n, const ModelSet* target) {
  for (uint32_t i = 0; i < n; i++) slots[i].index = (uint64_t)(int64_t)findModelRecord(target, slots[i].p);
}

bool hasWideSlots(const ModelSet* set, const char* function) {
  if (set->refWidth == 8) return true;
  LError(ERR_RANGE, function, "References are 4 bytes wide; read the model as an image");
  return false;
}

int32_t refLow32(const ModelRef* slot) {
  int32_t low;
  memcpy(&low, slot, 4);
  return low;
}

// The record-layout description shared by the classic model's five sets, through which one
// reader, one writer and one relocation serve all of them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "AModel.h"

typedef struct RecordLayout {
  int32_t headBytes;    // fixed fields before the items
  int32_t countOffset;  // byte offset of the item count word
  int32_t extraItems;   // items beyond the count (an HMM's transition reference)
  int32_t isRef;        // items are references (slot width per set), else itemBytes each
  int32_t itemBytes;
  int32_t cacheWords;   // leading words that hold a per-frame cache, written as 0
  int32_t adaptTail;    // sub-vectors: optional adaptation data after the items
} RecordLayout;

extern const RecordLayout svecLayout, pdfLayout, gmmLayout, transPLayout, hmmLayout;

ModelSet* createModelSet(const char* function, const char* message);
// Frees the set's contents and the set; null is accepted.
void freeModelSet(ModelSet* set);
// Reads one chunk into the set (its old contents are released), checking that every record
// holds the items its count word announces. 0, or -1 after a report.
int readModelSet(FILE* file, ModelSet* set, const RecordLayout* layout, const ChunkNames* names, int v20,
                 int blocked);
// Takes over a chunk read by other means, with the same checks.
int adoptModelChunk(ModelSet* set, const RecordLayout* layout, const ChunkNames* names, RecordChunk* chunk);
// Writes the set in the version-32 or V21 chunk layout with the process-wide reference width
// and adaptation flag. 0, or -1 after a report.
int saveModelSet(FILE* file, const ModelSet* set, const RecordLayout* layout, const ChunkNames* names, int v20);
// Writes one record in file form; 0, or -1 at the first failed write.
int saveModelRecord(FILE* file, const RecordLayout* layout, const char* record, int32_t width, int32_t size);
int64_t modelRecordBytes(const RecordLayout* layout, const char* record, int32_t width, int adapt);
int findModelRecord(const ModelSet* set, const void* record);

// Replaces the 32-bit indices at the start of n slots by entries of a table of count
// pointers; -1 (reported under `function`) when an index is out of range.
int relocateRefs(ModelRef* slots, uint32_t n, void* const* table, int32_t count, const char* function);
// Replaces n pointers by their positions in the set (-1 when absent).
void unlocateRefs(ModelRef* slots, uint32_t n, const ModelSet* target);
// Whether the set's slots can take a pointer (reported under `function` when not).
bool hasWideSlots(const ModelSet* set, const char* function);
// The low 32 bits of a reference slot: its index before relocation.
int32_t refLow32(const ModelRef* slot);

// Sub-vectors: stretches of the feature vector with their means and inverse variances.
#include "AModel.h"
#include "base/Error.h"
#include "base/MemImage.h"
#include "ModelSetIo.h"
#include "base/SysIo.h"

static const ChunkNames readNames20 = {"readSVecSet20", "svecN", "Fail to allocate sizeP", "Fail to create SVec"};
static const ChunkNames readNames21 = {"readSVecSet21", "svecN", "Fail to allocate sizeP", "Fail to create SVec"};
static const ChunkNames readNamesOld = {"readSVecSet", "svecN", "Fail to allocate sizeP", "Fail to create SVec"};
static const ChunkNames saveNames20 = {"saveSVecSetV20", "svecN", "Fail to allocate sizeP", "Fail to create SVec"};
static const ChunkNames saveNames21 = {"saveSVecSetV21", "svecN", "Fail to allocate sizeP", "Fail to create SVec"};

// Set while a whole sub-vector set is dumped: whether its records carry adaptation data.
static int showAdaptation = 0;

SVecSet* createSVecSet() { return createModelSet("createSVecSet", "Fail to create SVecSet"); }
void freeSVecSet(SVecSet* set) { freeModelSet(set); }

int readSVecSetV20(FILE* file, SVecSet* set, int flag) {
  return flag == 0 ? 0 : readModelSet(file, set, &svecLayout, &readNames20, 1, 1);
}
int readSVecSetV21(FILE* file, SVecSet* set, int flag) {
  return flag == 0 ? 0 : readModelSet(file, set, &svecLayout, &readNames21, 0, 1);
}
int readSVecSet(FILE* file, SVecSet* set, int flag) {
  return getFileVersion() == FILE_VERSION_V20 ? readSVecSetV20(file, set, flag) : readSVecSetV21(file, set, flag);
}

int readSVecSetV1(FILE* file, SVecSet* set, int flag) {
  if (flag == 0) return 0;
  RecordChunk chunk;
  if (readRecordChunk(file, &readNamesOld, 1, 0, &chunk) != 0) return -1;
  chunk.blockN = 0;
  return adoptModelChunk(set, &svecLayout, &readNamesOld, &chunk);
}

int readSVecSetV2(FILE* file, SVecSet* set, int flag) {
  if (flag == 0) return 0;
  RecordChunk chunk;
  if (readBlockedChunk(file, &readNamesOld, &chunk) != 0) return -1;
  return adoptModelChunk(set, &svecLayout, &readNamesOld, &chunk);
}

int saveSVecSetV20(FILE* file, SVecSet* set, int flag) {
  if (flag == 0) return 0;
  resetSVecSet(set);
  return saveModelSet(file, set, &svecLayout, &saveNames20, 1);
}
int saveSVecSetV21(FILE* file, SVecSet* set, int flag) {
  if (flag == 0) return 0;
  resetSVecSet(set);
  return saveModelSet(file, set, &svecLayout, &saveNames21, 0);
}
int saveSVecSet(FILE* file, SVecSet* set, int flag) {
  return getFileVersion() == FILE_VERSION_V20 ? saveSVecSetV20(file, set, flag) : saveSVecSetV21(file, set, flag);
}

int sizeSVec(const SVec* svec) {
  return (int)modelRecordBytes(&svecLayout, (const char*)svec, 4, getFile_uFlag() == 1);
}

int saveSVec(FILE* file, SVec* svec, int size) {
  return saveModelRecord(file, &svecLayout, (const char*)svec, 4, size);
}

void showSVec(FILE* file, const SVec* svec) {
  ufprintf(file, "Mean: ");
  for (uint32_t i = 0; i < svec->dim; i++) ufprintf(file, "%10.2f", svec->pairs[2 * i]);
  ufprintf(file, "\nVari: ");
  for (uint32_t i = 0; i < svec->dim; i++) ufprintf(file, "%10.2f", svec->pairs[2 * i + 1]);
  ufprintf(file, "\n");
  const float* adapt = svec->pairs + 2 * svec->dim;
  if (showAdaptation && getFile_uFlag() == 1 && (int)adapt[0] == (int)SVEC_ADAPT_CODE) {
    ufprintf(file, "Adaptation Mode AM: ");
    ufprintf(file, "Seperation Code: %10.2f ", adapt[0]);
    ufprintf(file, "Occ: %10.2f ", adapt[1]);
    ufprintf(file, "Mean Acc: ");
    for (uint32_t i = 0; i < svec->dim; i++) ufprintf(file, "%10.2f", adapt[2 + i]);
    ufprintf(file, "\n");
  } else {
    ufprintf(file, "Normal Mode AM\n");
  }
}

// Whether every sub-vector of the set was read with room for adaptation data.
static int carriesAdaptation(const SVecSet* set) {
  for (int32_t i = 0; i < set->count; i++)
    if (modelRecordBytes(&svecLayout, (const char*)set->table[i], 4, 1) > set->sizes[i]) return 0;
  return set->count > 0 && set->sizes;
}

void showSVecSet(FILE* file, const SVecSet* set) {
  showAdaptation = carriesAdaptation(set);
  ufprintf(file, "Number of subVectors: %5d\n", set->count);
  for (int32_t i = 0; i < set->count; i++) {
    ufprintf(file, "%5d:\n", i);
    showSVec(file, (const SVec*)set->table[i]);
  }
  showAdaptation = 0;
}

void resetSVecSet(SVecSet* set) {
  for (int32_t i = 0; i < set->count; i++) ((SVec*)set->table[i])->cached = 0;
}

int getSVecIndex(const SVecSet* set, const SVec* svec) { return findModelRecord(set, svec); }

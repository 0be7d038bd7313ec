// HMMs: a transition record and one mixture per emitting state, looked up by id from a base.
#include "AModel.h"
#include "base/Error.h"
#include "base/MemImage.h"
#include "ModelSetIo.h"
#include "base/SysIo.h"

static const ChunkNames readNames20 = {"readHMMSetV20", "hmmN", "Fail to alloc sizeP", "Fail to create hmmP"};
static const ChunkNames readNames21 = {"readHMMSetV21", "hmmN", "Fail to alloc sizeP", "Fail to create hmmP"};
static const ChunkNames saveNames20 = {"saveHMMSetV20", "hmmN", "Fail to alloc sizeP", "Fail to create hmmP"};
static const ChunkNames saveNames21 = {"saveHMMSetV21", "hmmN", "Fail to alloc sizeP", "Fail to create hmmP"};

HMMSet* createHMMSet() { return createModelSet("createHMMSet", "Fail to create HMMSet"); }
void freeHMMSet(HMMSet* set) { freeModelSet(set); }

int readHMMSetV20(FILE* file, HMMSet* set, int flag) {
  return flag == 0 ? 0 : readModelSet(file, set, &hmmLayout, &readNames20, 1, 0);
}
int readHMMSetV21(FILE* file, HMMSet* set, int flag) {
  return flag == 0 ? 0 : readModelSet(file, set, &hmmLayout, &readNames21, 0, 0);
}
int readHMMSet(FILE* file, HMMSet* set, int flag) {
  return getFileVersion() == FILE_VERSION_V20 ? readHMMSetV20(file, set, flag) : readHMMSetV21(file, set, flag);
}
int saveHMMSetV20(FILE* file, HMMSet* set, int flag) {
  return flag == 0 ? 0 : saveModelSet(file, set, &hmmLayout, &saveNames20, 1);
}
int saveHMMSetV21(FILE* file, HMMSet* set, int flag) {
  return flag == 0 ? 0 : saveModelSet(file, set, &hmmLayout, &saveNames21, 0);
}
int saveHMMSet(FILE* file, HMMSet* set, int flag) {
  return getFileVersion() == FILE_VERSION_V20 ? saveHMMSetV20(file, set, flag) : saveHMMSetV21(file, set, flag);
}

int sizeHMM(const HMM* hmm) {
  return (int)modelRecordBytes(&hmmLayout, (const char*)hmm, getFile_sFlag() == 1 ? 8 : 4, 0);
}

void showHMM(FILE* file, const HMM* hmm) {
  for (uint32_t s = 0; s < hmm->S; s++) {
    ufprintf(file, "%10d", refLow32(&hmm->gmm[s]));
    showGMM(file, ((const GMMHandle*)hmm->gmm[s].p)->gmm);
  }
  ufprintf(file, "\n");
}

void showHMMSet(FILE* file, const HMMSet* set) {
  ufprintf(file, "%10s", "index");
  for (int32_t i = 0; i < set->count; i++) ufprintf(file, "%10d", i);
  ufprintf(file, "\n");
  for (int32_t i = 0; i < set->count; i++) {
    ufprintf(file, "%10d", i);
    showHMM(file, (const HMM*)set->table[i]);
  }
}

int getHMMIndex(const HMMSet* set, const HMM* hmm) { return findModelRecord(set, hmm); }

HMM* getHMM(const HMMSet* set, int id) {
  if (!set || id < set->baseId || id - set->baseId >= set->count) return nullptr;
  return (HMM*)set->table[id - set->baseId];
}

int relocateHMMSet(HMMSet* hmms, const GMMSet* gmms, const TransPSet* transPs) {
  if (!hmms) return 0;
  if (!hasWideSlots(hmms, "relocateHMMSet")) return -1;
  for (int32_t i = 0; i < hmms->count; i++) {
    HMM* hmm = (HMM*)hmms->table[i];
    if (transPs) {
      if (relocateRefs(&hmm->transP, 1, transPs->table, transPs->count, "relocateHMMSet") != 0) return -1;
      // The search reads the values up to the entry transition of state 1.
      if (((const TransP*)hmm->transP.p)->n < 2 * (uint64_t)hmm->S + 2) {
        LError(ERR_RANGE, "relocateHMMSet", "TransP of HMM %d too short for %u states", i, hmm->S);
        return -1;
      }
    }
    if (gmms && relocateRefs(hmm->gmm, hmm->S, gmms->table, gmms->count, "relocateHMMSet") != 0) return -1;
  }
  return 0;
}

int unlocateHMMSet(HMMSet* hmms, const GMMSet* gmms, const TransPSet* transPs) {
  if (!hmms) return 0;
  for (int32_t i = 0; i < hmms->count; i++) {
    HMM* hmm = (HMM*)hmms->table[i];
    if (transPs) unlocateRefs(&hmm->transP, 1, transPs);
    if (gmms) unlocateRefs(hmm->gmm, hmm->S, gmms);
  }
  return 0;
}

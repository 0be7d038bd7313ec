// Transition records: the log transition weights of an HMM.
#include "AModel.h"
#include "base/Error.h"
#include "base/MemImage.h"
#include "ModelSetIo.h"
#include "base/SysIo.h"

static const ChunkNames readNames = {"readTransPSet", "transN", "Fail to alloc sizeP", "Fail to create transP"};
static const ChunkNames saveNames20 = {"saveTransPSetV20", "transN", "Fail to alloc sizeP", "Fail to create transP"};
static const ChunkNames saveNames21 = {"saveTransPSetV21", "transN", "Fail to alloc sizeP", "Fail to create transP"};

TransPSet* createTransPSet() { return createModelSet("createTransPSet", "Fail to create TransSet"); }
void freeTransPSet(TransPSet* set) { freeModelSet(set); }

int readTransPSetV20(FILE* file, TransPSet* set, int flag) {
  return flag == 0 ? 0 : readModelSet(file, set, &transPLayout, &readNames, 1, 0);
}
int readTransPSetV21(FILE* file, TransPSet* set, int flag) {
  return flag == 0 ? 0 : readModelSet(file, set, &transPLayout, &readNames, 0, 0);
}
int readTransPSet(FILE* file, TransPSet* set, int flag) {
  return getFileVersion() == FILE_VERSION_V20 ? readTransPSetV20(file, set, flag)
                                               : readTransPSetV21(file, set, flag);
}
int saveTransPSetV20(FILE* file, TransPSet* set, int flag) {
  return flag == 0 ? 0 : saveModelSet(file, set, &transPLayout, &saveNames20, 1);
}
int saveTransPSetV21(FILE* file, TransPSet* set, int flag) {
  return flag == 0 ? 0 : saveModelSet(file, set, &transPLayout, &saveNames21, 0);
}
int saveTransPSet(FILE* file, TransPSet* set, int flag) {
  return getFileVersion() == FILE_VERSION_V20 ? saveTransPSetV20(file, set, flag)
                                               : saveTransPSetV21(file, set, flag);
}

int sizeTransP(const TransP* transP) { return (int)modelRecordBytes(&transPLayout, (const char*)transP, 4, 0); }

void showTransP(FILE* file, const TransP* transP) { ufprintf(file, "[%d] \n", (int)transP->n); }

void showTransPSet(FILE* file, const TransPSet* set) {
  for (int32_t i = 0; i < set->count; i++) showTransP(file, (const TransP*)set->table[i]);
}

int getTransPIndex(const TransPSet* set, const TransP* transP) { return findModelRecord(set, transP); }

// Mixtures: references to densities, reached through one handle per mixture whose hook
// slot carries the optional scoring refinements.
#include "AModel.h"
#include "base/Error.h"
#include "base/MemImage.h"
#include "ModelSetIo.h"
#include "base/SysIo.h"

static const ChunkNames readNames20 = {"readGMMSetV20", "gmmN", "Fail to alloc sizeP", "Fail to create gmmP"};
static const ChunkNames readNames21 = {"readGMMSetV21", "gmmN", "Fail to alloc sizeP", "Fail to create gmmP"};
static const ChunkNames saveNames20 = {"saveGMMSetV20", "gmmN", "Fail to alloc sizeP", "Fail to create gmmP"};
static const ChunkNames saveNames21 = {"saveGMMSetV21", "gmmN", "Fail to alloc sizeP", "Fail to create gmmP"};

GMMSet* createGMMSet() { return createModelSet("createGMMSet", "Fail to create GMMSet"); }
void freeGMMSet(GMMSet* set) { freeModelSet(set); }

int readGMMSetV20(FILE* file, GMMSet* set, int flag) {
  return flag == 0 ? 0 : readModelSet(file, set, &gmmLayout, &readNames20, 1, 0);
}
int readGMMSetV21(FILE* file, GMMSet* set, int flag) {
  return flag == 0 ? 0 : readModelSet(file, set, &gmmLayout, &readNames21, 0, 0);
}
int readGMMSet(FILE* file, GMMSet* set, int flag) {
  return getFileVersion() == FILE_VERSION_V20 ? readGMMSetV20(file, set, flag) : readGMMSetV21(file, set, flag);
}
int saveGMMSetV20(FILE* file, GMMSet* set, int flag) {
  if (flag == 0) return 0;
  resetGMMSetCache(set);
  return saveModelSet(file, set, &gmmLayout, &saveNames20, 1);
}
int saveGMMSetV21(FILE* file, GMMSet* set, int flag) {
  if (flag == 0) return 0;
  resetGMMSetCache(set);
  return saveModelSet(file, set, &gmmLayout, &saveNames21, 0);
}
int saveGMMSet(FILE* file, GMMSet* set, int flag) {
  return getFileVersion() == FILE_VERSION_V20 ? saveGMMSetV20(file, set, flag) : saveGMMSetV21(file, set, flag);
}

int sizeGMM(const GMM* gmm) {
  return (int)modelRecordBytes(&gmmLayout, (const char*)gmm, getFile_sFlag() == 1 ? 8 : 4, 0);
}

void showGMM(FILE* file, const GMM* gmm) {
  for (uint32_t i = 0; i < gmm->n; i++) {
    ufprintf(file, "%10d", refLow32(&gmm->pdf[i]));
    showPDF(file, (const PDF*)gmm->pdf[i].p);
  }
  ufprintf(file, "\n");
}

void showGMMSet(FILE* file, const GMMSet* set) {
  ufprintf(file, "%10s", "index");
  for (int32_t i = 0; i < set->count; i++) ufprintf(file, "%10d", i);
  ufprintf(file, "\n");
  for (int32_t i = 0; i < set->count; i++) {
    ufprintf(file, "%10d", i);
    showGMM(file, set->handles[i].gmm);
  }
}

void resetGMMSetCache(GMMSet* set) {
  for (int32_t i = 0; i < set->count; i++) {
    set->handles[i].gmm->cached = 0;
  }
}

int getGMMIndex(const GMMSet* set, const GMMHandle* handle) { return findModelRecord(set, handle); }

int relocateGMMSet(GMMSet* gmms, const PDFSet* pdfs) {
  if (!gmms || !pdfs) return 0;
  if (!hasWideSlots(gmms, "relocateGMMSet")) return -1;
  for (int32_t i = 0; i < gmms->count; i++) {
    GMM* gmm = gmms->handles[i].gmm;
    if (relocateRefs(gmm->pdf, gmm->n, pdfs->table, pdfs->count, "relocateGMMSet") != 0) return -1;
  }
  return 0;
}

int unlocateGMMSet(GMMSet* gmms, const PDFSet* pdfs) {
  if (!gmms || !pdfs) return 0;
  for (int32_t i = 0; i < gmms->count; i++) {
    GMM* gmm = gmms->handles[i].gmm;
    unlocateRefs(gmm->pdf, gmm->n, pdfs);
  }
  return 0;
}

bool hooksFreeFor(const GMMSet* set, int32_t kind, const char* function) {
  for (int32_t i = 0; i < set->count; i++) {
    if (set->handles[i].hookKind != HOOK_NONE && set->handles[i].hookKind != kind) {
      LError(ERR_RANGE, function, "Mixture hooks are held by another refinement");
      return false;
    }
  }
  return true;
}

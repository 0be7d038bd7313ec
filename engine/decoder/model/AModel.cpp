#include "AModel.h"

#include "AGMM.h"
#include "base/Error.h"
#include "base/MemImage.h"
#include "ModelSetIo.h"
#include "base/SysIo.h"

AModel* createAModel() {
  AModel* model = (AModel*)ucalloc(1, sizeof(AModel));
  if (!model) {
    LError(ERR_CREATE, "createAModel", "Fail to create AModel");
    return nullptr;
  }
  const char* failed = nullptr;
  if (!(model->svecs = createSVecSet())) failed = "Fail to create SVecSet";
  else if (!(model->pdfs = createPDFSet())) failed = "Fail to create PDFSet";
  else if (!(model->gmms = createGMMSet())) failed = "Fail to create GMMSet";
  else if (!(model->transPs = createTransPSet())) failed = "Fail to create TransSet";
  else if (!(model->hmms = createHMMSet())) failed = "Fail to create HMMSet";
  if (failed) {
    LError(ERR_CREATE, "createAModel", "%s", failed);
    freeAModelBase(model);
    return nullptr;
  }
  return model;
}

void freeAModelBase(AModel* model) {
  if (!model) return;
  freeSVecSet(model->svecs);
  freePDFSet(model->pdfs);
  freeGMMSet(model->gmms);
  freeTransPSet(model->transPs);
  freeHMMSet(model->hmms);
  ufree(model);
}

void freeAModel(AModel* model) {
  while (model) {
    AModel* next = model->next;
    freeAGMMSet(model->agmms);
    freeAModelBase(model);
    model = next;
  }
}

static int readModelSets(FILE* file, AModel* model, const char* function) {
  if (readOptionalHeader(file, function) != 0) return -1;
  const char* failed = nullptr;
  if (readSVecSet(file, model->svecs, 1) != 0) failed = "Fail to read SVecSet";
  else if (readPDFSet(file, model->pdfs, 1) != 0) failed = "Fail to read PDFSet";
  else if (readGMMSet(file, model->gmms, 1) != 0) failed = "Fail to read GMMSet";
  else if (readTransPSet(file, model->transPs, 1) != 0) failed = "Fail to read TransPSet";
  else if (readHMMSet(file, model->hmms, 1) != 0) failed = "Fail to read HMMSet";
  if (failed) {
    LError(ERR_READ, function, "%s", failed);
    return -1;
  }
  return 0;
}

// The feature values the model reads: the stretch its densities' sub-vectors cover, and the
// dimensions the per-frame pre-computation of each sub-vector block reaches.
static int32_t modelDimension(const AModel* model) {
  int64_t dim = 0;
  for (int32_t i = 0; i < model->pdfs->count; i++) {
    const PDF* pdf = (const PDF*)model->pdfs->table[i];
    int64_t covered = 0;
    for (uint32_t k = 0; k < pdf->n; k++) covered += ((const SVec*)pdf->svec[k].p)->dim;
    if (covered > dim) dim = covered;
  }
  int32_t at = 0;
  for (int32_t b = 0; b < model->svecs->blockN && b < MAX_SVEC_BLOCKS; b++) {
    for (int32_t i = 0; i < model->svecs->blockSizes[b]; i++, at++) {
      int64_t reach = b + (int64_t)((const SVec*)model->svecs->table[at])->dim;
      if (reach > dim) dim = reach;
    }
  }
  return dim > 0x7fffffff ? 0x7fffffff : (int32_t)dim;
}

static int relocateAModel(AModel* model) {
  if (relocatePDFSet(model->pdfs, model->svecs) != 0) return -1;
  if (relocateGMMSet(model->gmms, model->pdfs) != 0) return -1;
  return relocateHMMSet(model->hmms, model->gmms, model->transPs);
}

int readAModel(FILE* file, AModel* model, int) {
  if (readModelSets(file, model, "readAModelV20") != 0) return -1;
  if (relocateAModel(model) != 0) return -1;
  model->dim = modelDimension(model);
  return 0;
}

int readAModelImage(FILE* file, AModel* model, int) { return readModelSets(file, model, "readAModelImageV20"); }

static int saveModelSets(FILE* file, AModel* model, const char* function) {
  if (getFileVersion() == FILE_VERSION_V21) {
    LFHeader header;
    setLFHeader(&header, FILE_VERSION_V21, 0, 0, 0, 1);
    if (ufwrite(&header, sizeof header, 1, file) != 1) {
      LError(ERR_WRITE, function, "Fail to write header");
      return -1;
    }
  }
  const char* failed = nullptr;
  if (saveSVecSet(file, model->svecs, 1) != 0) failed = "Fail to save SVecSet";
  else if (savePDFSet(file, model->pdfs, 1) != 0) failed = "Fail to save PDFSet";
  else if (saveGMMSet(file, model->gmms, 1) != 0) failed = "Fail to save GMMSet";
  else if (saveTransPSet(file, model->transPs, 1) != 0) failed = "Fail to save TransPSet";
  else if (saveHMMSet(file, model->hmms, 1) != 0) failed = "Fail to save HMMSet";
  if (failed) {
    LError(ERR_WRITE, function, "%s", failed);
    return -1;
  }
  return 0;
}

// Writes a relocated model with indices in place of its pointers, then restores the
// pointers so that the model can be scored again.
static int saveRelocated(FILE* file, AModel* model) {
  unlocateHMMSet(model->hmms, model->gmms, model->transPs);
  unlocateGMMSet(model->gmms, model->pdfs);
  unlocatePDFSet(model->pdfs, model->svecs);
  int rc = saveModelSets(file, model, "saveAModelV20");
  if (relocateAModel(model) != 0) rc = -1;
  return rc;
}

static bool isV21(const char* function) {
  if (getFileVersion() == FILE_VERSION_V21) return true;
  LError(ERR_WRITE, function, "Must be Vorel File Version 'V21'");
  return false;
}

int saveAModel(FILE* file, AModel* model, int) {
  setFile_sFlag(0);
  setFile_uFlag(0);
  return saveRelocated(file, model);
}

int saveAModelExt(FILE* file, AModel* model, int, int wide, int adapt) {
  setFile_sFlag(wide);
  setFile_uFlag(adapt);
  if (!isV21("saveAModelExt")) return -1;
  return saveRelocated(file, model);
}

int saveAModelImage(FILE* file, AModel* model, int) {
  setFile_sFlag(0);
  setFile_uFlag(0);
  return saveModelSets(file, model, "saveAModelImageV20");
}

int saveAModelImageExt(FILE* file, AModel* model, int, int wide, int adapt) {
  setFile_sFlag(wide);
  setFile_uFlag(adapt);
  if (!isV21("saveAModelImageExt")) return -1;
  return saveModelSets(file, model, "saveAModelImageV20");
}

void showAModel(FILE* file, const AModel* model) {
  ufprintf(file, "======= SVec ========\n");
  showSVecSet(file, model->svecs);
  ufprintf(file, "======= PDF ========\n");
  showPDFSet(file, model->pdfs);
  ufprintf(file, "======= GMM ========\n");
  showGMMSet(file, model->gmms);
  ufprintf(file, "======= TRANSP ========\n");
  showTransPSet(file, model->transPs);
  ufprintf(file, "======= HMM ========\n");
  showHMMSet(file, model->hmms);
}

void appendAModel(AModel* first, AModel* model) {
  if (!first || !model) return;
  while (first->next) first = first->next;
  first->next = model;
}

AModel* deleteAModel(AModel* first, AModel* model) {
  if (!first || !model) return nullptr;
  for (AModel* at = first; at->next; at = at->next) {
    if (at->next == model) {
      at->next = model->next;
      model->next = nullptr;
      return model;
    }
  }
  return nullptr;
}

AModel* getNthAModel(AModel* first, int n) {
  while (first && n > 0) {
    first = first->next;
    n--;
  }
  return first;
}

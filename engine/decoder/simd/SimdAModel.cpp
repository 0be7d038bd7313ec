#include "SimdAModel.h"

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/SimdImage.h"
#include "base/SysIo.h"

SGMMSet* createSGMMSet() {
  SGMMSet* set = (SGMMSet*)ucalloc(1, sizeof(SGMMSet));
  if (!set) {
    LError(ERR_CREATE, "createSGMMSet", "Fail to create SGMMSet");
    return nullptr;
  }
  set->image = createMemImage();
  if (!set->image) {
    LError(ERR_CREATE, "createLattice", "Fail to create asetP");
    ufree(set);
    return nullptr;
  }
  return set;
}

void freeSGMMSet(SGMMSet* set) {
  if (!set) return;
  freeMemImage(set->image);
  ufree(set);
}

SHMMSet* createSHMMSet() {
  SHMMSet* set = (SHMMSet*)ucalloc(1, sizeof(SHMMSet));
  if (!set) {
    LError(ERR_CREATE, "createSHMMSet", "Fail to create SHMMSet");
    return nullptr;
  }
  set->image = createMemImage();
  if (!set->image) {
    LError(ERR_CREATE, "createSHMMSet", "Fail to create asetP");
    ufree(set);
    return nullptr;
  }
  return set;
}

void freeSHMMSet(SHMMSet* set) {
  if (!set) return;
  freeMemImage(set->image);
  ufree(set);
}

SAModel* createSAModel() {
  SAModel* model = (SAModel*)ucalloc(1, sizeof(SAModel));
  if (!model) {
    LError(ERR_CREATE, "createSAModel", "Fail to create SAModel");
    return nullptr;
  }
  model->gmms = createSGMMSet();
  if (!model->gmms) {
    LError(ERR_CREATE, "createSAModel", "Fail to create GMMSet");
    ufree(model);
    return nullptr;
  }
  model->hmms = createSHMMSet();
  if (!model->hmms) {
    LError(ERR_CREATE, "createSAModel", "Fail to create HMMSet");
    freeSGMMSet(model->gmms);
    ufree(model);
    return nullptr;
  }
  return model;
}

void freeSAModel(SAModel* model) {
  if (!model) return;
  freeSGMMSet(model->gmms);
  freeSHMMSet(model->hmms);
  ufree(model);
}

int sizeSHMM() { return (int)sizeof(SHMM); }
int sizeSPDF() { return (int)sizeof(SPDF); }
int sizeSGMM(const SGMM* sgmm) { return (int)sizeof(SGMM) + sgmm->n * (int)sizeof(SPDF); }

const SPDF* getSPDF(const SGMM* sgmm, int block) {
  return (const SPDF*)((const char*)sgmm + sizeof(SGMM)) + block;
}

// Every record must be a whole mixture head followed by exactly the blocks it names.
static int checkSGMMRecords(const SGMMSet* set) {
  const MemImage* image = set->image;
  for (int i = 0; i < image->count; i++) {
    int64_t size = getSimdRecordSize(image, set->bytes, i);
    if (size < (int64_t)sizeof(SGMM)) return -1;
    const SGMM* sgmm = (const SGMM*)image->index[i];
    if (sgmm->n < 0 || (int64_t)sizeof(SGMM) + (int64_t)sgmm->n * (int64_t)sizeof(SPDF) != size) return -1;
  }
  return 0;
}

int readSGMMSet(FILE* file, SGMMSet* set, int flag) {
  static const char* name = "readSGMMSet";
  if (flag == 0) return 0;
  if (readSimdHeader(file) < 0) {
    LError(ERR_READ, name, "Fail to read header");
    return -1;
  }
  set->image->flags = MEMIMAGE_INDEX;
  if (readSimdChunk(file, set->image, &set->bytes) < 0) return -1;
  if (checkSGMMRecords(set) < 0) {
    LError(ERR_RANGE, name, "Fail to read SGMM");
    return -1;
  }
  return 0;
}

int readSHMMSet(FILE* file, SHMMSet* set, int flag) {
  if (flag == 0) return 0;
  LFHeader header;
  long start = ftell(file);
  if (ufread(&header, sizeof header, 1, file) != 1) {
    LError(ERR_READ, "readSimdFSMSHMMSet", "Fail to read header");
    return -1;
  }
  int64_t bytes = 0;
  set->image->flags = MEMIMAGE_INDEX;
  if (ufseek(file, start, SEEK_SET) != 0 || readSimdHeader(file) < 0 ||
      readSimdChunk(file, set->image, &bytes) < 0) {
    LError(ERR_READ, "readSHMMSet", "Fail to read header");
    return -1;
  }
  if (bytes != (int64_t)set->image->count * (int64_t)sizeof(SHMM)) {
    LError(ERR_RANGE, "readSHMMSet", "Fail to read SHMM");
    return -1;
  }
  // Equal sizes that add up still allow an odd split such as 0 and 128 bytes.
  for (int i = 0; i < set->image->count; i++)
    if (set->image->index[i] != set->image->data + (size_t)i * sizeof(SHMM)) {
      LError(ERR_RANGE, "readSHMMSet", "Fail to read SHMM");
      return -1;
    }
  return 0;
}

int readSAModel(FILE* file, SAModel* model, int flag) {
  if (readSGMMSet(file, model->gmms, flag) < 0) {
    LError(ERR_READ, "readSAModel", "Fail to read SGMMSet");
    return -1;
  }
  return readSHMMSet(file, model->hmms, flag);
}

int saveSAModel(FILE* file, const SAModel* model) {
  int64_t hmmBytes = (int64_t)model->hmms->image->count * (int64_t)sizeof(SHMM);
  if (saveSimdHeader(file) < 0 || saveSimdChunk(file, model->gmms->image, model->gmms->bytes) < 0 ||
      saveSimdHeader(file) < 0 || saveSimdChunk(file, model->hmms->image, hmmBytes) < 0) {
    LError(ERR_WRITE, "saveSAModel", "Fail to write");
    return -1;
  }
  return 0;
}

int getSGMMNum(const SGMMSet* set) { return set->image->count; }

SGMM* getSGMM(const SGMMSet* set, int index) { return (SGMM*)set->image->index[index]; }

int getSHMMNum(const SHMMSet* set) { return set->image->count; }

SHMM* getSHMM(const SHMMSet* set, int id) {
  int record = id - set->firstId;
  if (record < 0 || record >= set->image->count) return nullptr;
  return (SHMM*)set->image->index[record];
}

SGMMSetCache* createSGMMSetCache(int n) {
  SGMMSetCache* cache = (SGMMSetCache*)ucalloc(1, sizeof(SGMMSetCache));
  if (cache) cache->scores = (float*)ualign_malloc((size_t)(n > 0 ? n : 1) * sizeof(float));
  if (!cache || !cache->scores) {
    LError(ERR_CREATE, "createSGMMSet", "Fail to create SGMMSetCache");
    ufree(cache);
    return nullptr;
  }
  cache->n = n;
  return cache;
}

void freeSGMMSetCache(SGMMSetCache* cache) {
  if (!cache) return;
  ualign_free(cache->scores);
  ufree(cache);
}

void resetSGMMSetCache(SGMMSetCache* cache) {
  for (int i = 0; i < cache->n; i++) cache->scores[i] = LZERO;
}

void activateSGMMSet(SGMMSet* set, int value) {
  for (int i = 0; i < set->image->count; i++) getSGMM(set, i)->active = value;
}

void activateSGMM(SGMMSet* set, int index, int value) { getSGMM(set, index)->active = value; }

int getActiveSGMMNum(const SGMMSet* set) {
  int n = 0;
  for (int i = 0; i < set->image->count; i++) n += getSGMM(set, i)->active != 0;
  return n;
}

void showSimdLane(FILE* file, int n, const float* values) {
  ufprintf(file, " [ ");
  for (int i = 0; i < n; i++) ufprintf(file, "%10.2f", values[i]);
  ufprintf(file, " ] ");
}

void showSPDF(FILE* file, int lanes, int dims, const SPDF* spdf, int mode) {
  // The block holds four lanes of SIMD_DIM dimensions; asking for more shows what is there.
  lanes = lanes < 0 ? 0 : lanes > 4 ? 4 : lanes;
  dims = dims < 0 ? 0 : dims > SIMD_DIM ? SIMD_DIM : dims;
  if (mode != 0) {
    ufprintf(file, "gconst: ");
    showSimdLane(file, lanes, spdf->gconst.v);
    ufprintf(file, "\nmean: ");
    for (int d = 0; d < dims; d++) showSimdLane(file, lanes, spdf->dims[d].mean.v);
    ufprintf(file, "\nvari: ");
    for (int d = 0; d < dims; d++) showSimdLane(file, lanes, spdf->dims[d].ivar.v);
    ufprintf(file, "\nweight: ");
    showSimdLane(file, lanes, spdf->weight.v);
    ufprintf(file, "\n");
    return;
  }
  for (int k = 0; k < lanes; k++) {
    ufprintf(file, "gconst:%10.2f\nMean: ", spdf->gconst.v[k]);
    for (int d = 0; d < dims; d++) ufprintf(file, "%10.2f", spdf->dims[d].mean.v[k]);
    ufprintf(file, "\nVari: ");
    for (int d = 0; d < dims; d++) ufprintf(file, "%10.2f", spdf->dims[d].ivar.v[k]);
    ufprintf(file, "\nweight:%10.2f\n", spdf->weight.v[k]);
  }
}

void showSGMM(FILE* file, const SGMM* sgmm) {
  for (int b = 0; b < sgmm->n; b++) showSPDF(file, 4, SIMD_DIM, getSPDF(sgmm, b), 1);
}

void showSGMMSet(FILE* file, const SGMMSet* set) {
  for (int i = 0; i < set->image->count; i++) {
    ufprintf(file, "SGMM[%5d]\n", i);
    showSGMM(file, getSGMM(set, i));
  }
}

void showSHMM(FILE* file, const SHMM* shmm) {
  const SIType header = {{shmm->states, shmm->width, shmm->reserved[0], shmm->reserved[1]}};
  showSIType(file, "header", &header);
  showSFType(file, "trans", &shmm->stay);
  showSFType(file, "trans", &shmm->move);
  showSIType(file, "gmm", &shmm->mix);
}

void showSHMMSet(FILE* file, const SHMMSet* set) {
  for (int i = 0; i < set->image->count; i++) showSHMM(file, (const SHMM*)set->image->index[i]);
}

void showSAModel(FILE* file, const SAModel* model) {
  ufprintf(file, "======= SGMM ========\n");
  showSGMMSet(file, model->gmms);
  ufprintf(file, "======= SHMM ========\n");
  showSHMMSet(file, model->hmms);
}

int readSPDF(FILE* file, SPDF* spdf, int flag) {
  if (flag == 0) return 0;
  if (ufread(spdf, sizeof *spdf, 1, file) != 1) {
    LError(ERR_READ, "readSPDF", "Fail to read SPDF");
    return -1;
  }
  return 0;
}

int readSGMM(FILE* file, SGMM* sgmm, int maxBlocks, int flag) {
  if (flag == 0) return 0;
  if (ufread(sgmm, sizeof *sgmm, 1, file) != 1) {
    LError(ERR_READ, "readSGMM", "Fail to read SGMMHdr");
    return -1;
  }
  // The count comes from the file: blocks beyond the caller's room are never read.
  if (sgmm->n < 0 || sgmm->n > maxBlocks) {
    LError(ERR_RANGE, "readSGMM", "Fail to read SGMMHdr");
    sgmm->n = 0;
    return -1;
  }
  SPDF* blocks = (SPDF*)(sgmm + 1);
  for (int32_t b = 0; b < sgmm->n; b++)
    if (readSPDF(file, &blocks[b], flag) < 0) return -1;
  return 0;
}

int readSHMM(FILE* file, SHMM* shmm, int flag) {
  if (flag == 0) return 0;
  if (ufread(shmm, sizeof *shmm, 1, file) != 1) {
    LError(ERR_READ, "readSHMM", "Fail to read SHMMHdr");
    return -1;
  }
  return 0;
}

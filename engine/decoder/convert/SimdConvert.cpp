#include "SimdConvert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/SimdImage.h"
#include "base/SysIo.h"

namespace {

StateHashSet* gStateHashSetP = nullptr;
ExitStateHashSet* gExitStateP = nullptr;
int gSaveUsedStatesOnly = 0;

int fail(int code, const char* function, const char* message) {
  LError(code, function, "%s", message);
  return -1;
}

// The head of a V21 chunk of records: type 2, the count and the record sizes.
int saveChunkHead(FILE* file, const std::vector<int32_t>& sizes, const char* function) {
  int32_t type = 2, count = (int32_t)sizes.size();
  if (ufwrite(&type, 4, 1, file) != 1) return fail(ERR_WRITE, function, "Chunk");
  if (ufwrite(&count, 4, 1, file) != 1) return fail(ERR_WRITE, function, "itemN");
  if (!sizes.empty() && ufwrite(sizes.data(), 4, sizes.size(), file) != sizes.size())
    return fail(ERR_WRITE, function, "size");
  return 0;
}

// Room for a converted state record of the forms with arcs after a head of up to four words.
struct RecordBuffer {
  std::vector<int32_t> words;
  template <typename T>
  T* fit(const State* state) {
    words.resize(4 + (size_t)(state ? state->count : 0));
    return (T*)words.data();
  }
};

}  // namespace

int PDF2SPDF(SPDF* spdf, int n, const PDF* const* densities) {
  if (n != SPDF_LANES) return -1;
  for (int k = 0; k < n; k++) {
    const PDF* pdf = densities[k];
    const SVec* svec = pdf && pdf->n == 1 ? (const SVec*)refPtr(&pdf->svec[0]) : nullptr;
    if (!svec || svec->dim != SIMD_DIM) return -1;
    spdf->gconst.v[k] = pdf->gconst;
    for (int d = 0; d < SIMD_DIM; d++) {
      spdf->dims[d].mean.v[k] = svec->pairs[2 * d];
      spdf->dims[d].ivar.v[k] = svec->pairs[2 * d + 1];
    }
    spdf->weight.v[k] = pdf->weight;
  }
  return 0;
}

int sizeGMM2SGMM(const GMM* gmm) {
  if (gmm->n % SPDF_LANES != 0 || gmm->n / SPDF_LANES > SGMM_BLOCKS_MAX) return -1;
  return (int)(sizeof(SGMM) + gmm->n / SPDF_LANES * sizeof(SPDF));
}

int GMM2SGMM(SGMM* sgmm, const GMM* gmm) {
  if (sizeGMM2SGMM(gmm) < 0) {
    LError(ERR_RANGE, "GMM2SGMM", "%s", "");
    return -1;
  }
  memset(sgmm, 0, sizeof *sgmm);
  sgmm->n = (int32_t)(gmm->n / SPDF_LANES);
  SPDF* blocks = (SPDF*)(sgmm + 1);
  for (int32_t b = 0; b < sgmm->n; b++) {
    const PDF* four[SPDF_LANES];
    for (int k = 0; k < SPDF_LANES; k++) four[k] = (const PDF*)refPtr(&gmm->pdf[SPDF_LANES * b + k]);
    if (PDF2SPDF(&blocks[b], SPDF_LANES, four) < 0) return -1;
  }
  return 0;
}

int HMM2SHMM(SHMM* shmm, const HMM* hmm, const GMMSet* mixtures) {
  const TransP* transP = (const TransP*)refPtr(&hmm->transP);
  int n = (int)hmm->S;
  if (n < 1 || n > 3 || !transP) {
    LError(ERR_RANGE, "HMM2SHMM", "%s", "");
    return -1;
  }
  int width = (int)transP->n / (n + 1);
  if (width > 2) {
    LError(ERR_RANGE, "HMM2SHMM", "Too large width");
    return -1;
  }
  // Transitions are read as rows of two values; a table of one value per state has no second.
  if (width == 1) {
    LError(ERR_RANGE, "HMM2SHMM", "Too small width");
    return -1;
  }
  int32_t* head = &shmm->states;
  for (int k = 0; k < 4; k++) head[k] = -1;
  for (int k = 0; k < 4; k++) shmm->mix.v[k] = -1;
  shmm->states = n + 1;
  shmm->width = width;
  SFType* vectors[2] = {&shmm->stay, &shmm->move};
  for (int i = 0; i < 2; i++)
    for (int k = 0; k < 4; k++) vectors[i]->v[k] = LZERO;
  for (int i = 0; i < width; i++)
    for (int k = 0; k <= n; k++) vectors[i]->v[k] = transP->v[2 * (n - k) + i];
  for (int i = 0; i < n; i++) shmm->mix.v[i] = getGMMIndex(mixtures, (const GMMHandle*)refPtr(&hmm->gmm[i]));
  return 0;
}

int Arc2NArcOrg(NArc* narc, const Arc* arc) {
  narc->weight = arc->weight;
  narc->in = arc->inSym;
  narc->out = arc->outSym;
  narc->to = arc->toState;
  return 0;
}

int Arc2NArc(NArc* narc, const Arc* arc) {
  Arc2NArcOrg(narc, arc);
  State* to = gStateHashSetP && arc->toState >= 0 ? (State*)getHashData(gStateHashSetP, (uint32_t)arc->toState)
                                                  : nullptr;
  // Minus arc 0 would read as state 0: such a state keeps its index.
  if (to && to->count == 1 && !(to->flag & STATE_FINAL) && to->arcP[0] > 0) {
    narc->to = -to->arcP[0];
    to->flag |= STATE_FOLDED;
  }
  return 0;
}

int State2MState(MState* mstate, const State* state) {
  mstate->n = state ? state->count : 0;
  if (mstate->n > 0) memcpy(mstate->arcs, state->arcP, (size_t)mstate->n * 4);
  return 0;
}

int State2MEState(MEState* mestate, const State* state) {
  mestate->exitWeight = LZERO;
  if (gExitStateP && state && (state->flag & STATE_FINAL))
    mestate->exitWeight = getExitStateWeight(gExitStateP, state->id);
  mestate->n = state ? state->count : 0;
  if (mestate->n > 0) memcpy(mestate->arcs, state->arcP, (size_t)mestate->n * 4);
  return 0;
}

int Arc2MArc(MArc* marc, const Lattice* lattice, const Arc* arc) {
  marc->weight = arc->weight;
  marc->in = arc->inSym;
  marc->out = arc->outSym;
  const State* to = arc->toState >= 0 ? getLState(lattice, arc->toState) : nullptr;
  marc->n = to ? to->count : 0;
  if (marc->n > 0) memcpy(marc->arcs, to->arcP, (size_t)marc->n * 4);
  return 0;
}

void enableSingleArcDirectAccess(StateHashSet* states) { gStateHashSetP = states; }
void enableToSaveExitStateWeight(ExitStateHashSet* exits) { gExitStateP = exits; }
void enableToSaveOnlyUsedStates(int flag) { gSaveUsedStatesOnly = flag; }

int saveSPDF(FILE* file, const SPDF* spdf, int flag) {
  if (flag == 0) return 0;
  if (ufwrite(spdf, sizeof *spdf, 1, file) != 1) return fail(ERR_WRITE, "writeSPDF", "Fail to write SPDF");
  return 0;
}

int saveSGMM(FILE* file, const SGMM* sgmm, int flag) {
  if (flag == 0) return 0;
  if (ufwrite(sgmm, sizeof *sgmm, 1, file) != 1) return fail(ERR_WRITE, "writeSGMM", "Fail to write SGMM");
  for (int32_t b = 0; b < sgmm->n; b++)
    if (saveSPDF(file, getSPDF(sgmm, b), flag) < 0) return fail(ERR_WRITE, "writeSGMM", "Fail to write SGMM");
  return 0;
}

int saveSHMM(FILE* file, const SHMM* shmm, int flag) {
  if (flag == 0) return 0;
  if (ufwrite(shmm, sizeof *shmm, 1, file) != 1) return fail(ERR_WRITE, "writeSHMM", "Fail to write SHMM");
  return 0;
}

namespace {

// Converts a mixture into a block buffer that grows to the largest mixture; its size, or -1.
int convertGMM(const GMM* gmm, std::vector<SPDF>& buffer) {
  int size = gmm ? sizeGMM2SGMM(gmm) : -1;
  if (size < 0) return fail(ERR_RANGE, "GMM2SGMM", "");
  // One spare block keeps the 16-byte head aligned in a buffer of blocks.
  buffer.resize(std::max(buffer.size(), (size_t)size / sizeof(SPDF) + 1));
  return GMM2SGMM((SGMM*)buffer.data(), gmm) < 0 ? -1 : size;
}

int saveConvertedGMMs(FILE* file, GMMSet* mixtures, int flag, std::vector<SPDF>& buffer) {
  for (int32_t i = 0; i < mixtures->count; i++)
    if (convertGMM(mixtures->handles[i].gmm, buffer) < 0 || saveSGMM(file, (const SGMM*)buffer.data(), flag) < 0)
      return -1;
  return 0;
}

}  // namespace

int saveGMMSet2SGMMSetV21(FILE* file, GMMSet* mixtures, int flag) {
  if (flag == 0) return 0;
  std::vector<SPDF> buffer;
  std::vector<int32_t> sizes;
  for (int32_t i = 0; i < mixtures->count; i++) {
    int size = convertGMM(mixtures->handles[i].gmm, buffer);
    if (size < 0) return -1;
    sizes.push_back(size);
  }
  if (saveChunkHead(file, sizes, "saveGMMSet2MemImageV21") < 0) return -1;
  return saveConvertedGMMs(file, mixtures, flag, buffer);
}

int saveGMMSet2SGMMSetV20(FILE* file, GMMSet* mixtures, int flag) {
  std::vector<SPDF> buffer;
  int32_t count = mixtures->count, size = 0;
  for (int32_t i = 0; i < count; i++) {
    int each = convertGMM(mixtures->handles[i].gmm, buffer);
    if (each < 0) return -1;
    if (i == 0) size = each;
    if (each != size) return fail(ERR_RANGE, "saveGMMSet2MemImageV20", "Fail to write size");
  }
  if (ufwrite(&count, 4, 1, file) != 1) return fail(ERR_WRITE, "saveGMMSet2MemImageV20", "Fail to write gmmN");
  if (ufwrite(&size, 4, 1, file) != 1) return fail(ERR_WRITE, "saveGMMSet2MemImageV20", "Fail to write size");
  return saveConvertedGMMs(file, mixtures, flag, buffer);
}

int saveHMMSet2SHMMSetV21(FILE* file, HMMSet* hmms, GMMSet* mixtures, int flag) {
  std::vector<int32_t> sizes((size_t)hmms->count, (int32_t)sizeof(SHMM));
  if (saveChunkHead(file, sizes, "saveHMMSet2SHMMSetV21") < 0) return -1;
  for (int32_t i = 0; i < hmms->count; i++) {
    SHMM shmm;
    const HMM* hmm = (const HMM*)hmms->table[i];
    if (!hmm || HMM2SHMM(&shmm, hmm, mixtures) < 0) return -1;
    if (saveSHMM(file, &shmm, flag) < 0) return fail(ERR_WRITE, "saveHMMSet2SHMMSetV21", "body");
  }
  return 0;
}

int saveGMMSet2MemImage(FILE* file, GMMSet* mixtures, int flag) {
  if (saveSimdHeader(file) < 0) return fail(ERR_WRITE, "saveGMMSet2MemImage", "FHdr");
  if (saveGMMSet2SGMMSetV21(file, mixtures, flag) < 0) return fail(ERR_WRITE, "saveGMMSet2MemImage", "");
  return 0;
}

int saveHMMSet2MemImage(FILE* file, HMMSet* hmms, GMMSet* mixtures, int flag) {
  if (saveSimdHeader(file) < 0) return fail(ERR_WRITE, "saveHMMSet2MemImage", "FHdr");
  if (saveHMMSet2SHMMSetV21(file, hmms, mixtures, flag) < 0) return fail(ERR_WRITE, "saveHMMSet2MemImage", "");
  return 0;
}

int saveAModel2MemImage(FILE* file, AModel* model, int flag) {
  if (!model || !model->gmms || !model->hmms || model->gmms->count == 0 || model->hmms->count == 0) {
    LError(ERR_RANGE, "saveAModel2MemImage", "%s", "");
    return -1;
  }
  if (saveGMMSet2MemImage(file, model->gmms, flag) < 0 ||
      saveHMMSet2MemImage(file, model->hmms, model->gmms, flag) < 0) {
    LError(ERR_WRITE, "saveAModel2MemImage", "%s", "");
    return -1;
  }
  return 0;
}

namespace {

// A weight of an image with integer weights: truncated after scaling, log zero as `zero`.
int32_t scaledWeight(float weight, float scale, int32_t zero) {
  return weight <= LZERO ? zero : (int32_t)(weight * scale);
}

// Writes `n` int32 words; false on a short write.
bool writeWords(FILE* file, const int32_t* words, int32_t n) {
  return n <= 0 || ufwrite(words, 4, (size_t)n, file) == (size_t)n;
}

}  // namespace

int saveNArc(FILE* file, const NArc* narc, int flag) {
  if (flag != 1 || ufwrite(narc, sizeof *narc, 1, file) != 1) return fail(ERR_WRITE, "saveNArc", "Fail to write NArc");
  return 0;
}

int saveNArcExt(FILE* file, const NArc* narc, int flag, float scale) {
  if (scale == 1.0f) return saveNArc(file, narc, flag);
  int32_t weight = scaledWeight(narc->weight, scale, -1073741823);
  if (flag != 1 || !writeWords(file, &weight, 1)) return fail(ERR_WRITE, "saveNArcExt", "Fail to write NArc");
  if (!writeWords(file, &narc->in, 1)) return fail(ERR_WRITE, "saveNArcExt", "Fail to write inSym");
  if (!writeWords(file, &narc->out, 1)) return fail(ERR_WRITE, "saveNArcExt", "Fail to write outSym");
  if (!writeWords(file, &narc->to, 1)) return fail(ERR_WRITE, "saveNArcExt", "Fail to write toState");
  return 0;
}

int saveMState(FILE* file, const MState* mstate, int flag) {
  if (flag != 1 || !writeWords(file, &mstate->n, 1) || !writeWords(file, mstate->arcs, mstate->n))
    return fail(ERR_WRITE, "saveMState", "Fail to write MState");
  return 0;
}

int saveMEStateExt(FILE* file, const MEState* mestate, int flag, float scale) {
  int32_t weight;
  if (scale == 1.0f)
    memcpy(&weight, &mestate->exitWeight, 4);
  else
    weight = scaledWeight(mestate->exitWeight, scale, -1073741824);
  if (flag != 1 || !writeWords(file, &weight, 1) || !writeWords(file, &mestate->n, 1) ||
      !writeWords(file, mestate->arcs, mestate->n))
    return fail(ERR_WRITE, "saveMEState", "Fail to write MEState");
  return 0;
}

int saveMEState(FILE* file, const MEState* mestate, int flag) { return saveMEStateExt(file, mestate, flag, 1.0f); }

int saveMEXStateExt(FILE* file, const MEState* mestate, int stateFlags, int flag, float scale) {
  if (stateFlags & STATE_FOLDED) return 0;
  return saveMEStateExt(file, mestate, flag, scale);
}

int saveMEXState(FILE* file, const MEState* mestate, int stateFlags, int flag) {
  return saveMEXStateExt(file, mestate, stateFlags, flag, 1.0f);
}

int saveMArc(FILE* file, const MArc* marc, int flag) {
  if (flag != 1 || ufwrite(marc, 16, 1, file) != 1 || !writeWords(file, marc->arcs, marc->n))
    return fail(ERR_WRITE, "saveMArc", "Fail to write MArc");
  return 0;
}

int saveArcSet2NArcSetV21Ext(FILE* file, ArcSet* arcs, int flag, float scale) {
  // Converting every arc first marks the folded states before any state chunk is written.
  NArc narc;
  for (int i = 0; i < arcs->count; i++) Arc2NArc(&narc, (const Arc*)getData(arcs, i));
  std::vector<int32_t> sizes((size_t)arcs->count, (int32_t)sizeof(NArc));
  if (saveChunkHead(file, sizes, "saveArcSet2NArcSetV21") < 0) return -1;
  for (int i = 0; i < arcs->count; i++) {
    Arc2NArc(&narc, (const Arc*)getData(arcs, i));
    if (saveNArcExt(file, &narc, flag, scale) < 0) return fail(ERR_WRITE, "saveArcSet2NArcSetV21", "body");
  }
  return 0;
}

int saveArcSet2NArcSetV21(FILE* file, ArcSet* arcs, int flag) { return saveArcSet2NArcSetV21Ext(file, arcs, flag, 1.0f); }

namespace {

enum StateForm { FORM_M, FORM_ME, FORM_MEX };

// The state with id i is the first of bucket i: the classic network keeps one state per bucket.
int saveStateChunk(FILE* file, StateHashSet* states, int flag, float scale, StateForm form) {
  const char* function = "saveStateSet2NStateSetV21";
  if (flag != 1) return fail(ERR_WRITE, function, "body");
  std::vector<int32_t> sizes;
  for (int32_t id = 0; id < states->idCounter; id++) {
    const State* state = (const State*)getHashData(states, (uint32_t)id);
    int32_t n = state ? state->count : 0;
    bool folded = form == FORM_MEX && state && (state->flag & STATE_FOLDED);
    sizes.push_back(folded ? 0 : (form == FORM_M ? 4 : 8) + 4 * n);
  }
  if (saveChunkHead(file, sizes, function) < 0) return -1;
  RecordBuffer buffer;
  for (int32_t id = 0; id < states->idCounter; id++) {
    const State* state = (const State*)getHashData(states, (uint32_t)id);
    int saved;
    if (form == FORM_M) {
      MState* mstate = buffer.fit<MState>(state);
      State2MState(mstate, state);
      saved = saveMState(file, mstate, flag);
    } else {
      MEState* mestate = buffer.fit<MEState>(state);
      State2MEState(mestate, state);
      saved = form == FORM_ME ? saveMEState(file, mestate, flag)
                              : saveMEXStateExt(file, mestate, state ? state->flag : 0, flag, scale);
    }
    if (saved < 0) return fail(ERR_WRITE, function, "body");
  }
  return 0;
}

}  // namespace

int saveStateHashSet2MStateHashSetV21(FILE* file, StateHashSet* states, int flag) {
  return saveStateChunk(file, states, flag, 1.0f, FORM_M);
}

int saveStateHashSet2MEStateHashSetV21(FILE* file, StateHashSet* states, int flag) {
  return saveStateChunk(file, states, flag, 1.0f, FORM_ME);
}

int saveStateHashSet2MEXStateHashSetV21Ext(FILE* file, StateHashSet* states, int flag, float scale) {
  return saveStateChunk(file, states, flag, scale, FORM_MEX);
}

int saveStateHashSet2MEXStateHashSetV21(FILE* file, StateHashSet* states, int flag) {
  return saveStateHashSet2MEXStateHashSetV21Ext(file, states, flag, 1.0f);
}

int saveStateHashSet2NStateHashSetV21Ext(FILE* file, StateHashSet* states, int flag, float scale) {
  if (!gExitStateP) return saveStateHashSet2MStateHashSetV21(file, states, flag);
  if (gSaveUsedStatesOnly) return saveStateHashSet2MEXStateHashSetV21Ext(file, states, flag, scale);
  return saveStateHashSet2MEStateHashSetV21(file, states, flag);
}

int saveStateHashSet2NStateHashSetV21(FILE* file, StateHashSet* states, int flag) {
  return saveStateHashSet2NStateHashSetV21Ext(file, states, flag, 1.0f);
}

namespace {

int saveNetwork(FILE* file, Lattice* lattice, int flag, float scale, const char* function) {
  if (flag != 1) return fail(ERR_WRITE, function, "");
  if (saveSimdHeader(file) < 0) return fail(ERR_WRITE, function, "FHdr");
  if (saveArcSet2NArcSetV21Ext(file, lattice->arcs, flag, scale) < 0 ||
      saveStateHashSet2NStateHashSetV21Ext(file, lattice->states, flag, scale) < 0)
    return fail(ERR_WRITE, function, "");
  int32_t entry = lattice->entryState >= 0 ? lattice->entryState : 0;
  if (!writeWords(file, &entry, 1)) return fail(ERR_WRITE, function, "entryState");
  return 0;
}

}  // namespace

int saveNLattice2MemImage(FILE* file, Lattice* lattice, int flag) {
  return saveNetwork(file, lattice, flag, 1.0f, "saveLattice2SimdLattice");
}

int saveNLattice2MemImageExt(FILE* file, Lattice* lattice, int flag, float scale) {
  return saveNetwork(file, lattice, flag, scale, "saveNLattice2MemImageExt");
}

namespace {

// The entry chunk of the older image: one record of no label leading to the entry state's arcs.
int saveMArcV21(FILE* file, const Lattice* lattice, int flag) {
  const State* entry = getLEntryState(lattice);
  RecordBuffer buffer;
  MArc* marc = buffer.fit<MArc>(entry);
  marc->weight = 0.0f;
  marc->in = marc->out = 0;
  marc->n = entry ? entry->count : 0;
  if (marc->n > 0) memcpy(marc->arcs, entry->arcP, (size_t)marc->n * 4);
  int32_t head[3] = {1, 1, (int32_t)sizeMArc(marc)};
  const char* messages[3] = {"Chunk", "itemN", "size"};
  for (int i = 0; i < 3; i++)
    if (!writeWords(file, &head[i], 1)) return fail(ERR_WRITE, "saveLattice2SimdLatticeV21", messages[i]);
  return saveMArc(file, marc, flag);
}

}  // namespace

int saveLattice2MemImage(FILE* file, Lattice* lattice, int flag) {
  if (flag != 1) return fail(ERR_WRITE, "saveLattice2SimdLattice", "");
  std::vector<int32_t> sizes;
  for (int i = 0; i < getLArcN(lattice); i++) {
    const Arc* arc = getLArc(lattice, i);
    const State* to = arc->toState >= 0 ? getLState(lattice, arc->toState) : nullptr;
    sizes.push_back(16 + 4 * (to ? to->count : 0));
  }
  if (saveSimdHeader(file) < 0) return fail(ERR_WRITE, "saveLattice2SimdLattice", "FHdr");
  if (saveChunkHead(file, sizes, "saveArcSet2MArcSetV21") < 0) return fail(ERR_WRITE, "saveLattice2SimdLattice", "");
  RecordBuffer buffer;
  for (int i = 0; i < getLArcN(lattice); i++) {
    const Arc* arc = getLArc(lattice, i);
    MArc* marc = buffer.fit<MArc>(arc->toState >= 0 ? getLState(lattice, arc->toState) : nullptr);
    Arc2MArc(marc, lattice, arc);
    if (saveMArc(file, marc, flag) < 0) {
      LError(ERR_WRITE, "saveArcSet2MArcSetV21", "body");
      return fail(ERR_WRITE, "saveLattice2SimdLattice", "");
    }
  }
  return saveMArcV21(file, lattice, flag);
}

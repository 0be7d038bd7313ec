#include "SimdConvert.h"

#include <cstring>
#include <vector>

#include "Error.h"
#include "LogAdd.h"
#include "SimdImage.h"
#include "SysIo.h"

namespace {

StateHashSet* gStateHashSetP = nullptr;
ExitStateHashSet* gExitStateP = nullptr;
int gSaveUsedStatesOnly = 0;

enum { STATE_FINAL = 1, STATE_FOLDED = 2 };

// Writes a chunk of records that each converter fills into `bytes` of their own.
int saveRecords(FILE* file, const std::vector<std::vector<char>>& records, bool withBodies) {
  int32_t head[2] = {2, (int32_t)records.size()};
  if (ufwrite(head, 4, 2, file) != 2) return -1;
  for (const auto& r : records) {
    int32_t size = (int32_t)r.size();
    if (ufwrite(&size, 4, 1, file) != 1) return -1;
  }
  if (!withBodies) return 0;
  for (const auto& r : records)
    if (!r.empty() && ufwrite(r.data(), 1, r.size(), file) != r.size()) return -1;
  return 0;
}

int saveHeaderAndRecords(FILE* file, const std::vector<std::vector<char>>& records, int flag, const char* function) {
  if (saveSimdHeader(file) < 0) {
    LError(ERR_WRITE, function, "FHdr");
    return -1;
  }
  if (saveRecords(file, records, flag != 0) < 0) {
    LError(ERR_WRITE, function, "%s", "");
    return -1;
  }
  return 0;
}

template <typename T>
std::vector<char> bytesOf(const T& value) {
  return std::vector<char>((const char*)&value, (const char*)&value + sizeof value);
}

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

int Arc2NArc(NArc* narc, const Arc* arc) {
  narc->weight = arc->weight;
  narc->in = arc->inSym;
  narc->out = arc->outSym;
  narc->to = arc->toState;
  State* to = gStateHashSetP && arc->toState >= 0 ? (State*)getHashData(gStateHashSetP, (uint32_t)arc->toState)
                                                  : nullptr;
  // Minus arc 0 would read as state 0: such a state keeps its index.
  if (to && to->count == 1 && !(to->flag & STATE_FINAL) && to->arcP[0] > 0) {
    narc->to = -to->arcP[0];
    to->flag |= STATE_FOLDED;
  }
  return 0;
}

void enableSingleArcDirectAccess(StateHashSet* states) { gStateHashSetP = states; }
void enableToSaveExitStateWeight(ExitStateHashSet* exits) { gExitStateP = exits; }
void enableToSaveOnlyUsedStates(int flag) { gSaveUsedStatesOnly = flag; }

int saveGMMSet2MemImage(FILE* file, GMMSet* mixtures, int flag) {
  std::vector<std::vector<char>> records;
  for (int32_t i = 0; i < mixtures->count; i++) {
    const GMM* gmm = mixtures->handles[i].gmm;
    int size = gmm ? sizeGMM2SGMM(gmm) : -1;
    SGMM* sgmm = size > 0 ? (SGMM*)umalloc((size_t)size) : nullptr;
    bool made = sgmm && GMM2SGMM(sgmm, gmm) == 0;
    if (size < 0) LError(ERR_RANGE, "GMM2SGMM", "%s", "");
    if (made) records.emplace_back((const char*)sgmm, (const char*)sgmm + size);
    ufree(sgmm);
    if (!made) {
      LError(ERR_WRITE, "saveGMMSet2MemImage", "%s", "");
      return -1;
    }
  }
  return saveHeaderAndRecords(file, records, flag, "saveGMMSet2MemImage");
}

int saveHMMSet2MemImage(FILE* file, HMMSet* hmms, GMMSet* mixtures, int flag) {
  std::vector<std::vector<char>> records;
  for (int32_t i = 0; i < hmms->count; i++) {
    SHMM shmm;
    const HMM* hmm = (const HMM*)hmms->table[i];
    if (!hmm || HMM2SHMM(&shmm, hmm, mixtures) < 0) {
      LError(ERR_WRITE, "saveHMMSet2MemImage", "%s", "");
      return -1;
    }
    records.push_back(bytesOf(shmm));
  }
  return saveHeaderAndRecords(file, records, flag, "saveHMMSet2MemImage");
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

// A state record: exit weight (the exit form), arc count and arc indices; empty for a folded
// state when only used states are kept, the form that also takes a scale.
std::vector<char> stateRecord(const State* state, float scale) {
  std::vector<char> record;
  bool usedOnly = gExitStateP && gSaveUsedStatesOnly;
  if (usedOnly && state && (state->flag & STATE_FOLDED)) return record;
  if (gExitStateP) {
    float exitWeight = LZERO;
    if (state && (state->flag & STATE_FINAL)) exitWeight = getExitStateWeight(gExitStateP, state->id);
    record = usedOnly && scale != 1.0f ? bytesOf(scaledWeight(exitWeight, scale, -1073741824)) : bytesOf(exitWeight);
  }
  int32_t n = state ? state->count : 0;
  std::vector<char> count = bytesOf(n);
  record.insert(record.end(), count.begin(), count.end());
  if (n > 0) record.insert(record.end(), (const char*)state->arcP, (const char*)(state->arcP + n));
  return record;
}

int failNetwork(const char* function, const char* message) {
  LError(ERR_WRITE, function, "%s", message);
  return -1;
}

int saveNetwork(FILE* file, Lattice* lattice, int flag, float scale, const char* function) {
  if (flag != 1) return failNetwork(function, "");
  // Arcs first: converting them marks the folded states that the state chunk leaves empty.
  std::vector<std::vector<char>> arcs, states;
  for (int i = 0; i < getLArcN(lattice); i++) {
    NArc narc;
    Arc2NArc(&narc, getLArc(lattice, i));
    std::vector<char> record = bytesOf(narc);
    if (scale != 1.0f) {
      int32_t weight = scaledWeight(narc.weight, scale, -1073741823);
      memcpy(record.data(), &weight, 4);
    }
    arcs.push_back(record);
  }
  for (int32_t id = 0; id < lattice->states->idCounter; id++)
    states.push_back(stateRecord(getLState(lattice, id), scale));
  if (saveSimdHeader(file) < 0) return failNetwork(function, "FHdr");
  if (saveRecords(file, arcs, true) < 0 || saveRecords(file, states, true) < 0) return failNetwork(function, "");
  int32_t entry = lattice->entryState >= 0 ? lattice->entryState : 0;
  if (ufwrite(&entry, 4, 1, file) != 1) return failNetwork(function, "entryState");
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

// An MArc record: weight, in, out, then the arc count and indices of a state.
std::vector<char> marcRecord(float weight, int32_t in, int32_t out, const State* state) {
  std::vector<char> record = bytesOf(weight);
  for (int32_t v : {in, out, state ? state->count : 0}) {
    std::vector<char> word = bytesOf(v);
    record.insert(record.end(), word.begin(), word.end());
  }
  if (state && state->count > 0)
    record.insert(record.end(), (const char*)state->arcP, (const char*)(state->arcP + state->count));
  return record;
}

}  // namespace

int saveLattice2MemImage(FILE* file, Lattice* lattice, int flag) {
  if (flag != 1) return failNetwork("saveLattice2SimdLattice", "");
  std::vector<std::vector<char>> arcs;
  for (int i = 0; i < getLArcN(lattice); i++) {
    const Arc* arc = getLArc(lattice, i);
    const State* to = arc->toState >= 0 ? getLState(lattice, arc->toState) : nullptr;
    arcs.push_back(marcRecord(arc->weight, arc->inSym, arc->outSym, to));
  }
  if (saveSimdHeader(file) < 0) return failNetwork("saveLattice2SimdLattice", "FHdr");
  if (saveRecords(file, arcs, true) < 0) {
    LError(ERR_WRITE, "saveArcSet2MArcSetV21", "body");
    return failNetwork("saveLattice2SimdLattice", "");
  }
  // The entry: one fixed-size record leading to the arcs of the entry state.
  std::vector<char> entry = marcRecord(0.0f, 0, 0, getLEntryState(lattice));
  int32_t head[3] = {1, 1, (int32_t)entry.size()};
  if (ufwrite(head, 4, 3, file) != 3 || ufwrite(entry.data(), 1, entry.size(), file) != entry.size())
    return failNetwork("saveLattice2SimdLatticeV21", "size");
  return 0;
}

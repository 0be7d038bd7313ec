#include "SimdARec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libvoreldnn2.h"
#include "base/Error.h"
#include "base/LoadBalance.h"
#include "SimdImageScores.h"
#include "SimdResult.h"
#include "base/SysIo.h"

bool namesFile(const char* path) { return path && strcmp(path, "NULL") != 0; }

// The result buffer and its work room, made with the recogniser so that a size that cannot be
// had fails here, with a report, and not as an empty result of every call.
static bool createBuffer(SARec* rec, int size, const char* name) {
  // A configured size below 2 would leave no room for any text.
  rec->bufferSize = size > 2 ? size : 2;
  rec->buffer = (char*)ucalloc((size_t)rec->bufferSize, 1);
  rec->work = (char*)ucalloc((size_t)rec->bufferSize, 1);
  if (rec->buffer && rec->work) return true;
  LError(ERR_CREATE, name, "Fail to create buffer: cannot allocate 2 x %d bytes for results (RBUFFER_SIZE)",
         rec->bufferSize);
  return false;
}

static void freeBuffer(SARec* rec) {
  ufree(rec->buffer);
  ufree(rec->work);
}

static void freeScorer(DNN2* scorer, bool child) {
  if (!scorer) return;
  if (child) {
    freeDNN2Child(scorer);
  } else {
    freeDNN2(scorer);
  }
  free(scorer);
}

static void freeOwnParts(SARec* rec) {
  if (rec->config && rec->config->dnn) freeScorer(rec->scorer, false);
  freeSAModel(rec->model);
  freeNLattice(rec->lattice);
  freeSymbolHashSet(rec->symbols);
  freeAConfig(rec->config);
  freeSTokenSearch(rec->search);
  freeBuffer(rec);
  ufree(rec);
}

// Bytes of an open file, -1 when it has no size (a folder).
static long fileBytes(FILE* file) {
  return ufseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
}

// Whether a read image ends where its file does: bytes after it are a file appended to or damaged,
// which would load as though they were not there. Reported when they are, as is an image whose
// content the file does not hold (cut short or damaged), with the file's size.
static bool imageRead(int rc, FILE* file, const char* path, const char* name, const char* failText) {
  long content = ftell(file), size = fileBytes(file);
  if (rc < 0) {
    LError(ERR_CREATE, name, "%s \"%s\" (%ld bytes)", failText, path, size);
    return false;
  }
  if (content < 0 || size <= content) return true;
  LError(ERR_RANGE, name, "\"%s\" holds %ld bytes, %ld after the %ld bytes of its content", path, size,
         size - content, content);
  return false;
}

SAModel* loadSAModel(const char* sam, const char* name) {
  SAModel* model = createSAModel();
  if (!model) {
    LError(ERR_CREATE, name, "Fail to create SAModel");
    return nullptr;
  }
  FILE* file = sam ? ufopen(sam, "rb") : nullptr;
  if (!file) {
    LError(ERR_CREATE, name, "Fail to open\"%s\"", sam ? sam : "");
    freeSAModel(model);
    return nullptr;
  }
  bool read = imageRead(readSAModel(file, model, 1), file, sam, name, "Fail to read");
  ufclose(file);
  if (!read) {
    freeSAModel(model);
    return nullptr;
  }
  model->hmms->firstId = 1;
  return model;
}

NLattice* readSARecNetwork(const char* sfsm, const char* name, const char* createText) {
  NLattice* lattice = createNLattice();
  if (!lattice) {
    LError(ERR_CREATE, name, "%s", createText);
    return nullptr;
  }
  FILE* file = ufopen(sfsm, "rb");
  if (!file) {
    LError(ERR_CREATE, name, "Fail to open \"%s\"", sfsm);
    freeNLattice(lattice);
    return nullptr;
  }
  bool read = imageRead(readNLattice(file, lattice, 1), file, sfsm, name, "Fail to read");
  ufclose(file);
  if (!read) {
    freeNLattice(lattice);
    return nullptr;
  }
  return lattice;
}

SymbolHashSet* readSARecSymbols(const char* sym, const char* name, const char* failText) {
  SymbolHashSet* symbols = createSymbolHashSet(64);
  FILE* file = symbols ? ufopen(sym, "rb") : nullptr;
  std::string text = std::string(failText) + ": cannot read the symbol image";
  bool read = false;
  if (!file)
    LError(ERR_CREATE, name, "%s \"%s\"", text.c_str(), sym);
  else
    read = imageRead(readSymbolHashSet(file, symbols, 1), file, sym, name, text.c_str());
  if (file) ufclose(file);
  if (!read) {
    freeSymbolHashSet(symbols);
    return nullptr;
  }
  return symbols;
}

// Whether every word the network puts out has a name in the symbols: without one a word would
// be dropped from every result that holds it. Reported when it does not.
static bool symbolsFitNetwork(const NLattice* lattice, const SymbolHashSet* symbols, const char* sfsm,
                              const char* sym, const char* name) {
  for (int a = 0, n = getNArcNum(lattice); a < n; ++a) {
    int out = getNArc(lattice, a)->out;
    if (out != 0 && !getHashData(symbols, (uint32_t)out)) {
      LError(ERR_KEY, name, "the network \"%s\" puts out word %d, which the symbol image \"%s\" (%d symbols) "
             "does not name", sfsm, out, sym, symbols->itemN);
      return false;
    }
  }
  return true;
}

// Whether a name is CP949 text, the images' encoding, which a result can be turned into UTF-8
// from: printable ASCII, or a lead byte 0x81-0xFE with its trail byte.
static bool isCP949Text(const char* name) {
  for (const unsigned char* p = (const unsigned char*)name; *p; ++p) {
    if (*p >= 0x20 && *p < 0x7f) continue;
    if (*p < 0x81 || *p == 0xff) return false;
    unsigned char trail = p[1];
    if (!((trail >= 0x41 && trail <= 0x5a) || (trail >= 0x61 && trail <= 0x7a) || (trail >= 0x81 && trail <= 0xfe)))
      return false;
    ++p;
  }
  return true;
}

// Whether every symbol has a name of CP949 text: an empty or damaged name would stand in
// results as a blank word or as bytes no log can show. Reported when one does not.
static bool symbolNamesUsable(const SymbolHashSet* symbols, const char* sym, const char* name) {
  for (int b = 0; b < symbols->bucketN; ++b)
    for (const HashItem* item = symbols->buckets[b]; item; item = item->next) {
      const char* text = getSymbolName((const Symbol*)item->data);
      if (text && *text && isCP949Text(text)) continue;
      LError(ERR_KEY, name, "the symbol image \"%s\" names symbol %d %s", sym, item->key,
             text && *text ? "with bytes that are not CP949 text" : "with an empty name");
      return false;
    }
  return true;
}

// The loading steps shared by every creator that owns its parts; null after releasing what
// was made when a step fails.
static SARec* loadSARec(const char* sam, const char* sfsm, const char* sym, const char* name, bool dnn,
                        bool withSearch) {
  clearLastErrorText();
  SARec* rec = (SARec*)ucalloc(1, sizeof(SARec));
  if (!rec) {
    LError(ERR_CREATE, name, "Fail to create SARec");
    return nullptr;
  }
  rec->model = loadSAModel(sam, name);
  bool loaded = rec->model;
  if (loaded) loaded = transitionScoresUsable(rec->model, sam, name);
  if (loaded && namesFile(sfsm)) loaded = (rec->lattice = readSARecNetwork(sfsm, name, "Fail to create SARec"));
  if (loaded && rec->lattice) loaded = networkValuesUsable(rec->lattice, rec->model, sfsm, sam, name);
  if (loaded && namesFile(sym)) loaded = (rec->symbols = readSARecSymbols(sym, name, "Fail to create SARec"));
  if (loaded && rec->symbols) loaded = symbolNamesUsable(rec->symbols, sym, name);
  if (loaded && rec->lattice && rec->symbols) loaded = symbolsFitNetwork(rec->lattice, rec->symbols, sfsm, sym, name);
  if (!loaded) {
    freeOwnParts(rec);
    return nullptr;
  }
  if (rec->symbols) setGlobalSymbolSet(rec->symbols);
  rec->config = createAConfig();
  if (!rec->config) {
    LError(ERR_CREATE, name, "Fail to create AConfig");
    freeOwnParts(rec);
    return nullptr;
  }
  rec->config->dnn = dnn ? 1 : 0;
  if (!withSearch) return rec;
  rec->search = createSTokenSearch(rec->model, rec->lattice, rec->config);
  if (!rec->search) {
    LError(ERR_CREATE, name, "Fail to create STokenSearch");
    freeOwnParts(rec);
    return nullptr;
  }
  if (!createBuffer(rec, rec->config->rbufferSize, name)) {
    freeOwnParts(rec);
    return nullptr;
  }
  return rec;
}

// Gives a loaded recogniser its DNN scorer; null after freeing both when they do not fit.
static SARec* withDNNScorer(SARec* rec, DNN2* scorer, const char* sam, const char* adapt, int useGPU,
                            float priorWeight, int miniBatch) {
  rec->scorer = scorer;
  if (!rec->scorer) {
    const char* fault = GetDNN2LastFault();
    if (*fault)
      LError(ERR_CREATE, "createSARec", "%s", fault);
    else
      LError(ERR_CREATE, "createSARec", "the DNN network \"%s.bin\", its prior or its normalisation did not load",
             adapt);
    freeOwnParts(rec);
    return nullptr;
  }
  // The score cache is indexed by mixture, so the network must have one output per mixture.
  int outputs = GetNumOutNode(), mixtures = getSGMMNum(rec->model->gmms);
  if (outputs != mixtures) {
    LError(ERR_RANGE, "createSARec", "the DNN network \"%s.bin\" has %d outputs, the acoustic model image \"%s\" "
           "%d mixtures (phone states): they must be equal", adapt, outputs, sam, mixtures);
    freeOwnParts(rec);
    return nullptr;
  }
  rec->config->useGPU = useGPU;
  rec->config->priorWeight = priorWeight;
  rec->config->miniBatch = miniBatch;
  rec->search->scorer = rec->scorer;
  return rec;
}

Vorel* createMasterVorelDNN(const char* sam, const char* adapt, const char* prior, const char* lda, int miniBatch,
                            int useGPU, float priorWeight, int idGPU, const char* sfsm, const char* sym) {
  SARec* rec = loadSARec(sam, sfsm, sym, "createSARec", true, true);
  if (!rec) return nullptr;
  return withDNNScorer(rec, createDNN2Ext(useGPU, idGPU, adapt, lda, prior, miniBatch, priorWeight), sam, adapt,
                       useGPU, priorWeight, miniBatch);
}

SARec* createSARecDNN2(const char* sam, const char* adapt, const char* prior, const char* lda, int useGPU, int idGPU,
                       float priorWeight, const char* sfsm, const char* sym) {
  SARec* rec = loadSARec(sam, sfsm, sym, "createSARec", true, true);
  if (!rec) return nullptr;
  return withDNNScorer(rec, createDNN2(useGPU, idGPU, adapt, lda, prior, priorWeight), sam, adapt, useGPU,
                       priorWeight, 1);
}

Vorel* createSVorel(const char* sam, const char* sfsm, const char* sym) {
  return loadSARec(sam, sfsm, sym, "createSARec", false, true);
}

Vorel* createMasterSVorel(const char* sam, const char* sfsm, const char* sym) {
  return loadSARec(sam, sfsm, sym, "createMasterSARec", false, false);
}

bool refusedWhileChildren(const SARec* rec, const char* name) {
  int32_t live = rec->children.load();
  if (live == 0) return false;
  LError(ERR_RANGE, name, "%d children still use it", live);
  return true;
}

void freeMasterVorelDNN(Vorel* rec) {
  if (!rec) return;
  // A child's parts are its master's, and a master's are read by its children.
  if (rec->child) {
    LError(ERR_KEY, "freeSARec", "A child is released as a child");
    return;
  }
  if (!refusedWhileChildren(rec, "freeSARec")) freeOwnParts(rec);
}

// A child's own record, search over `model` and result buffer; the rest comes from master.
static SARec* createChild(SARec* master, SAModel* model) {
  if (!master) return nullptr;
  clearLastErrorText();
  SARec* rec = (SARec*)ucalloc(1, sizeof(SARec));
  if (!rec) {
    LError(ERR_CREATE, "createSARec", "Fail to create SARec");
    return nullptr;
  }
  rec->child = 1;
  rec->search = createSTokenSearch(model, master->lattice, master->config);
  if (!rec->search) {
    LError(ERR_CREATE, "createChildSARec", "Fail to create child");
    ufree(rec);
    return nullptr;
  }
  rec->search->sharesModel = model == master->model;
  if (!createBuffer(rec, master->config->rbufferSize, "createSARec")) {
    freeSTokenSearch(rec->search);
    freeBuffer(rec);
    ufree(rec);
    return nullptr;
  }
  rec->model = model;
  rec->lattice = master->lattice;
  rec->symbols = master->symbols;
  rec->config = master->config;
  rec->master = master;
  master->children++;
  return rec;
}

static void freeChild(SARec* rec, bool ownModel) {
  if (!rec) return;
  if (rec->master) rec->master->children--;
  if (ownModel) freeSAModel(rec->model);
  freeSTokenSearch(rec->search);
  freeBuffer(rec);
  ufree(rec);
}

Vorel* createChildVorelDNN(Vorel* master, const char* sam, const char* adapt, const char* prior, const char* lda,
                           int miniBatch, float priorWeight, int useGPU, int idGPU) {
  (void)sam;
  SARec* rec = master ? createChild(master, master->model) : nullptr;
  if (!rec) return nullptr;
  // The search takes the batch size from the shared configuration; a scorer batched otherwise
  // would read frames the caller did not lay out.
  if (!master->scorer)
    LError(ERR_CREATE, "createSARec", "Fail to create child: its master has no DNN scorer");
  else if (miniBatch != master->config->miniBatch)
    LError(ERR_RANGE, "createSARec", "Fail to create child: mini-batch %d, its master's %d", miniBatch,
           master->config->miniBatch);
  else if (!(rec->scorer = createDNN2ExtChild(master->scorer, useGPU, idGPU, adapt, lda, prior, priorWeight, miniBatch)))
    LError(ERR_CREATE, "createSARec", "Fail to create child: its DNN scorer cannot be made");
  if (!rec->scorer) {
    freeChild(rec, false);
    return nullptr;
  }
  rec->search->scorer = rec->scorer;
  return rec;
}

void freeChildVorelDNN(Vorel* rec) {
  if (!rec) return;
  freeScorer(rec->scorer, true);
  freeChild(rec, false);
}

// A child without a scorer under a DNN master would find no scores: the search takes the
// DNN switch from the shared configuration.
static bool refusedUnderDNN(const SARec* master) {
  if (!master->config || !master->config->dnn) return false;
  LError(ERR_CREATE, "createChildSARec", "Fail to create child");
  return true;
}

Vorel* createChildSVorel(Vorel* master) {
  if (!master || refusedUnderDNN(master)) return nullptr;
  return createChild(master, master->model);
}

Vorel* createChildSVorelExt(Vorel* master, const char* sam) {
  if (!master || refusedUnderDNN(master)) return nullptr;
  SAModel* model = loadSAModel(sam, "createMasterSARec");
  if (!model) return nullptr;
  SARec* rec = createChild(master, model);
  if (!rec) freeSAModel(model);
  return rec;
}

void freeSVorel(Vorel* rec) { freeMasterVorelDNN(rec); }
void freeMasterSVorel(Vorel* rec) { freeMasterVorelDNN(rec); }
void freeChildSVorel(Vorel* rec) { freeChild(rec, false); }
void freeChildSVorelExt(Vorel* rec) { freeChild(rec, true); }

int resetSVorel(Vorel* rec) {
  if (!rec || !rec->search) return 0;
  setSTokenSearchWords(rec->search, rec->symbols);
  if (initSTokenSearch(rec->search) < 0) {
    LError(ERR_CREATE, "resetSARec", "No pools to decode with");
    return -1;
  }
  return 0;
}

void* stepSARecFrameExt(Vorel* rec, int frameIndex, int dim, float* frame) {
  if (rec && rec->search) processSFrame(rec->search, frameIndex, dim, frame);
  return nullptr;
}

int reallocSVorel(Vorel* rec) {
  if (!rec || !rec->search) return -1;
  return reallocSTokenSearch(rec->search);
}

// Ids of "#phi" (or -1) and "#"; -1 after a report when "#" is missing.
static int boundaryIds(const SARec* rec, const char* name, int* phiId, int* wbId) {
  *phiId = rec->symbols ? getSymbolHashSetId(rec->symbols, "#phi") : -1;
  *wbId = rec->symbols ? getSymbolHashSetId(rec->symbols, "#") : -1;
  if (*wbId < 0) {
    LError(ERR_KEY, name, "%s", "the symbols have no word boundary \"#\"");
    return -1;
  }
  return 0;
}

char* getSARecWBAdjustedResultString(SARec* rec, int nFrames, int count, int printMode) {
  int phiId, wbId;
  if (!rec->search || boundaryIds(rec, "getSARecWBAdjustedResultString", &phiId, &wbId) < 0) return nullptr;
  SResultScope scope(rec->search);
  TokenAutoSet* finals = getFinalSTokenList(rec->search, nFrames);
  if (!finals) return nullptr;
  char* work = rec->work;
  rec->buffer[0] = 0;
  int n = count < finals->count ? count : finals->count;
  for (int i = 0; i < n; i++) {
    work[0] = 0;
    getSTokenResultGLatticeLP32AdjustWBStringMT(rec->lattice, (const Token*)finals->items[i], nFrames,
                                               rec->search->aligns, phiId, wbId, rec->symbols, work,
                                               rec->bufferSize, printMode);
    appendResultText(rec->buffer, rec->bufferSize, work);
    if (n > 1) appendResultText(rec->buffer, rec->bufferSize, "///\n");
  }
  freeTokenAutoSet(finals);
  if (printMode < 2) appendResultText(rec->buffer, rec->bufferSize, ".\n");
  return n > 0 ? rec->buffer : nullptr;
}

char* getWBAdjustedResultSVorel(Vorel* rec, int nFrames, int nBest, int printMode) {
  if (!rec || !rec->search) return nullptr;
  AResultSet* set = nullptr;
  int phiId, wbId;
  if (nBest == 1) {
    char* text = getSARecWBAdjustedResultString(rec, nFrames, 1, printMode);
    if (text || rec->config->forcedOutput <= 0) return text;
    if (boundaryIds(rec, "getSARecWBAdjustedResult", &phiId, &wbId) < 0) return nullptr;
    set = getSTokenSearch1BestAdjustWB(rec->search, rec->symbols, nFrames, printMode, phiId, wbId);
  } else {
    if (boundaryIds(rec, "getSARecWBAdjustedResult", &phiId, &wbId) < 0) return nullptr;
    set = getSTokenSearchNBestAdjustWB(rec->search, rec->symbols, nFrames, printMode, phiId, wbId);
  }
  if (!set) return nullptr;
  makeAResultSetStringMT(set, nBest, printMode, rec->buffer, rec->bufferSize);
  freeAResultSet(set);
  return rec->buffer;
}

// Children decode on other threads while reading the shared configuration and network.
static bool refusedForChild(const SARec* rec, const char* name) {
  if (!rec->child) return false;
  LError(ERR_KEY, name, "A child cannot change the shared configuration");
  return true;
}

int checkSVorelConfigFile(const char* path, char* fault, int size) { return checkAConfigFile(path, fault, size); }

// Adds the penalty to the path without a word; a network compiled without one has nothing to weigh.
static int applyNoWordPenalty(SARec* rec, float penalty) {
  int id = rec->symbols ? getSymbolHashSetId(rec->symbols, VOREL_NO_WORD_SYMBOL) : -1;
  if (!rec->lattice || id <= 0 || penalty == 0.0f) return 0;
  return applyNInsPenalty(rec->lattice, id, penalty);
}

int readSVorelConfig(Vorel* rec, const char* path) {
  // A file may set LM_WEIGHT, which reweights the network that live children decode over.
  if (!rec || refusedForChild(rec, "readSARecConfig") || refusedWhileChildren(rec, "readSARecConfig")) return -1;
  int rc = readAConfig(rec->config, path);
  if (rec->config->lmWeight != 1.0f && rec->lattice) applyNLMWeight(rec->lattice, rec->config->lmWeight);
  applyNoWordPenalty(rec, rec->config->noWordPenalty);
  return rc;
}

namespace {
struct RecKey {
  const char* key;
  long code;
  bool number;  // a decimal number truncated toward zero; else a decimal integer
};
// The keys this level handles itself, and two codes more that its setter by code accepts.
const RecKey recKeys[] = {
    {"SPARAM_GENBEAM", ACONFIG_GENBEAM, true},
    {"SPARAM_PHONEENDBEAM", ACONFIG_PHONEENDBEAM, true},
    {"SPARAM_ENABLE_SDS", ACONFIG_ENABLE_SDS, false},
    {"SPARAM_ENABLE_LONGUTTR", ACONFIG_ENABLE_LONGUTTR, false},
    {"SPARAM_ENABLE_LOGMAX", ACONFIG_ENABLE_LOGMAX, false},
    {"SPARAM_ENABLE_ACTIVE_BEAM", ACONFIG_ENABLE_ACTIVE_BEAM, false},
    {"SPARAM_ENABLE_PRECALC", ACONFIG_ENABLE_PRECALC, false},
    {"SPARAM_LM_WEIGHT", ACONFIG_LM_WEIGHT, true},
    {"SPARAM_INS_PENALTY", ACONFIG_INS_PENALTY, true},
    {"SPARAM_NO_WORD_PENALTY", ACONFIG_NO_WORD_PENALTY, true},
    {"SPARAM_TRACE", ACONFIG_TRACE, false},
    {"SPARAM_CALC_WHOLE_SGMM", ACONFIG_CALC_WHOLE_SGMM, true},
    {"SPARAM_LATENDBEAM", ACONFIG_LATENDBEAM, true},
    {"SPARAM_LATENDHYPONUM", ACONFIG_LATENDHYPONUM, false},
    {"SPARAM_LATTIMEDELTA", ACONFIG_LATTIMEDELTA, false},
    {"SPARAM_EXPAND_MODE", ACONFIG_EXPAND_MODE, false},
    {"SPARAM_FORCED_OUTPUT", ACONFIG_FORCED_OUTPUT, false},
};
}  // namespace

int setSARecConfig(Vorel* rec, long code, const char* value) {
  // Live children read the configuration on every frame, and the weights in the network.
  if (!rec || !value || refusedForChild(rec, "setSARecConfig") || refusedWhileChildren(rec, "setSARecConfig"))
    return -1;
  const RecKey* found = nullptr;
  for (const RecKey& k : recKeys)
    if (k.code == code) found = &k;
  if (!found) {
    LError(ERR_KEY, "setSARecConfig", "Invalid key 0x%lx", code);
    return -1;
  }
  double parsed = strtod(value, nullptr);
  bool weighsArcs = found->code == ACONFIG_LM_WEIGHT || found->code == ACONFIG_INS_PENALTY ||
                    found->code == ACONFIG_NO_WORD_PENALTY;
  if (weighsArcs) {
    setAConfigString(rec->config, found->key, value);
    if (!rec->lattice) return 0;
    if (found->code == ACONFIG_LM_WEIGHT) return applyNLMWeight(rec->lattice, (float)parsed);
    if (found->code == ACONFIG_NO_WORD_PENALTY) return applyNoWordPenalty(rec, rec->config->noWordPenalty);
    int wb = rec->symbols ? getSymbolHashSetId(rec->symbols, "#") : -1;
    return applyNInsPenalty(rec->lattice, wb, (float)parsed);
  }
  double whole = found->number ? std::trunc(parsed) : (double)strtol(value, nullptr, 10);
  if (std::isnan(whole)) whole = 0;
  whole = whole > 2147483647.0 ? 2147483647.0 : whole < -2147483648.0 ? -2147483648.0 : whole;
  setAConfigValue(rec->config, found->code, (long)whole);
  return 0;
}

int setSVorelConfig(Vorel* rec, const char* key, const char* value) {
  if (!rec || !key || !value || refusedForChild(rec, "setSARecConfigString")) return -1;
  for (const RecKey& k : recKeys)
    if (strcmp(k.key, key) == 0) return setSARecConfig(rec, k.code, value);
  if (refusedWhileChildren(rec, "setSARecConfigString")) return -1;
  return setAConfigString(rec->config, key, value);
}

int getSVorelConfig(Vorel* rec, const char* key, char* out) {
  if (!rec || !key || !out) return -1;
  return getAConfigString(rec->config, key, out);
}

AConfig* getSARecConfig(Vorel* rec) { return rec ? rec->config : nullptr; }

int checkGMMDNNNum(Vorel* rec) {
  if (!rec || !rec->model) {
    LError(ERR_KEY, "checkGMMDNNNum", "No acoustic model");
    return -1;
  }
  return GetNumOutNode() - getSGMMNum(rec->model->gmms);
}

int getSVorelDNNInputDim(Vorel* rec) { return rec && rec->scorer ? GetNumInNode(rec->scorer) : -1; }

const char* getVorelLastErrorText() { return getLastErrorText(); }

void setVorelErrorHandleProc(void* handle, VorelErrorProc proc) {
  (void)handle;
  setErrorHandleProc(proc);
}

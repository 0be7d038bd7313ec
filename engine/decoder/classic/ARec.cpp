#include "ARec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "model/AGMM.h"
#include "netbuild/APron.h"
#include "base/Error.h"
#include "base/FileIO.h"
#include "results/GLatticeText.h"
#include "base/LogAdd.h"
#include "netbuild/NetworkBuilder.h"
#include "base/SysIo.h"
#include "TokenResult.h"

enum {
  SYMBOL_BUCKETS = 64,
  RUN_DIM_MAX = 54,       // frame values of runAVorel
  RUN_FRAME_MAX = 128,    // frame values of runARec
  PARTIAL_FRAME_MIN = 6,  // frames before partial alignments are given
  PRON_TEXT_SIZE = 256,
  PRON_PHONES_MAX = 64,
};

namespace {

bool namesFile(const char* path) { return path && strcmp(path, "NULL") != 0; }

// Reads a symbol image into a new set of 64 buckets; null on any failure (not reported).
SymbolHashSet* readSymbolFile(const char* path) {
  SymbolHashSet* set = createSymbolHashSet(SYMBOL_BUCKETS);
  FILE* file = set ? ufopen(path, "rb") : nullptr;
  int rc = file ? readSymbolHashSet(file, set, 1) : -1;
  if (file) ufclose(file);
  if (rc != 0) {
    freeSymbolHashSet(set);
    return nullptr;
  }
  return set;
}

// Reads an FSM network into a new network; null after a report under `function`.
Lattice* readNetworkFile(const char* path, const char* function, const char* createMessage) {
  Lattice* net = createLattice();
  if (!net) {
    LError(ERR_CREATE, function, "%s", createMessage);
    return nullptr;
  }
  FILE* file = ufopen(path, "rb");
  if (!file) {
    LError(ERR_CREATE, function, "Fail to open \"%s\"", path);
    freeLattice(net);
    return nullptr;
  }
  int rc = readFSMLattice(file, net, 1);
  ufclose(file);
  if (rc != 0) {
    LError(ERR_CREATE, function, "Fail to read \"%s\"", path);
    freeLattice(net);
    return nullptr;
  }
  return net;
}

// Creation steps 1 and 2: the model, and the number set right after it when asked.
bool readModelFiles(ARec* rec, const char* am, int withNumbers) {
  static const char* function = "createARec";
  if (!(rec->model = createAModel())) {
    LError(ERR_CREATE, function, "Fail to create AModel");
    return false;
  }
  FILE* file = ufopen(am, "rb");
  if (!file) {
    LError(ERR_CREATE, function, "Fail to open\"%s\"", am ? am : "(null)");
    return false;
  }
  bool read = readAModel(file, rec->model, 1) == 0;
  if (read && withNumbers) {
    if (!(rec->numbers = createNumberSet())) {
      LError(ERR_CREATE, function, "Fail to createNumberSet");
      ufclose(file);
      return false;
    }
    read = readNumberSet(rec->numbers, file) == 0;
  }
  ufclose(file);
  if (!read) LError(ERR_CREATE, function, "Fail to read \"%s\"", am);
  return read;
}

ARec* createRecogniser(const char* am, const char* fsm, const char* sym, int withNumbers, const char* bufferMessage) {
  static const char* function = "createARec";
  ARec* rec = (ARec*)ucalloc(1, sizeof(ARec));
  if (!rec) {
    LError(ERR_CREATE, function, "Fail to create ARec");
    return nullptr;
  }
  bool made = readModelFiles(rec, am, withNumbers);
  if (made && namesFile(fsm)) made = (rec->net = readNetworkFile(fsm, function, "Fail to create ARec")) != nullptr;
  if (made && namesFile(sym) && !(rec->symbols = readSymbolFile(sym))) {
    LError(ERR_CREATE, function, "Fail to create ARec");
    made = false;
  }
  if (made && !(rec->config = createAConfig())) {
    LError(ERR_CREATE, function, "Fail to create AConfig");
    made = false;
  }
  if (made) {
    rec->model->hmms->baseId = 1;
    if (!(rec->search = createTokenSearchExt(rec->model, rec->net, rec->config, rec->numbers))) {
      LError(ERR_CREATE, function, "Fail to create TokenSearch");
      made = false;
    }
  }
  if (made) {
    rec->search->symbols = rec->symbols;
    rec->resultSize = rec->config->rbufferSize > 0 ? rec->config->rbufferSize : 819200;
    if (!(rec->result = (char*)ucalloc((size_t)rec->resultSize, 1))) {
      LError(ERR_CREATE, function, "%s", bufferMessage);
      made = false;
    }
  }
  if (!made) {
    freeARec(rec);
    return nullptr;
  }
  return rec;
}

}  // namespace

ARec* createARec(const char* am, const char* fsm, const char* sym) {
  return createRecogniser(am, fsm, sym, 0, "Fail to create TokenSearch");
}

ARec* createARecExt(const char* am, const char* fsm, const char* sym, int withNumbers) {
  return createRecogniser(am, fsm, sym, withNumbers, "Fail to create buffer");
}

ARec* createAVorel(const char* am, const char* fsm, const char* sym, const char* extraSym) {
  ARec* rec = createARec(am, fsm, sym);
  if (rec && extraSym && addARecSymbolSet(rec, extraSym) != 0) {
    freeARec(rec);
    return nullptr;
  }
  return rec;
}

void freeARec(ARec* rec) {
  if (!rec) return;
  // The search first: switching its refinements off detaches them from the model's mixtures.
  freeTokenSearch(rec->search);
  freeAModel(rec->model);
  freeLattice(rec->net);
  freeSymbolHashSet(rec->symbols);
  freeAConfig(rec->config);
  freeNumberSet(rec->numbers);
  ufree(rec->result);
  ufree(rec->longResult);
  ufree(rec);
}

void freeAVorel(ARec* rec) { freeARec(rec); }

int resetARec(ARec* rec) { return initTokenSearch(rec->search); }
int resetAVorel(ARec* rec) { return resetARec(rec); }

int stepARecFrame(ARec* rec, int frameIndex, float* frame) {
  if (!rec->net) {
    LError(ERR_RANGE, "stepARecFrame", "No network");
    return -1;
  }
  processFrame(rec->search, frameIndex, frame);
  return 0;
}

int stepFrameAVorel(ARec* rec, int frameIndex, float* frame) { return stepARecFrame(rec, frameIndex, frame); }

// Whether frames of n values can be fed: within the buffer and covering the model.
static bool frameFits(const ARec* rec, int n, int limit, const char* function) {
  if (n >= rec->model->dim && n > 0 && n <= limit) return true;
  LError(ERR_RANGE, function, "Out of range %d", n);
  return false;
}

int runAVorel(ARec* rec, const char* path, int dim, int swap) {
  FILE* file = ufopen(path, "rb");
  if (!file) return -1;
  int64_t n, period;
  int16_t size, kind;
  float frame[RUN_DIM_MAX];
  int frames = 0;
  if (readHTKHeader(file, &n, &period, &size, &kind, swap) == 1 && frameFits(rec, dim, RUN_DIM_MAX, "runAVorel")) {
    while (readHTKFeature(file, dim, frame, swap) == 1) stepFrameAVorel(rec, frames++, frame);
  }
  ufclose(file);
  return frames;
}

char* runARecExt(ARec* rec, const char* path, int swap, int nBest, int printMode) {
  static float frame[RUN_FRAME_MAX];
  FILE* file = ufopen(path, "rb");
  if (!file) return nullptr;
  int64_t n, period;
  int16_t size, kind;
  bool ready = readHTKHeader(file, &n, &period, &size, &kind, swap) == 1 &&
               frameFits(rec, size / 4, RUN_FRAME_MAX, "runARec");
  int frames = 0;
  if (ready) {
    resetARec(rec);
    while (readHTKFeatureExt(file, size / 4, frame, swap, rec->numbers) == 1) stepARecFrame(rec, frames++, frame);
  }
  ufclose(file);
  return ready ? getResultAVorel(rec, frames, nBest, printMode) : nullptr;
}

char* runARec(ARec* rec, const char* path, int swap, int nBest) { return runARecExt(rec, path, swap, nBest, 1); }

namespace {

// Appends text to the result buffer, cut where it would not fit.
void appendResult(ARec* rec, size_t* length, const char* text) {
  size_t len = strlen(text);
  size_t room = (size_t)rec->resultSize - 1 - *length;
  if (len > room) len = room;
  memcpy(rec->result + *length, text, len);
  *length += len;
  rec->result[*length] = 0;
}

// Appends to the long-utterance text, growing it; false when memory runs out.
bool appendLong(char** text, size_t* length, const char* more) {
  size_t len = strlen(more);
  char* bigger = (char*)urealloc(*text, *length + len + 32);
  if (!bigger) return false;
  memcpy(bigger + *length, more, len + 1);
  *text = bigger;
  *length += len;
  return true;
}

}  // namespace

char* getARecResultStringN(ARec* rec, int nFrames, int nBest, int printMode) {
  if (!rec->net) return nullptr;
  AResultSet* hypotheses =
      rec->config->outputConfusion ? getTokenSearchConfusionNBest(rec->search, rec->symbols, nFrames, printMode)
                                   : getTokenSearchNBest(rec->search, rec->symbols, nFrames, printMode);
  if (!hypotheses) return nullptr;
  makeAResultSetStringMT(hypotheses, nBest, printMode, rec->result, rec->resultSize);
  freeAResultSet(hypotheses);
  return rec->result;
}

char* getARecResultString1(ARec* rec, int nFrames, int count, int printMode) {
  if (!rec->net) return nullptr;
  TokenAutoSet* finals = getFinalTokenList(rec->search, nFrames);
  if (!finals) return nullptr;
  const AConfig* c = rec->config;
  bool longText = c->enableLongUttr != 0;
  std::vector<char> work(longText ? 1 : (size_t)rec->resultSize);
  ufree(rec->longResult);
  rec->longResult = nullptr;
  size_t length = 0;
  rec->result[0] = 0;
  int n = count < finals->count ? count : finals->count;
  bool made = true;
  for (int i = 0; made && i < n; i++) {
    GLattice* graph = getTokenResultGLatticeExt((const Token*)finals->items[i], nFrames, c->scoreMode, c->normTokScore);
    if (!graph) break;
    if (longText) {
      char* text = getGLatticeLongStringExt(graph, rec->net->arcs, rec->symbols, c->alignMode, printMode);
      made = text && appendLong(&rec->longResult, &length, text);
      ufree(text);
      if (made && n != 1) made = appendLong(&rec->longResult, &length, "///\n");
    } else {
      getGLatticeStringExtMT(graph, rec->net->arcs, rec->symbols, c->alignMode, printMode, work.data(), work.size());
      appendResult(rec, &length, work.data());
      if (n != 1) appendResult(rec, &length, "///\n");
    }
    freeGLattice(graph);
  }
  freeTokenAutoSet(finals);
  if (printMode < 2) {
    if (longText && made) made = appendLong(&rec->longResult, &length, ".\n");
    if (!longText) appendResult(rec, &length, ".\n");
  }
  if (n <= 0 || !made) return nullptr;
  return longText ? rec->longResult : rec->result;
}

char* getARecResultString(ARec* rec, int nFrames, int nBest, int printMode) {
  if (nBest & 0xFFFF0000) return getARecResultString1(rec, nFrames, nBest & 0xFFFF, printMode);
  return getARecResultStringN(rec, nFrames, nBest, printMode);
}

char* getResultAVorel(ARec* rec, int nFrames, int nBest, int printMode) {
  return getARecResultString(rec, nFrames, nBest, printMode);
}

int getARecResult(ARec* rec, FILE* out, int nFrames, int count) {
  TokenAutoSet* finals = rec->net ? getFinalTokenList(rec->search, nFrames) : nullptr;
  if (!finals) return -1;
  int n = count < finals->count ? count : finals->count;
  for (int i = 0; i < n; i++) {
    GLattice* graph = getTokenResultGLattice((const Token*)finals->items[i], nFrames);
    if (graph) decorateGLatticeFP(out, graph, rec->net->arcs, rec->symbols, rec->config->alignMode);
    freeGLattice(graph);
    if (n > 1) ufprintf(out, "///\n");
  }
  ufprintf(out, ".\n");
  freeTokenAutoSet(finals);
  return n;
}

int getARecResultSLF(ARec* rec, int nFrames, const char* path) {
  FILE* file = ufopen(path, "w");
  if (!file) return -1;
  int rc = -1;
  {
    std::lock_guard<std::mutex> lock(wordGraphMutex);
    GLattice* graph = rec->net ? makeGLattice(rec->search, nFrames) : nullptr;
    if (graph) rc = writeGLatticeSLF(file, graph, rec->net->arcs, rec->symbols);
    freeGLattice(graph);
  }
  if (ufclose(file) != 0) rc = -1;
  return rc;
}

AlignData* getARecResultAlignData(ARec* rec, int nFrames) {
  TokenAutoSet* finals = rec->net ? getFinalTokenList(rec->search, nFrames) : nullptr;
  AlignData* data = nullptr;
  if (finals && finals->count > 0)
    data = getTokenResultAlignData(rec->net, rec->symbols, rec->config->alignMode, (const Token*)finals->items[0],
                                   nFrames, rec->config->calcAGMMN + 1);
  freeTokenAutoSet(finals);
  return data;
}

AlignData* getAVorelMultAltHypos(ARec* rec, int nFrames) { return getARecResultAlignData(rec, nFrames); }

AlignData* getARecPartialAlignData(ARec* rec, int frameIndex) {
  if (frameIndex < PARTIAL_FRAME_MIN || !rec->net) return nullptr;
  const PInst* best = getBestPInst(rec->search);
  if (!best) return nullptr;
  return getTokenResultAlignData(rec->net, rec->symbols, rec->config->alignMode, &best->tokens[best->hmm->S + 1],
                                 frameIndex, rec->config->calcAGMMN + 1);
}

AlignData* getAVorelPartialMultAltHypos(ARec* rec, int frameIndex) { return getARecPartialAlignData(rec, frameIndex); }

const char* getBestPartialResult(ARec* rec) {
  const PInst* best = rec->net ? getBestPInst(rec->search) : nullptr;
  const Arc* arc = best ? getLArc(rec->net, best->arc) : nullptr;
  if (!arc || arc->outSym <= 0) return nullptr;
  return getOutSymName(arc, rec->symbols, rec->config->alignMode);
}

const char* getARecWordPronString(const char* phoneSetPath, const char* pronDbPath, int wordIndex) {
  static char text[PRON_TEXT_SIZE];
  text[0] = 0;
  PhoneSet* phones = createPhoneSet();
  if (phones && loadPhoneSet(phoneSetPath, phones) != 0) {
    freePhoneSet(phones);
    return nullptr;
  }
  APron* db = phones ? openAPronDB(pronDbPath) : nullptr;
  if (!db) {
    LError(ERR_CREATE, "createLRec", "Unable to open pronunciation DB");
    freePhoneSet(phones);
    return nullptr;
  }
  const char* result = text;
  int values[PRON_PHONES_MAX], length = PRON_PHONES_MAX;
  if (seekAPronDB(db, wordIndex) != 0) {
    result = nullptr;
  } else if (readAPron(db, &length, values) != 0) {
    LError(ERR_CREATE, "runLRec", "read error");
  } else {
    // Names that would not fit the text are left off whole.
    size_t used = 0;
    for (int i = 0; i < length; i++) {
      const char* name = getPhoneSetName(phones, values[i]);
      size_t len = name ? strlen(name) : 0;
      if (!name || used + (used ? 1 : 0) + len >= sizeof text) continue;
      if (used) text[used++] = ' ';
      memcpy(text + used, name, len);
      used += len;
      text[used] = 0;
    }
  }
  closeAPronDB(db);
  freePhoneSet(phones);
  return result;
}

namespace {

const char* const settableKeys[] = {
    "SPARAM_GENBEAM",       "SPARAM_PHONEENDBEAM",   "SPARAM_ENABLE_SDS",      "SPARAM_ENABLE_LONGUTTR",
    "SPARAM_ENABLE_LOGMAX", "SPARAM_ENABLE_ACTIVE_BEAM", "SPARAM_ENABLE_PRECALC", "SPARAM_LM_WEIGHT",
    "SPARAM_INS_PENALTY",   "SPARAM_MAX_THEORY",     "SPARAM_RBEAM_RATIO",     "SPARAM_TRACE",
    "SPARAM_ALIGN_MODE",    "SPARAM_SCORE_MODE",     "SPARAM_NORM_AGMM_WEIGHT", "SPARAM_NORM_TOK_SCORE",
    "SPARAM_LATENDBEAM",    "SPARAM_LATENDHYPONUM",  "SPARAM_LATTIMEDELTA",    "SPARAM_EXPAND_MODE",
    "SPARAM_SHARE_H0",      "SPARAM_NUM_CORE"};

}  // namespace

int setARecConfig(ARec* rec, const char* key, const char* value) {
  bool known = false;
  for (const char* k : settableKeys) known = known || (key && strcmp(key, k) == 0);
  if (!known || !value || setAConfigString(rec->config, key, value) != 0) return -1;
  if (rec->net && strcmp(key, "SPARAM_LM_WEIGHT") == 0) applyLMWeight(rec->net, (float)atof(value));
  if (rec->net && strcmp(key, "SPARAM_INS_PENALTY") == 0) {
    int hash = rec->symbols ? getSymbolHashSetId(rec->symbols, "#") : -1;
    applyInsPenalty(rec->net, hash >= 0 ? hash : -1, (float)atof(value));
  }
  return 0;
}

int setARecConfigString(ARec* rec, const char* key, const char* value) { return setARecConfig(rec, key, value); }
int setAVorelConfig(ARec* rec, const char* key, const char* value) { return setARecConfig(rec, key, value); }
int getARecConfigString(ARec* rec, const char* key, char* out) { return getAConfigString(rec->config, key, out); }
int getAVorelConfig(ARec* rec, const char* key, char* out) { return getARecConfigString(rec, key, out); }
int readARecConfig(ARec* rec, const char* path) { return readAConfig(rec->config, path); }
int readAVorelConfig(ARec* rec, const char* path) { return readARecConfig(rec, path); }
AConfig* getARecConfig(ARec* rec) { return rec->config; }
void showARecConfig(ARec* rec, FILE* out) { showAConfig(out, rec->config); }

void enableAVorelAdaptiveBeam(ARec* rec, int mode, int highCount, int lowCount, float widest, float narrowest) {
  enableAdaptiveBeam(rec->config, mode, (unsigned)highCount, (unsigned)lowCount, widest, narrowest);
}

// The listed instances run on the arcs of the network they were made for: a search given
// another network (or none) keeps none of them.
static void forgetInstances(ARec* rec) { rec->search->theories->count = 0; }

// Drops network and symbols, leaving recogniser and search without either.
static void dropNetwork(ARec* rec) {
  forgetInstances(rec);
  freeLattice(rec->net);
  freeSymbolHashSet(rec->symbols);
  rec->net = rec->search->net = nullptr;
  rec->symbols = rec->search->symbols = nullptr;
}

int loadFsm(ARec* rec, const char* fsm, const char* sym) {
  static const char* function = "loadFsm";
  dropNetwork(rec);
  Lattice* net = readNetworkFile(fsm, function, "Fail to create Lattice");
  if (!net) return -1;
  SymbolHashSet* symbols = readSymbolFile(sym);
  if (!symbols) {
    LError(ERR_CREATE, function, "Fail to create SymbolSet");
    freeLattice(net);
    return -1;
  }
  setARecLattice(rec, net, 1);
  rec->symbols = rec->search->symbols = symbols;
  return 0;
}

int loadFsmAVorel(ARec* rec, const char* fsm, const char* sym) { return loadFsm(rec, fsm, sym); }

int loadFsmAVorelExt(ARec* rec, const char* fsm, const char* sym, const char* extraSym) {
  int rc = loadFsm(rec, fsm, sym);
  if (rc == 0 && extraSym) rc = addARecSymbolSet(rec, extraSym);
  return rc;
}

int unloadFsm(ARec* rec) {
  if (!rec) return -1;
  dropNetwork(rec);
  return 0;
}

int unloadFsmAVorel(ARec* rec) { return unloadFsm(rec); }

int setARecLattice(ARec* rec, Lattice* network, int base) {
  if (rec->net != network) {
    forgetInstances(rec);
    freeLattice(rec->net);
  }
  rec->net = rec->search->net = network;
  rec->model->hmms->baseId = base;
  return 0;
}

int setAVorelLattice(ARec* rec, Lattice* network, int base) { return setARecLattice(rec, network, base); }

int addARecSymbolSet(ARec* rec, const char* extraSym) {
  if (!namesFile(extraSym)) return 0;
  SymbolHashSet* extra = readSymbolFile(extraSym);
  if (!extra) {
    LError(ERR_CREATE, "createARec", "Fail to create ARec");
    return -1;
  }
  if (rec->symbols) appendHashSet(rec->symbols, extra);
  else rec->symbols = rec->search->symbols = extra;
  return 0;
}

int removeWordFromSymbolSet(ARec* rec, const char* word) {
  int id = rec->symbols && word ? getSymbolHashSetId(rec->symbols, word) : -1;
  if (id < 0) return -1;
  delHashData(rec->symbols, (uint32_t)id);
  // The id is handed out again by the next find-or-add, which skips ids still in use.
  if (rec->symbols->idCounter > id) rec->symbols->idCounter = id;
  return 0;
}

int getARecLatticeDepth(ARec* rec) { return rec && rec->net ? getLatticeDepth(rec->net) : 0; }
int getAVorelLatticeDepth(ARec* rec) { return getARecLatticeDepth(rec); }

int activateARecSubNets(ARec* rec, int n, int* ids) { return rec->net ? activateSubNets(rec->net, n, ids) : -1; }
int deactivateARecSubNets(ARec* rec, int n, int* ids) { return rec->net ? deactivateSubNets(rec->net, n, ids) : -1; }
int setARecSubNets(ARec* rec, int id) { return rec->net ? setActiveSubNets(rec->net, id) : -1; }
int getARecActiveSubNets(ARec* rec, int n, int* out) { return rec->net ? getActiveSubNets(rec->net, n, out) : 0; }
int activateVorelGrammerRules(ARec* rec, int n, int* ids) { return activateARecSubNets(rec, n, ids); }
int deactivateVorelGrammerRules(ARec* rec, int n, int* ids) { return deactivateARecSubNets(rec, n, ids); }
int setVorelGrammerRules(ARec* rec, int id) { return setARecSubNets(rec, id); }
int getActiveVorelGrammerRules(ARec* rec, int n, int* out) { return getARecActiveSubNets(rec, n, out); }

NetworkBuilder* createAVorelGrammerBuilder(const char* phoneSetPath, const char* contextPath) {
  return createNetBuilder(phoneSetPath, contextPath);
}

void freeAVorelGrammerBuilder(NetworkBuilder* builder) { freeNetBuilder(builder); }

int attachAVorelWord(ARec* rec, NetworkBuilder* builder, const char* slot, int isNew, const char* word, int argc,
                     char** argv) {
  if (!rec->net || !rec->symbols) return -1;
  return attachWordToSlot(rec->net, rec->symbols, builder, slot, isNew, 0, word, argc, argv);
}

int attachAVorelXrdWord(ARec* rec, NetworkBuilder* builder, const char* slot, int isNew, const char* word, int count,
                        char** list, const char* leftContext, const char* rightContext) {
  if (!rec->net || !rec->symbols) return -1;
  return attachWordToSlotExt(rec->net, rec->symbols, builder, slot, isNew, 0, word, count, list, leftContext,
                             rightContext);
}

int attachAVorelWordExt(ARec* rec, void* ignored, const char* slot, int isNew, const char* word, int count,
                        unsigned* ids) {
  if (!rec->net || !rec->symbols) return -1;
  return attachTriphoneWordToSlot(rec->net, rec->symbols, ignored, slot, isNew, 0, word, count, ids);
}

int detachAVorelWord(ARec* rec, const char* slot, const char* word) {
  if (!rec->net || !rec->symbols) return -1;
  return detachWordFromSlot(rec->net, rec->symbols, slot, word);
}

int resetAVorelSlot(ARec* rec, const char* slot) {
  if (!rec->net || !rec->symbols) return -1;
  return resetSlot(rec->net, rec->symbols, slot) ? 0 : -1;
}

AModel* addARecAGMM(ARec* rec, const char* am, const char* agmm) {
  static const char* function = "addARecAGMM";
  AModel* model = createAModel();
  if (!model) {
    LError(ERR_CREATE, function, "Fail to create AModel");
    return nullptr;
  }
  FILE* file = ufopen(am, "rb");
  if (!file) {
    LError(ERR_OPEN, function, "Fail to open file %s", am ? am : "(null)");
    freeAModel(model);
    return nullptr;
  }
  int rc = readAModel(file, model, 1);
  ufclose(file);
  // The alternative model scores the recogniser's frames, so it may not need more values.
  if (rc != 0 || model->dim > rec->model->dim) {
    LError(ERR_READ, function, "Fail to read file %s", am);
    freeAModel(model);
    return nullptr;
  }
  if (!(model->agmms = createAGMMSet())) {
    LError(ERR_CREATE, function, "Fail to create AGMMSet");
    freeAModel(model);
    return nullptr;
  }
  if (!(file = ufopen(agmm, "rb"))) {
    LError(ERR_OPEN, function, "Fail to open file %s", agmm ? agmm : "(null)");
    freeAModel(model);
    return nullptr;
  }
  rc = readAGMMSet(file, model->agmms, 1);
  ufclose(file);
  if (rc != 0 || !checkAGMMSet(model->agmms, model->gmms->count)) {
    LError(ERR_READ, function, "Fail to read file %s", agmm);
    freeAModel(model);
    return nullptr;
  }
  appendAModel(rec->model, model);
  return model;
}

int delARecAGMM(ARec* rec, AModel* model) {
  if (!deleteAModel(rec->model, model)) return -1;
  freeAGMMSet(model->agmms);
  freeAModelBase(model);
  return 0;
}

int activateARecAGMM(ARec* rec, int n, int scoreMode) {
  AConfig* c = rec->config;
  c->calcAGMM = 1;
  c->calcAGMMN = n;
  c->scoreMode = scoreMode;
  return attachAGMMSet(rec->model);
}

int deactivateARecAGMM(ARec* rec) {
  detachAGMMSet(rec->model);
  rec->config->calcAGMM = rec->config->calcAGMMN = rec->config->scoreMode = 0;
  return 0;
}

AModel** enableAVorelMultiAltHypos(ARec* rec, int n, const char** ams, const char** agmms, int scoreMode) {
  // Tokens carry three alternative scores.
  if (n < 1 || n > 3) {
    LError(ERR_RANGE, "enableAVorelMultiAltHypos", "Out of range %d", n);
    return nullptr;
  }
  AModel** models = (AModel**)ucalloc((size_t)n, sizeof(AModel*));
  bool made = models != nullptr;
  for (int i = 0; made && i < n; i++) made = (models[i] = addARecAGMM(rec, ams[i], agmms[i])) != nullptr;
  if (made && activateARecAGMM(rec, n, scoreMode) != 0) {
    deactivateARecAGMM(rec);
    made = false;
  }
  if (!made) {
    // Models added before the failure are taken out again.
    for (int i = 0; models && i < n; i++)
      if (models[i]) delARecAGMM(rec, models[i]);
    ufree(models);
    return nullptr;
  }
  return models;
}

int disableAVorelMultiAltHypos(ARec* rec, int n, AModel** models) {
  if (models) {
    for (int i = 0; i < n; i++) delARecAGMM(rec, models[i]);
    ufree(models);
  }
  return deactivateARecAGMM(rec);
}

int activateARecMultiCondDecoding(ARec* rec, int K, int G, int interval) {
  return activateMultiCondDecoding(rec->search, K, G, interval);
}

int deactivateARecMultiCondDecoding(ARec* rec) { return deactivateMultiCondDecoding(rec->search); }

// The SIMD recogniser's other results: best texts of final tokens, N-best text, word listings
// and SLF files, HTK feature files run through a recogniser, and network replacement.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/Error.h"
#include "base/FileIO.h"
#include "results/GLatticeText.h"
#include "SimdARec.h"
#include "SimdGLattice.h"
#include "SimdResult.h"
#include "base/SysIo.h"
#include "SimdTokenResult.h"
#include "results/TokenChain.h"
#include "Vorel.h"

namespace {

enum {
  RUN_DIM_MAX = 54,     // frame values of runSVorel
  RUN_FRAME_MAX = 128,  // frame values of runSARec
};

// Appends to a text allocated for the caller, growing it; false when memory runs out (the
// text is then freed).
bool appendGrown(char** text, size_t* length, const char* more) {
  size_t len = strlen(more);
  char* bigger = (char*)urealloc(*text, *length + len + 32);
  if (!bigger) {
    ufree(*text);
    *text = nullptr;
    return false;
  }
  memcpy(bigger + *length, more, len + 1);
  *text = bigger;
  *length += len;
  return true;
}

// A single frame buffer cannot feed a DNN that reads whole mini-batches from the frame.
bool feedsFrameByFrame(const SARec* rec, const char* function) {
  if (!rec->config->dnn || rec->config->miniBatch == 1) return true;
  LError(ERR_RANGE, function, "Out of range %d", rec->config->miniBatch);
  return false;
}

}  // namespace

char* getSARecResultString1(Vorel* rec, int nFrames, int count, int printMode) {
  if (!rec || !rec->search) return nullptr;
  SResultScope scope(rec->search);
  TokenAutoSet* finals = getFinalSTokenList(rec->search, nFrames);
  if (!finals) return nullptr;
  const AConfig* c = rec->config;
  bool longText = c->enableLongUttr != 0;
  char* grown = longText ? (char*)ucalloc(1, 1) : nullptr;
  size_t length = 0;
  bool made = !longText || grown;
  rec->buffer[0] = 0;
  int n = count < finals->count ? count : finals->count;
  for (int i = 0; made && i < n; i++) {
    GLattice* graph = getSTokenResultGLatticeLP32((const Token*)finals->items[i], nFrames, rec->search->aligns);
    if (!graph) {
      made = false;
      break;
    }
    if (longText) {
      char* text = getSGLatticeLongString(graph, rec->lattice, rec->symbols, printMode);
      made = text && appendGrown(&grown, &length, text);
      ufree(text);
      if (made && n != 1) made = appendGrown(&grown, &length, "///\n");
    } else {
      getSGLatticeStringExtMT(graph, rec->lattice, rec->symbols, c->alignMode, printMode, rec->work,
                              (size_t)rec->bufferSize);
      appendResultText(rec->buffer, rec->bufferSize, rec->work);
      if (n != 1) appendResultText(rec->buffer, rec->bufferSize, "///\n");
    }
    freeGLattice(graph);
  }
  freeTokenAutoSet(finals);
  if (made && printMode < 2) {
    if (longText) made = appendGrown(&grown, &length, ".\n");
    else appendResultText(rec->buffer, rec->bufferSize, ".\n");
  }
  if (n <= 0 || !made) {
    ufree(grown);
    return nullptr;
  }
  return longText ? grown : rec->buffer;
}

char* getResultSVorel(Vorel* rec, int nFrames, int nBest, int printMode) {
  if (nBest & 0xFFFF0000) return getSARecResultString1(rec, nFrames, nBest & 0xFFFF, printMode);
  if (nBest == 1) return getSARecResultString1(rec, nFrames, 1, printMode);
  // The N-best list of the align records that end the utterance.
  return getResultSVorelBT(rec, nFrames, nBest, printMode);
}

int getSARecResult(Vorel* rec, FILE* out, int nFrames, int count) {
  if (!rec || !rec->search || !out) return -1;
  SResultScope scope(rec->search);
  TokenAutoSet* finals = getFinalSTokenList(rec->search, nFrames);
  if (!finals) return -1;
  int n = count < finals->count ? count : finals->count, written = 0;
  for (int i = 0; i < n; i++) {
    GLattice* graph = getSTokenResultGLatticeLP32((const Token*)finals->items[i], nFrames, rec->search->aligns);
    if (!graph) break;
    decorateSGLattice(out, graph, rec->lattice, rec->symbols);
    if (n > 1) ufprintf(out, "///\n");
    freeGLattice(graph);
    written++;
  }
  freeTokenAutoSet(finals);
  ufprintf(out, ".\n");
  return written;
}

namespace {

// Ids of "#phi" and of the word a graph is built up to; -1 after a report when the word is
// not a symbol.
int graphWordIds(const SARec* rec, const char* word, const char* function, int* phiId, int* wbId) {
  *phiId = rec->symbols ? getSymbolHashSetId(rec->symbols, "#phi") : -1;
  *wbId = word && rec->symbols ? getSymbolHashSetId(rec->symbols, word) : -1;
  if (!word || *wbId >= 0) return 0;
  LError(ERR_KEY, function, "%s is invalid", word);
  return -1;
}

// Without WORD_GRAPHS the search kept none of the records that a graph compares its paths with:
// a graph would come out incomplete.
bool refusedWithoutGraphs(const SARec* rec, const char* function) {
  if (rec->config->wordGraphs) return false;
  LError(ERR_RANGE, function, "No word graph: WORD_GRAPHS is 0");
  return true;
}

}  // namespace

int getResultSLFSVorelExt(Vorel* rec, int nFrames, const char* path, const char* word) {
  const char* function = word ? "getSARecResultSLFExt" : "getSARecResultSLF";
  if (!rec || !rec->search || !path) return -1;
  // The word is checked first, so that a refused call leaves an existing file as it was.
  int phiId, wbId, rc = -1;
  if (refusedWithoutGraphs(rec, function) || graphWordIds(rec, word, function, &phiId, &wbId) < 0) return -1;
  FILE* file = ufopen(path, "w");
  if (!file) {
    LError(ERR_OPEN, "getSARecResultSLF", "Fail to open %s", path);
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(wordGraphMutex);
    GLattice* graph = makeSGLatticeExt(rec->search, nFrames, phiId, wbId);
    if (graph)
      rc = writeSGLatticeSLFExt(file, graph, rec->lattice, rec->symbols, rec->config->alignMode, word ? 1 : 0);
    freeGLattice(graph);
  }
  if (ufclose(file) != 0) rc = -1;
  return rc;
}

int getResultSLFSVorel(Vorel* rec, int nFrames, const char* path) {
  return getResultSLFSVorelExt(rec, nFrames, path, nullptr);
}

GLattice* getSARecResultSLFExtPtr(Vorel* rec, int nFrames, const char* word) {
  if (!rec || !rec->search) return nullptr;
  int phiId, wbId;
  const char* function = word ? "getSARecResultSLFExt" : "getSARecResultSLF";
  if (refusedWithoutGraphs(rec, function) || graphWordIds(rec, word, function, &phiId, &wbId) < 0) return nullptr;
  std::lock_guard<std::mutex> lock(wordGraphMutex);
  return makeSGLatticeExt(rec->search, nFrames, phiId, wbId);
}

GLattice* getSARecResultSLFPtr(Vorel* rec, int nFrames) { return getSARecResultSLFExtPtr(rec, nFrames, nullptr); }

AlignData* getSVorelMultAltHypos(Vorel* rec, int nFrames) {
  if (!rec || !rec->search) return nullptr;
  SResultScope scope(rec->search);
  TokenAutoSet* finals = getFinalSTokenList(rec->search, nFrames);
  if (!finals) return nullptr;
  AlignData* list = finals->count > 0
                        ? getSTokenResultAlignData(rec->search->aligns, rec->lattice, rec->symbols,
                                                   rec->config->alignMode, (const Token*)finals->items[0], nFrames,
                                                   rec->config->calcAGMMN + 1)
                        : nullptr;
  freeTokenAutoSet(finals);
  return list;
}

Lattice* getResultLatticeSVorel(Vorel* rec, int nFrames, int adjust) {
  if (!rec || !rec->search) return nullptr;
  SResultScope scope(rec->search);
  TokenAutoSet* finals = getFinalSTokenList(rec->search, nFrames);
  if (!finals) return nullptr;
  Lattice* lattice = finals->count > 0 ? getSTokenResultLatticeLP32(rec->lattice, (const Token*)finals->items[0],
                                                                     nFrames, rec->search->aligns)
                                       : nullptr;
  freeTokenAutoSet(finals);
  if (lattice && adjust) adjustWordBoundary(lattice, rec->symbols);
  return lattice;
}

AlignData* SAlign2AlignData(const SAlign* list) {
  AlignData* head = nullptr;
  AlignData** tail = &head;
  float sums[SALIGN_SCORES_MAX];
  for (const SAlign* first = list; first;) {
    // A group: the run of records with the first one's name.
    const SAlign* last = first;
    int count = 0;
    bool fits = first->name != nullptr;
    for (const SAlign* r = first; fits && r && strcmp(r->name ? r->name : "", first->name) == 0; r = r->next) {
      fits = r->count >= 0 && r->count <= SALIGN_SCORES_MAX && (r->count == 0 || r->scores);
      if (!fits) break;
      if (r == first) memset(sums, 0, sizeof sums);
      for (int i = 0; i < r->count; i++) sums[i] += r->scores[i];
      count = r->count;
      last = r;
    }
    AlignData* record = fits ? createSAlignData(first->name, first->start, last->end - 1, count, sums) : nullptr;
    if (!fits) LError(ERR_RANGE, "SAlign2AlignData", "Out of range");
    if (!record) {
      freeAlignData(head);
      return nullptr;
    }
    *tail = record;
    tail = &record->next;
    first = last->next;
  }
  return head;
}

int setSARecLattice(Vorel* rec, NLattice* network, int base) {
  if (!rec || rec->child || !network || refusedWhileChildren(rec, "setSARecLattice")) return -1;
  // The search runs over the network: a new one is made over the new network.
  freeSTokenSearch(rec->search);
  rec->search = nullptr;
  freeNLattice(rec->lattice);
  rec->lattice = network;
  if (rec->model && rec->model->hmms) rec->model->hmms->firstId = base;
  if (!rec->buffer) return 0;
  rec->search = createSTokenSearch(rec->model, rec->lattice, rec->config);
  if (!rec->search) {
    LError(ERR_CREATE, "setSARecLattice", "Fail to create STokenSearch");
    return -1;
  }
  rec->search->scorer = rec->scorer;
  return 0;
}

int runSVorel(Vorel* rec, const char* path, int dim, int swap) {
  if (!rec || !path) return -1;
  FILE* file = ufopen(path, "rb");
  if (!file) return -1;
  int64_t n, period;
  int16_t size, kind;
  float frame[RUN_DIM_MAX] = {0};
  int frames = 0;
  bool ready = readHTKHeader(file, &n, &period, &size, &kind, swap) == 1 && feedsFrameByFrame(rec, "runSVorel");
  if (ready && (dim <= 0 || dim > RUN_DIM_MAX)) {
    LError(ERR_RANGE, "runSVorel", "Out of range %d", dim);
    ready = false;
  }
  if (ready)
    while (readHTKFeature(file, dim, frame, swap) == 1) stepSARecFrameExt(rec, frames++, dim, frame);
  ufclose(file);
  return frames;
}

namespace {

char* runFile(Vorel* rec, const char* path, int swap, int nBest, int printMode, float* frame, const char* function) {
  if (!rec || !path) return nullptr;
  FILE* file = ufopen(path, "rb");
  if (!file) return nullptr;
  int64_t n, period;
  int16_t size, kind;
  bool ready = readHTKHeader(file, &n, &period, &size, &kind, swap) == 1 && feedsFrameByFrame(rec, function);
  if (ready && (size / 4 <= 0 || size / 4 > RUN_FRAME_MAX)) {
    LError(ERR_RANGE, function, "Out of range %d", size / 4);
    ready = false;
  }
  int frames = 0;
  if (ready) {
    resetSVorel(rec);
    memset(frame, 0, RUN_FRAME_MAX * sizeof(float));
    while (readHTKFeature(file, size / 4, frame, swap) == 1) stepSARecFrameExt(rec, frames++, size / 4, frame);
  }
  ufclose(file);
  return ready ? getResultSVorel(rec, frames, nBest, printMode) : nullptr;
}

}  // namespace

char* runSARecExt(Vorel* rec, const char* path, int swap, int nBest, int printMode) {
  static float frame[RUN_FRAME_MAX];
  return runFile(rec, path, swap, nBest, printMode, frame, "runSARecExt");
}

char* runSARec(Vorel* rec, const char* path, int swap, int nBest) {
  static float frame[RUN_FRAME_MAX];
  return runFile(rec, path, swap, nBest, 1, frame, "runSARec");
}

#include "TokenResult.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/LogAdd.h"
#include "base/SysIo.h"

namespace {

const char* outputName(const Lattice* net, int label, int flags, char* buffer) {
  buffer[0] = 0;
  const Arc* arc = getLArc(net, label);
  const SymbolHashSet* global = getGlobalSymbolSet();
  if (!arc || !global) return buffer;
  if (flags > 0) return getOutSymNameMT(arc, global, flags, buffer);
  const Symbol* symbol = arc->outSym >= 0 ? (const Symbol*)getHashData(global, (uint32_t)arc->outSym) : nullptr;
  const char* name = symbol ? getSymbolName(symbol) : nullptr;
  snprintf(buffer, OUTSYM_NAME_SIZE, "%s", name ? name : "");
  return buffer;
}

void copyText(const std::string& text, char* out) {
  size_t len = text.size() < RESULT_TEXT_SIZE - 1 ? text.size() : RESULT_TEXT_SIZE - 1;
  memcpy(out, text.data(), len);
  out[len] = 0;
}

void resultText(const char* start, const Lattice* net, const Align* R, float* total, char* out, int mode, int flags) {
  std::string text = start ? start : "";
  char name[OUTSYM_NAME_SIZE], line[OUTSYM_NAME_SIZE + 64];
  for (; R; R = R->prev.ref) {
    Unit u = unitOf(R, R->prev.ref);
    *total += u.score;
    outputName(net, u.label, flags, name);
    if (mode == 1) {
      snprintf(line, sizeof line, "%5d %5d %10s %10.2f\n", u.start, u.end, name, u.score);
    } else if (mode == 0) {
      if (strcmp(name, "<s>") == 0 || strcmp(name, "</s>") == 0) continue;
      snprintf(line, sizeof line, "%s ", name);
    } else {
      snprintf(line, sizeof line, "%s\n", name);
    }
    text.insert(0, line);
    if (text.size() >= RESULT_TEXT_SIZE) text.resize(RESULT_TEXT_SIZE - 1);
  }
  if (mode == 0) text += "\n";
  copyText(text, out);
}

// The output word of a record's arc in the global symbol set, or null.
const Symbol* wordOf(const Lattice* net, const Align* R) {
  const Arc* arc = getLArc(net, R->label);
  const SymbolHashSet* global = getGlobalSymbolSet();
  if (!arc || !global || arc->outSym < 0) return nullptr;
  return (const Symbol*)getHashData(global, (uint32_t)arc->outSym);
}

struct Candidate {
  std::string word;
  float score;
};

}  // namespace

void makeConfusionResult(const TokenSearch* search, const char* start, const Align* R, char* out, int mode) {
  enum { CONFUSION_TEXTS = 6 };  // the word and up to five competitors
  std::string text = start ? start : "";
  bool trace = search->config->trace & 128;
  for (; R; R = R->prev.ref) {
    Unit u = unitOf(R, R->prev.ref);
    if (trace) printf("st, et, ac = %d %d %f\n", u.start, u.end, u.score);
    const Symbol* word = wordOf(search->net, R);
    const char* name = word && getSymbolName(word) ? getSymbolName(word) : "";
    std::vector<Candidate> set{{name, u.score}};
    forEachAlign(search->aligns, [&](const Align* Y) {
      Unit y = unitOf(Y, Y->prev.ref);
      const Symbol* other = wordOf(search->net, Y);
      if (y.end != u.end || y.start != u.start || y.score >= u.score || !other || !word || other->user != word->user)
        return;
      set.push_back({getSymbolName(other) ? getSymbolName(other) : "", y.score});
    });
    std::stable_sort(set.begin(), set.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    std::string line;
    int taken = 0;
    for (size_t i = 0; i < set.size() && taken < CONFUSION_TEXTS; i++) {
      bool repeated = false;
      for (size_t j = 0; j < i && !repeated; j++) repeated = set[j].word == set[i].word;
      if (repeated) continue;
      if (taken++ > 0) line += " | ";
      line += set[i].word;
    }
    text.insert(0, line + "\n");
    if (text.size() >= RESULT_TEXT_SIZE) text.resize(RESULT_TEXT_SIZE - 1);
  }
  if (mode == 0) text += "\n";
  copyText(text, out);
}

void makeAResult(const char* text, const Lattice* net, const Align* R, float* total, char* out, int mode) {
  resultText(text, net, R, total, out, mode, 0);
}

void makeAResultExt(const char* text, const Lattice* net, const Align* R, float* total, char* out, int mode,
                    int flags) {
  resultText(text, net, R, total, out, mode, flags);
}

GLattice* getTokenResultGLattice(const Token* token, int T) { return tokenChain(token, T, nullptr); }

namespace {

// A unit's score under the score mode: the main difference, alternative k's difference, or
// the main minus alternative k; divided by the length when asked (and the length is not 0).
float modeScore(const Align* P, float main, const float* partialEnd, int scoreMode, int normalise, int length) {
  int k = (scoreMode < 0 ? -scoreMode : scoreMode) - 1;
  if (k > 2) k = 2;
  float partial = scoreMode != 0 ? partialEnd[k] - (P ? P->partial[k] : 0.0f) : 0.0f;
  float score = scoreMode == 0 ? main : scoreMode > 0 ? partial : main - partial;
  return normalise && length > 0 ? score / (float)length : score;
}

}  // namespace

GLattice* getTokenResultGLatticeExt(const Token* token, int T, int scoreMode, int normalise) {
  GLattice* graph = createGLattice();
  if (!graph) return nullptr;
  const Align* R = token->align.ref;
  int last = T + 1;
  bool made = createGLState(graph, last) != nullptr;
  int start = R ? R->frame + 1 : 0;
  int previous = last;
  if (made && start < last) {
    float main = R ? token->score - R->score : token->score;
    int length = R ? T - R->frame : T + 1;
    float score = modeScore(R, main, token->partial, scoreMode, normalise, length);
    made = stateAt(graph, start) && joinGLState(graph, start, last, token->id, start, last, score);
    previous = start;
  }
  for (const Align* X = R; made && X; X = X->prev.ref) {
    const Align* P = X->prev.ref;
    Unit u = unitOf(X, P);
    float score = modeScore(P, u.score, X->partial, scoreMode, normalise, u.end - u.start);
    if (u.end <= u.start) {
      made = joinGLState(graph, previous, previous, u.label, u.start, u.end, score) != nullptr;
      continue;
    }
    made = stateAt(graph, u.start) && joinGLState(graph, u.start, previous, u.label, u.start, u.end, score);
    previous = u.start;
  }
  return wholeOrNull(graph, made);
}

GLattice* getResultGLattice(const PInst* instance, int T) {
  return instanceChain(&instance->tokens[instance->hmm->S + 1], instance->arc, T);
}

AlignData* getTokenResultAlignData(const Lattice* net, const SymbolHashSet* symbols, int flags, const Token* token,
                                   int T, int n) {
  return tokenAlignData(PathNames{net, nullptr, symbols, flags}, nullptr, token, T, n);
}

int getAlignListGLattice(GLattice* graph, GNode*, GNode* later, GNode* entry, int t, int N, float refScore,
                         float beam, int delta) {
  return alignList(gl_memP, nullptr, graph, later, entry, t, N, refScore, beam, delta);
}

GLattice* makeGLattice(TokenSearch* search, int T) {
  TokenAutoSet* finals = getFinalTokenList(search, T);
  std::vector<Token> tokens;
  if (finals) {
    tokens = takeTokens(finals);
  } else {
    TheoryList* list = getFinalTheoryList(search);
    for (int32_t i = 0; i < list->count; i++) tokens.push_back(list->list[i]->tokens[list->list[i]->hmm->S + 1]);
  }
  return finalPathsGraph(tokens, search->config, search->aligns, nullptr, T, BoundaryFilter{nullptr, -1});
}

void backtrackDecoratedAlign(const char* text, const Lattice* net, const Align* R, FILE* file) {
  float total = 0.0f;
  char out[RESULT_TEXT_SIZE];
  resultText(text, net, R, &total, out, 1, 0);
  ufprintf(file, "%s\n", out);
}

void backtrackAlign(const char* text, const Align* R, FILE* file) { backtrackChain(text, nullptr, R, file); }

void backtrackingPInst(const PInst* instance, int T, FILE* file) {
  backtrackExit(&instance->tokens[instance->hmm->S + 1], instance->arc, T, nullptr, file);
}

void showTokenSearchAlignList(const TokenSearch* search, FILE* file) {
  forEachAlign(search->aligns, [&](const Align* R) { backtrackDecoratedAlign("", search->net, R, file); });
}

namespace {

// Whether a record ends the utterance after T frames in a word end: no output word, or "</s>"
// or "SENT_END".
bool endsUtterance(const TokenSearch* search, const Align* R, int T) {
  const Arc* arc = R->frame + 1 == T ? getLArc(search->net, R->label) : nullptr;
  if (!arc) return false;
  if (arc->outSym <= 0) return true;
  const Symbol* word = wordOf(search->net, R);
  const char* name = word ? getSymbolName(word) : nullptr;
  return name && (strcmp(name, "</s>") == 0 || strcmp(name, "SENT_END") == 0);
}

// Adds the texts of the chains that end the utterance, those scoring below `below` only;
// -1 when a result cannot be added.
int addWordEnds(TokenSearch* search, int T, int mode, int flags, float below, AResultSet* found) {
  char text[RESULT_TEXT_SIZE];
  int status = 0;
  forEachAlign(search->aligns, [&](const Align* R) {
    if (status < 0 || !endsUtterance(search, R, T)) return;
    float total = 0.0f;
    makeAResultExt("", search->net, R, &total, text, mode, flags);
    if (total < below) status = addAResultSet(found, text, total);
  });
  return status;
}

// Adds the texts of the final tokens' chains; *best receives the best final token's score,
// or 0 without one. -1 when a result cannot be added.
int addFinalTokens(TokenSearch* search, int T, int mode, int flags, AResultSet* found, float* best) {
  char text[RESULT_TEXT_SIZE];
  TokenAutoSet* finals = getFinalTokenList(search, T);
  int status = 0;
  *best = 0.0f;
  for (int i = 0; finals && i < finals->count && status == 0; i++) {
    const Token* token = (const Token*)finals->items[i];
    float total = 0.0f;
    makeAResultExt("", search->net, token->align.ref, &total, text, mode, flags);
    status = addAResultSet(found, text, total);
    if (i == 0 || token->score > *best) *best = token->score;
  }
  freeTokenAutoSet(finals);
  return status;
}

enum { NBEST_CAPACITY = 1024 };

// Sorts a complete set best first; frees it and gives null after a failed addition.
AResultSet* sortedOrNull(AResultSet* found, int status) {
  if (status < 0) {
    freeAResultSet(found);
    return nullptr;
  }
  sortAResultSet(found);
  return found;
}

}  // namespace

AResultSet* getTokenSearchNBest(TokenSearch* search, SymbolHashSet* symbols, int T, int mode) {
  setGlobalSymbolSet(symbols);
  AResultSet* found = createAResultSet(NBEST_CAPACITY);
  if (!found) return nullptr;
  int flags = search->config->alignMode;
  float best;
  int status = addWordEnds(search, T, mode, flags, 1e30f, found);
  if (status == 0 && found->count == 0) status = addFinalTokens(search, T, mode, flags, found, &best);
  return sortedOrNull(found, status);
}

AResultSet* getTokenSearchNBestExt(TokenSearch* search, SymbolHashSet* symbols, int T, int mode) {
  setGlobalSymbolSet(symbols);
  AResultSet* found = createAResultSet(NBEST_CAPACITY);
  if (!found) return nullptr;
  float best;
  int status = addFinalTokens(search, T, mode, 0, found, &best);
  if (status == 0) status = addWordEnds(search, T, mode, 0, best, found);
  return sortedOrNull(found, status);
}

AResultSet* getTokenSearchConfusionNBest(TokenSearch* search, SymbolHashSet* symbols, int T, int mode) {
  setGlobalSymbolSet(symbols);
  AResultSet* found = createAResultSet(NBEST_CAPACITY);
  if (!found) return nullptr;
  char text[RESULT_TEXT_SIZE];
  TokenAutoSet* finals = getFinalTokenList(search, T);
  int status = 0;
  for (int i = 0; finals && i < finals->count && status == 0; i++) {
    const Token* token = (const Token*)finals->items[i];
    makeConfusionResult(search, "", token->align.ref, text, mode);
    status = addAResultSet(found, text, token->score);
  }
  freeTokenAutoSet(finals);
  if (search->config->trace & 128) showAlignList(stdout, search->aligns);
  return sortedOrNull(found, status);
}

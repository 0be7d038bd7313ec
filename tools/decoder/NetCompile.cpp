#include "NetCompile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "model/AModel.h"
#include "netbuild/APron.h"
#include "network/Lattice.h"
#include "base/LogAdd.h"
#include "netbuild/NetworkBuilder.h"
#include "convert/SimdConvert.h"
#include "base/SysIo.h"
#include "ToolText.h"
#include "Vorel.h"

namespace {

// Little-endian bytes of a file, written in one piece.
struct Bytes {
  std::string data;
  template <typename T>
  Bytes& put(T value) {
    data.append((const char*)&value, sizeof value);
    return *this;
  }
  bool save(const char* path) const {
    FILE* out = fopen(path, "wb");
    bool ok = out && fwrite(data.data(), 1, data.size(), out) == data.size();
    if (out && fclose(out) != 0) ok = false;
    if (!ok) fprintf(stderr, "dec_netbuild: cannot write %s\n", path);
    return ok;
  }
};

// The head of a V21 chunk of n records of `size` bytes each; an empty chunk has no size table
// (and reads as an empty blocked chunk where the sub-vector reader expects one).
void chunkHead(Bytes* out, int32_t n, int32_t size) {
  if (n == 0)
    out->put<int32_t>(2).put<int32_t>(0);
  else
    out->put<int32_t>(1).put<int32_t>(n).put<int32_t>(size);
}

}  // namespace

bool writePhoneFile(const char* path, const std::vector<std::string>& phones) {
  Bytes out;
  out.put<int32_t>((int32_t)phones.size());
  for (size_t i = 0; i < phones.size(); i++) {
    out.put<int32_t>((int32_t)phones[i].size());
    out.data += phones[i];
    out.put<int32_t>((int32_t)i);
  }
  return out.save(path);
}

bool writeContextFile(const char* path, int phoneCount) {
  int32_t b = phoneCount;
  Bytes out;
  out.put<int32_t>(b).put<int32_t>(b * b * b);
  // Entry left * B * B + right * B + centre holds the centre phone's model.
  for (int32_t entry = 0; entry < b * b * b; entry++) out.put<uint16_t>((uint16_t)(entry % b + 1));
  return out.save(path);
}

bool writePronunciationDB(const char* path, const Lexicon& lexicon) {
  int32_t wordN = (int32_t)lexicon.words.size();
  Bytes table, entries;
  table.put<int32_t>(wordN);
  int32_t offset = 4 + 4 * wordN;
  for (const auto& prons : lexicon.prons) {
    table.put<int32_t>(offset + (int32_t)entries.data.size());
    entries.put<int8_t>((int8_t)prons.size());
    for (const auto& pron : prons) {
      entries.put<int8_t>((int8_t)pron.size());
      for (int phone : pron) entries.put<int8_t>((int8_t)phone);
    }
  }
  table.data += entries.data;
  return table.save(path);
}

bool writeClassicModel(const char* path, int phoneCount) {
  Bytes out;
  for (int32_t w : {33, 0, 0, 0, 1}) out.put<int32_t>(w);
  chunkHead(&out, 0, 0);  // sub-vectors
  chunkHead(&out, 0, 0);  // densities
  chunkHead(&out, 3 * phoneCount, 12);
  for (int m = 0; m < 3 * phoneCount; m++) out.put<uint32_t>(0).put<float>(0.0f).put<uint32_t>(0);
  // One transition record for all: value 1 leaves the last state; state s of 3 stays by value
  // 2(3-s)+2 and is entered by 2(3-s)+3; value 0 is never read.
  chunkHead(&out, 1, 36);
  const float half = logf(0.5f);
  out.put<uint32_t>(8).put<float>(LZERO);
  for (int v = 1; v < 8; v++) out.put<float>(half);
  // HMMs: state count, the transition record, then the three mixtures; 8-byte references.
  chunkHead(&out, phoneCount, 4 + 8 * 4);
  for (int i = 0; i < phoneCount; i++) {
    out.put<uint32_t>(3).put<int64_t>(0);
    for (int s = 0; s < 3; s++) out.put<int64_t>(3 * i + s);
  }
  return out.save(path);
}

namespace {

// The states the grammar fixes, numbered before the builder adds the inner states of words:
// the start, then per node its word-start state (when words leave it) and, for nodes that end
// a word, the state after the word, after its boundary and after the optional silence; then
// the final state, and last the start of the path without a word.
struct GrammarStates {
  int start = 0, final = 0, noWord = 0;
  std::vector<int> wordStart, wordEnd, boundary, afterSilence;

  explicit GrammarStates(const WordGraph& graph) {
    size_t n = graph.nodes.size();
    wordStart.assign(n, -1);
    wordEnd.assign(n, -1);
    boundary.assign(n, -1);
    afterSilence.assign(n, -1);
    int id = start + 1;
    for (size_t k = 0; k < n; k++) {
      if (!graph.nodes[k].edges.empty()) wordStart[k] = id++;
      if (k > 0) {
        wordEnd[k] = id++;
        boundary[k] = id++;
        afterSilence[k] = id++;
      }
    }
    final = id++;
    noWord = id;
  }
};

struct NetworkMaker {
  NetworkBuilder* builder;
  Lattice* net;
  int silence;
  int filler;  // the phone of the caller's hesitations ("fil"), -1 when the phone list has none
  float fillerWeight;  // of the arc into every hesitation

  // A grammar state, known to the builder under its own id as entry and as exit key.
  bool addState(int id) {
    State* state = createLState(net, id);
    return state && addHashData(builder->entryMap, (uint32_t)id, state) &&
           addHashData(builder->exitMap, (uint32_t)id, state);
  }
  bool epsilon(int from, int to, int out = 0, float weight = 0.0f) {
    return joinLState(net, from, to, 0, out, weight) != nullptr;
  }
  // A state of the builder's next id, known to it as a grammar state is.
  int newState() {
    int id = net->states->idCounter;
    return addState(id) ? id : -1;
  }
  // The phone or nothing between the two states.
  bool optionalPhone(int from, int to, int phone) {
    return expandWord(builder, from, to, 0, 1, &phone) == 0 && epsilon(from, to);
  }
  bool optionalSilence(int from, int to) { return optionalPhone(from, to, silence); }
  // Where a caller may pause: silence or nothing, and with a filler phone a hesitation too, with
  // silence or nothing on either side of it.
  bool optionalPause(int from, int to) {
    if (filler < 0) return optionalSilence(from, to);
    int before = newState(), after = newState();
    return before >= 0 && after >= 0 && optionalSilence(from, before) && optionalFiller(before, after) &&
           optionalSilence(after, to);
  }
  // A hesitation or nothing; its weight sits on an arc of its own into it.
  bool optionalFiller(int from, int to) {
    if (fillerWeight == 0.0f) return optionalPhone(from, to, filler);
    int weighed = newState();
    return weighed >= 0 && epsilon(from, weighed, 0, fillerWeight) &&
           expandWord(builder, weighed, to, 0, 1, &filler) == 0 && epsilon(from, to);
  }
  // Every pronunciation of lexicon word w as a tree between the two states.
  bool word(APron* prons, int w, int from, int to) {
    if (seekAPronDB(prons, w) != 0) return false;
    int phones[NET_PRON_LENGTH_MAX + 1], length = NET_PRON_LENGTH_MAX + 1, read = 0;
    for (; readAPron(prons, &length, phones) == 0; length = NET_PRON_LENGTH_MAX + 1, read++)
      if (expandWord(builder, from, to, NET_FIRST_WORD_ID + w, length, phones) != 0) return false;
    return read > 0;
  }
};

}  // namespace

Lattice* buildGrammarNetwork(NetworkBuilder* builder, const char* pronPath, const WordGraph& graph, int boundaryId,
                             int noWordId, float wordWeight, float fillerWeight) {
  APron* prons = openAPronDB(pronPath);
  if (!prons || prepareNetBuilder(builder) != 0) {
    fprintf(stderr, "dec_netbuild: cannot start the network from %s\n", pronPath);
    closeAPronDB(prons);
    return nullptr;
  }
  NetworkMaker make{builder, getNetworkBuilderLattice(builder), getPhoneSetValue(builder->phones, "sil"),
                    getPhoneSetValue(builder->phones, "fil"), fillerWeight};
  GrammarStates states(graph);
  bool ok = true;
  for (int id = 0; ok && id <= states.noWord; id++) ok = make.addState(id);
  ok = ok && make.optionalPause(states.start, states.wordStart[0]);
  for (size_t k = 0; ok && k < graph.nodes.size(); k++) {
    const WordGraph::Node& node = graph.nodes[k];
    if (k > 0) {
      ok = make.epsilon(states.wordEnd[k], states.boundary[k], boundaryId, wordWeight) &&
           make.optionalPause(states.boundary[k], states.afterSilence[k]) &&
           (node.next < 0 || make.epsilon(states.afterSilence[k], states.wordStart[(size_t)node.next])) &&
           (!node.final || make.epsilon(states.afterSilence[k], states.final));
    }
    for (size_t e = 0; ok && e < node.edges.size(); e++)
      ok = make.word(prons, node.edges[e].word, states.wordStart[k], states.wordEnd[(size_t)node.edges[e].to]);
  }
  // A call of the line alone (silence, music, any sound the model hears as no speech) would
  // otherwise end on the word nearest to it. The silence arc that carries the path's symbol, and
  // the penalty the search settings add to it, leaves a state of its own: the search adds no
  // weight of an arc that leaves the start.
  // With a filler phone the line may hold a hesitation first; the arc with the path's symbol
  // stays its last, as the text of a path ending on a word's boundary leaves that symbol out.
  int line = make.filler < 0 ? states.noWord : make.newState();
  ok = ok && make.epsilon(states.start, states.noWord) &&
       (make.filler < 0 || make.optionalPause(states.noWord, line)) &&
       expandWord(builder, line, states.final, noWordId, 1, &make.silence) == 0;
  closeAPronDB(prons);
  Lattice* net = getNetBuilderLattice(builder);
  unprepareNetBuilder(builder);
  if (!ok || !net || net->entryState != states.start) {
    fprintf(stderr, "dec_netbuild: the network builder failed\n");
    freeLattice(net);
    builder->net = nullptr;
    return nullptr;
  }
  builder->net = nullptr;  // the network is the caller's now
  return net;
}

bool saveNetworkImage(const char* path, Lattice* net) {
  FILE* out = ufopen(path, "wb");
  // Final states carry their exit weights, which the search needs to end an utterance.
  enableToSaveExitStateWeight(net->exits);
  bool ok = out && saveNLattice2MemImage(out, net, 1) == 0;
  enableToSaveExitStateWeight(nullptr);
  if (out && ufclose(out) != 0) ok = false;
  if (!ok) fprintf(stderr, "dec_netbuild: cannot write %s\n", path);
  return ok;
}

bool saveModelImage(const char* path, const char* classicModelPath) {
  AModel* model = createAModel();
  FILE* in = model ? ufopen(classicModelPath, "rb") : nullptr;
  bool ok = in && readAModel(in, model, 1) == 0;
  if (in) ufclose(in);
  FILE* out = ok ? ufopen(path, "wb") : nullptr;
  ok = out && saveAModel2MemImage(out, model, 1) == 0;
  if (out && ufclose(out) != 0) ok = false;
  freeAModel(model);
  if (!ok) fprintf(stderr, "dec_netbuild: cannot write %s from %s\n", path, classicModelPath);
  return ok;
}

bool saveSymbolImage(const char* path, const Lexicon& lexicon) {
  std::vector<std::string> names = {"#phi"};
  names.insert(names.end(), lexicon.words.begin(), lexicon.words.end());
  names.push_back("#");
  names.push_back(VOREL_NO_WORD_SYMBOL);
  SymbolHashSet* symbols = createOrderedSymbolSet(names);
  FILE* out = symbols ? ufopen(path, "wb") : nullptr;
  bool ok = out && saveSymbolHashSet(out, symbols, 0) == 0;
  if (out && ufclose(out) != 0) ok = false;
  freeSymbolHashSet(symbols);
  if (!ok) fprintf(stderr, "dec_netbuild: cannot write %s\n", path);
  return ok;
}

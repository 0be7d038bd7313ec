// dec_simdimage: builds small SIMD recognition images from a text description, for tests and
// demonstration models, and lists a network image.
//   dec_simdimage sam <model.txt> <out.sam.bin>
//   dec_simdimage sfsm <network.txt> <out.sfsm.bin> [<symbols.sym.bin>]
//   dec_simdimage show <in.sfsm.bin> [<symbols.sym.bin>]
// Model text, one record a line (";" starts a comment, since symbol names begin with "#"):
//   gmm                       a new mixture, without Gaussian blocks yet
//   pdf G0..G3 M0..M3 V0..V3 W0..W3
//                             a block of four Gaussians added to the last mixture: gconst,
//                             mean and inverse variance (the same in all 53 dimensions) and
//                             weight of each lane
//   hmm S0 S1 S2 M0 M1 M2 M3 X0 X1 X2
//                             a three-state phone model (ids from 1 in file order): self
//                             loops, moves (M3 leaves the last state) and mixture indices
// Network text:
//   arc WEIGHT MODEL OUT TO   an arc (indices from 0 in file order); OUT is a symbol name of
//                             the symbol image or a number; TO a state, or minus the only arc
//                             leaving it
//   state EXIT ARC...         a state (indices from 0); EXIT is its exit weight or "-"
//   fold                      a state that only direct-form arcs lead to (no record)
//   entry STATE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/LogAdd.h"
#include "simd/SimdAModel.h"
#include "network/SimdLattice.h"
#include "base/Symbol.h"
#include "base/SysIo.h"

static const char* kUsage =
    "usage: dec_simdimage sam <model.txt> <out.sam.bin>\n"
    "       dec_simdimage sfsm <network.txt> <out.sfsm.bin> [<symbols.sym.bin>]\n"
    "       dec_simdimage show <in.sfsm.bin> [<symbols.sym.bin>]\n"
    "  sam and sfsm build an acoustic-model or network image from its text description (output\n"
    "  names of the network looked up in the symbol image); show lists a network image.\n";

static void printError(int code, const char* text) { fprintf(stderr, "dec_simdimage: [%d] %s\n", code, text); }

struct Writer {
  std::vector<char> bytes;
  void i32(int32_t v) { raw(&v, 4); }
  void f32(float v) { raw(&v, 4); }
  void raw(const void* p, size_t n) { bytes.insert(bytes.end(), (const char*)p, (const char*)p + n); }
  void header() {
    for (int32_t w : {33, 0, 0, 0, 1}) i32(w);
  }
  void chunk(const std::vector<std::vector<char>>& records) {
    i32(2);
    i32((int32_t)records.size());
    for (const auto& r : records) i32((int32_t)r.size());
    for (const auto& r : records) raw(r.data(), r.size());
  }
  bool save(const char* path) const {
    FILE* out = fopen(path, "wb");
    bool ok = out && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out && fclose(out) != 0) ok = false;
    if (!ok) fprintf(stderr, "dec_simdimage: cannot write %s\n", path);
    return ok;
  }
};

// The lines of a description, without comments and blank lines, each with its line number.
static bool readLines(const char* path, std::vector<std::pair<int, std::string>>* lines) {
  FILE* in = fopen(path, "r");
  if (!in) {
    fprintf(stderr, "dec_simdimage: cannot open %s\n", path);
    return false;
  }
  char* line = nullptr;
  size_t room = 0;
  for (int number = 1; getline(&line, &room, in) >= 0; number++) {
    std::string text = line;
    text = text.substr(0, text.find(';'));
    if (text.find_first_not_of(" \t\r\n") != std::string::npos) lines->push_back({number, text});
  }
  free(line);
  fclose(in);
  return true;
}

static bool fail(const char* path, int line, const char* what) {
  fprintf(stderr, "dec_simdimage: %s:%d: %s\n", path, line, what);
  return false;
}

static bool readFloats(std::istringstream& in, float* out, int n) {
  for (int i = 0; i < n; i++) {
    std::string word;
    if (!(in >> word)) return false;
    char* end;
    out[i] = strtof(word.c_str(), &end);
    if (*end) return false;
  }
  return true;
}

template <typename T>
static void append(std::vector<char>* record, const T& value) {
  record->insert(record->end(), (const char*)&value, (const char*)&value + sizeof value);
}

static bool buildModel(const char* textPath, const char* outPath) {
  std::vector<std::pair<int, std::string>> lines;
  if (!readLines(textPath, &lines)) return false;
  std::vector<std::vector<char>> gmms, hmms;
  for (const auto& [number, text] : lines) {
    std::istringstream in(text);
    std::string kind;
    in >> kind;
    float v[16];
    if (kind == "gmm") {
      SGMM head = {};
      gmms.emplace_back();
      append(&gmms.back(), head);
    } else if (kind == "pdf") {
      if (gmms.empty()) return fail(textPath, number, "pdf before any gmm");
      if (!readFloats(in, v, 16)) return fail(textPath, number, "pdf needs 16 numbers");
      SPDF block;
      memcpy(block.gconst.v, v, 16);
      for (auto& d : block.dims) {
        memcpy(d.mean.v, v + 4, 16);
        memcpy(d.ivar.v, v + 8, 16);
      }
      memcpy(block.weight.v, v + 12, 16);
      append(&gmms.back(), block);
      ((SGMM*)gmms.back().data())->n++;
    } else if (kind == "hmm") {
      int32_t mix[3];
      if (!readFloats(in, v, 7) || !(in >> mix[0] >> mix[1] >> mix[2]))
        return fail(textPath, number, "hmm needs 7 scores and 3 mixtures");
      SHMM shmm = {4, 2, {-1, -1}, {{v[0], v[1], v[2], LZERO}}, {{v[3], v[4], v[5], v[6]}}, {{mix[0], mix[1], mix[2], -1}}};
      hmms.emplace_back();
      append(&hmms.back(), shmm);
    } else {
      return fail(textPath, number, "unknown record");
    }
  }
  Writer out;
  out.header();
  out.chunk(gmms);
  out.header();
  out.chunk(hmms);
  return out.save(outPath);
}

static SymbolHashSet* loadSymbols(const char* path) {
  SymbolHashSet* symbols = createSymbolHashSet(64);
  FILE* in = symbols ? fopen(path, "rb") : nullptr;
  if (!in || readSymbolHashSet(in, symbols, 1) < 0) {
    fprintf(stderr, "dec_simdimage: cannot read %s\n", path);
    if (in) fclose(in);
    freeSymbolHashSet(symbols);
    return nullptr;
  }
  fclose(in);
  return symbols;
}

static bool buildNetwork(const char* textPath, const char* outPath, const SymbolHashSet* symbols) {
  std::vector<std::pair<int, std::string>> lines;
  if (!readLines(textPath, &lines)) return false;
  std::vector<std::vector<char>> arcs, states;
  int32_t entry = -1;
  for (const auto& [number, text] : lines) {
    std::istringstream in(text);
    std::string kind, word;
    in >> kind;
    if (kind == "arc") {
      NArc arc;
      if (!readFloats(in, &arc.weight, 1) || !(in >> arc.in >> word >> arc.to))
        return fail(textPath, number, "arc needs weight, model, output and destination");
      char* end;
      arc.out = (int32_t)strtol(word.c_str(), &end, 10);
      if (*end) arc.out = symbols ? getSymbolHashSetId(symbols, word.c_str()) : -1;
      if (arc.out < 0) return fail(textPath, number, "unknown output symbol");
      arcs.emplace_back();
      append(&arcs.back(), arc);
    } else if (kind == "state") {
      float exitWeight = LZERO;
      if (!(in >> word)) return fail(textPath, number, "state needs an exit weight or -");
      if (word != "-") exitWeight = strtof(word.c_str(), nullptr);
      std::vector<int32_t> next;
      for (int32_t a; in >> a;) next.push_back(a);
      states.emplace_back();
      append(&states.back(), exitWeight);
      append(&states.back(), (int32_t)next.size());
      for (int32_t a : next) append(&states.back(), a);
    } else if (kind == "fold") {
      states.emplace_back();
    } else if (kind == "entry") {
      if (!(in >> entry)) return fail(textPath, number, "entry needs a state");
    } else {
      return fail(textPath, number, "unknown record");
    }
  }
  Writer out;
  out.header();
  out.chunk(arcs);
  out.chunk(states);
  out.i32(entry);
  return out.save(outPath);
}

static bool showNetwork(const char* path) {
  NLattice* lattice = createNLattice();
  FILE* in = lattice ? fopen(path, "rb") : nullptr;
  bool ok = in && readNLattice(in, lattice, 1) == 0;
  if (in) fclose(in);
  if (ok) {
    showNLatticeInfo(stdout, lattice);
    showNLattice(stdout, lattice);
  } else {
    fprintf(stderr, "dec_simdimage: cannot read %s\n", path);
  }
  freeNLattice(lattice);
  return ok;
}

int main(int argc, char** argv) {
  setErrorHandleProc(printError);
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  std::string command = argc > 1 ? argv[1] : "";
  SymbolHashSet* symbols = nullptr;
  int symbolArg = command == "sfsm" ? 4 : 3;
  if (argc == symbolArg + 1 && (command == "sfsm" || command == "show")) {
    symbols = loadSymbols(argv[symbolArg]);
    if (!symbols) return 1;
    setGlobalSymbolSet(symbols);
  }
  bool ok;
  if (command == "sam" && argc == 4) {
    ok = buildModel(argv[2], argv[3]);
  } else if (command == "sfsm" && (argc == 4 || argc == 5)) {
    ok = buildNetwork(argv[2], argv[3], symbols);
  } else if (command == "show" && (argc == 3 || argc == 4)) {
    ok = showNetwork(argv[2]);
  } else {
    fputs(kUsage, stderr);
    return 2;
  }
  freeSymbolHashSet(symbols);
  return ok ? 0 : 1;
}

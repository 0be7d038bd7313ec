// Test helper: a tiny classic recogniser world. Three two-dimensional single-Gaussian
// mixtures (silence at the origin, A at (3, 0), B at (0, 3)), one two-state HMM each
// (ids 1 to 3), a network sil -> (A | B) -> sil, and synthetic frames for a word sequence.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "ClassicModelFile.h"
#include "network/Lattice.h"
#include "base/Symbol.h"
#include "base/SysIo.h"

namespace tiny {

inline ModelDesc model() {
  ModelDesc m;
  m.svecs = {{{0.0f, 0.0f}, {1.0f, 1.0f}}, {{3.0f, 0.0f}, {1.0f, 1.0f}}, {{0.0f, 3.0f}, {1.0f, 1.0f}}};
  float gconst = 2.0f * std::log(2.0f * (float)M_PI);
  m.pdfs = {{gconst, 0.0f, {0}}, {gconst, 0.0f, {1}}, {gconst, 0.0f, {2}}};
  m.gmms = {{0}, {1}, {2}};
  float half = std::log(0.5f);
  m.transPs = {{0.0f, half, half, 0.0f, half, 0.0f}};
  m.hmms = {{0, {0, 0}}, {0, {1, 1}}, {0, {2, 2}}};
  return m;
}

enum { SIL = 1, HMM_A = 2, HMM_B = 3 };

// Output symbols: "<eps>" 0, "<s>" 1, "</s>" 2, "A" 3, "B" 4.
inline SymbolHashSet* symbols() {
  SymbolHashSet* set = createSymbolHashSet(64);
  for (const char* name : {"<eps>", "<s>", "</s>", "A", "B"}) getSymbol(set, name);
  return set;
}

// 0 -sil:<s>-> 1 -A:A-> 2 -sil:</s>-> 3, and 1 -B:B-> 2; state 3 final with exit weight 0.
// Arc indices: 0 sil, 1 A, 2 B, 3 final sil.
inline Lattice* network() {
  Lattice* net = createLattice();
  for (int s = 0; s < 4; s++) createLState(net, s);
  joinLState(net, 0, 1, SIL, 1, 0.0f);
  joinLState(net, 1, 2, HMM_A, 3, std::log(0.5f));
  joinLState(net, 1, 2, HMM_B, 4, std::log(0.5f));
  joinLState(net, 2, 3, SIL, 2, 0.0f);
  checkEntryState(net);
  return net;
}

// Writes the network and symbol files, then releases both.
inline void writeNetworkFiles(Lattice* net, SymbolHashSet* symbols, const std::string& fsm, const std::string& sym) {
  FILE* f = ufopen(fsm.c_str(), "wb");
  saveFSMLattice(f, net, 1);
  ufclose(f);
  f = ufopen(sym.c_str(), "wb");
  saveSymbolHashSet(f, symbols, 1);
  ufclose(f);
  freeLattice(net);
  freeSymbolHashSet(symbols);
}

// Frames of the given units ('s', 'A', 'B'), each held for `length` frames, with a small
// deterministic wobble so that no two frames are identical.
inline std::vector<float> frames(const std::string& units, int length) {
  std::vector<float> x;
  int t = 0;
  for (char u : units) {
    float cx = u == 'A' ? 3.0f : 0.0f, cy = u == 'B' ? 3.0f : 0.0f;
    for (int i = 0; i < length; i++, t++) {
      x.push_back(cx + 0.2f * std::sin(0.7f * (float)t));
      x.push_back(cy + 0.2f * std::cos(1.3f * (float)t));
    }
  }
  return x;
}

}  // namespace tiny

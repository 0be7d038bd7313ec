// Test helper: a tiny recognition model built at run time with the decoder's own tools: two
// words "AA" and "BB", each one three-state phone model over its own mixture, in a loop
// separated by the boundary symbol "#".
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "ErrorLog.h"
#include "simd/SimdARec.h"
#include "simd/SimdTokenSearch.h"
#include "Vorel.h"
#include "base/LoadBalance.h"

struct SimdFixture : ErrorLog {
  std::string sam, sfsm, sym;

  // One thread per recogniser, as in the server: the OpenMP runtime's own synchronisation is
  // invisible to the thread sanitizer. Parallel frames are checked apart, without sanitizers.
  // DECODER_ONE_STEP in the environment forces the one-instance evaluation step: the tests run
  // on both roads where the processor has AVX2.
  void SetUp() override {
    ErrorLog::SetUp();
    setNumPerCores(1);
    gOneStep = std::getenv("DECODER_ONE_STEP") != nullptr;
  }

  // Frame scores of mixtures 0 and 1 from frame `first` on: a word's mixture scores 0, the
  // other -10.
  static void feedWords(SARec* rec, const std::string& words, int framesPerWord, int first = 0) {
    int t = first;
    for (char w : words)
      for (int i = 0; i < framesPerWord; i++, t++) {
        rec->search->cache->scores[0] = w == 'A' ? 0.0f : -10.0f;
        rec->search->cache->scores[1] = w == 'A' ? -10.0f : 0.0f;
        advanceSFrame(rec->search, t);
      }
  }

  static int run(const std::string& command) { return WEXITSTATUS(std::system(command.c_str())); }

  // Mixture 0 scores 0 for a frame of +1 in every dimension, mixture 1 for a frame of -1; the
  // other scores -106.
  static constexpr const char* kModel =
      "gmm\n"
      "pdf 0 0 0 0  1 1 1 1  1 1 1 1  0 0 0 0\n"
      "gmm\n"
      "pdf 0 0 0 0  -1 -1 -1 -1  1 1 1 1  0 0 0 0\n"
      "hmm -0.7 -0.7 -0.7  -0.7 -0.7 -0.7 -0.7  0 0 0 ; AA\n"
      "hmm -0.7 -0.7 -0.7  -0.7 -0.7 -0.7 -0.7  1 1 1 ; BB\n";
  static constexpr const char* kNetwork =
      "arc 0 1 AA 1\n"
      "arc 0 2 BB 1\n"
      "arc 0 0 # 2\n"
      "state - 0 1\n"
      "state - 2\n"
      "state 0 0 1\n"
      "entry 0\n";

  // A recogniser over the images of build(), reset for an utterance; null when it cannot be made.
  struct Vorel* recogniser() {
    struct Vorel* rec = createSVorel(sam.c_str(), sfsm.c_str(), sym.c_str());
    if (rec) resetSVorel(rec);
    return rec;
  }

  void build(const char* words = "AA\nBB\n", const char* network = kNetwork) {
    std::string list = tempPath("words.txt"), model = tempPath("model.txt"), net = tempPath("net.txt");
    sam = tempPath("tiny.sam.bin");
    sfsm = tempPath("tiny.sfsm.bin");
    sym = tempPath("tiny.sym.bin");
    std::ofstream(list) << words;
    std::ofstream(model) << kModel;
    std::ofstream(net) << network;
    ASSERT_EQ(run(std::string(DEC_SYMTOOL) + " build " + list + " " + sym + " > /dev/null"), 0);
    ASSERT_EQ(run(std::string(DEC_SIMDIMAGE) + " sam " + model + " " + sam), 0);
    ASSERT_EQ(run(std::string(DEC_SIMDIMAGE) + " sfsm " + net + " " + sfsm + " " + sym), 0);
  }
};

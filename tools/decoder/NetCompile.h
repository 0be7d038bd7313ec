// The network compiler's road through the decoder: the builder's input files and the classic
// model file of the phones, the recognition network of a grammar built by the network builder,
// and the SIMD images written from them by the converters.
#pragma once

#include <string>
#include <vector>

#include "NetInput.h"

struct Lattice;
struct NetworkBuilder;

// Symbol ids of the images: "#phi" 1, lexicon word k at k + 2, then "#", then the symbol of the
// path without a word.
enum { NET_FIRST_WORD_ID = 2 };
inline int boundarySymbolId(const Lexicon& lexicon) { return NET_FIRST_WORD_ID + (int)lexicon.words.size(); }
inline int noWordSymbolId(const Lexicon& lexicon) { return boundarySymbolId(lexicon) + 1; }

// Builder input files: the phone file (value = line index of the phone list), the monophone
// context table (every context of phone i gives model id i + 1) and the pronunciation database
// (entry k = lexicon word k). False after a message.
bool writePhoneFile(const char* path, const std::vector<std::string>& phones);
bool writeContextFile(const char* path, int phoneCount);
bool writePronunciationDB(const char* path, const Lexicon& lexicon);
// The classic model of the DNN-scored phones: per phone one three-state left-to-right HMM, state
// s of phone i scored by mixture 3i + s (the DNN output); the mixtures hold no densities.
bool writeClassicModel(const char* path, int phoneCount);

// The grammar's network, its words read back from the pronunciation database, every word's end
// arc (out boundaryId) weighing wordWeight, the arc into every filler fillerWeight (where the
// phone list has "fil") and every other arc 0, and beside the words a path of silence alone
// from the start to the final state, its arc put out as noWordId, which the search settings
// weigh; null after a message. The caller frees the network with freeLattice.
Lattice* buildGrammarNetwork(NetworkBuilder* builder, const char* pronPath, const WordGraph& graph, int boundaryId,
                             int noWordId, float wordWeight, float fillerWeight);

// SIMD images; false after a message (the file may then hold part of the image).
bool saveNetworkImage(const char* path, Lattice* net);
bool saveModelImage(const char* path, const char* classicModelPath);
bool saveSymbolImage(const char* path, const Lexicon& lexicon);

// Inputs of the network compiler: the UTF-8 pronunciation lexicon and the grammar, read and
// checked completely before anything is written (the phone list is lang_files.h's).
#pragma once

#include <string>
#include <vector>

#include "lang_files.h"

// Limits of the builder's pronunciation database, which stores counts, lengths and phone
// values in signed bytes.
enum { NET_PRON_LENGTH_MAX = LANG_PRON_LENGTH_MAX, NET_PRONS_PER_WORD_MAX = 127 };

struct Lexicon {
  std::vector<std::string> words;                    // CP949, in order of first appearance
  std::vector<std::vector<std::vector<int>>> prons;  // per word its pronunciations (phone indices)
  int find(const std::string& cp949) const;
};

// The word-level grammar: word arcs between nodes. After a node's word comes the boundary,
// optional silence, and then the words of node `next` and/or the end of the utterance.
struct WordGraph {
  struct Edge {
    int word;  // index into the lexicon
    int to;    // node
  };
  struct Node {
    std::vector<Edge> edges;
    int next = -1;       // node whose words may follow this node's word
    bool final = false;  // the utterance may end after this node's word
  };
  std::vector<Node> nodes;  // node 0 starts the utterance and ends no word
};

// Each reader prints one message naming the file and line and returns false on a fault.
// Lexicon: the lines of readLexiconLines, each word in CP949, a pronunciation given twice kept once.
bool readLexicon(const char* path, const std::vector<std::string>& phones, Lexicon* lexicon);
// Any sequence of one or more lexicon words.
void makeLoopGrammar(const Lexicon& lexicon, WordGraph* graph);
// One allowed word sequence a line; common beginnings are shared.
bool readGrammar(const char* path, const Lexicon& lexicon, WordGraph* graph);

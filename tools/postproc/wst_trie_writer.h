// Writes the double-array trie files that the word-spacing tool's language model
// reads: one "SDAT" chunk with an optional code table, the element array and the tail.
#pragma once

#include <map>
#include <ostream>
#include <string>

// The stored form of a language-model value: two float32 and the NUL-terminated code.
std::string lmValueBytes(float logprob, float backoff, const std::string& code);

class CLm;

// The entries of the word trie (ngrams false) or the n-gram trie of a model that
// CLm's ARPA reader has read: keys, and value records that carry each entry's code.
std::map<std::string, std::string> lmTrieEntries(const CLm& lm, bool ngrams);

// Keys (without inner NUL bytes) with the bytes of their values. codeTable, when
// not null, maps each input byte to its code (a permutation) and is written as "TBLU".
// Returns 0, or -1 after one line on the standard error stream.
int saveDastrie(const std::map<std::string, std::string>& entries, const unsigned char* codeTable,
                std::ostream& out);

// Test helpers of the word-spacing tool: temporary files, CP949 words, and
// language models built from ARPA text through the trie writer.
#pragma once

#include <string>
#include <vector>

#include "lm.h"

// CP949 spellings of the Korean words the tests use.
namespace kw {
const std::string seoul = "\xbc\xad\xbf\xef";   // seoul
const std::string yeok = "\xbf\xaa";            // station
const std::string ap = "\xbe\xd5";              // front
const std::string sagwa = "\xbb\xe7\xb0\xfa";   // apple
const std::string gae = "\xb0\xb3";             // unit noun "items"
const std::string hakgyo = "\xc7\xd0\xb1\xb3";  // school
const std::string hak = "\xc7\xd0";
const std::string gyo = "\xb1\xb3";
const std::string e = "\xbf\xa1";               // particle "to"
const std::string gatda = "\xb0\xac\xb4\xd9";   // went
const std::string hanguk = "\xc7\xd1\xb1\xb9";  // korea
const std::string kkeut = "\xb3\xa1";           // end
const std::string hoesa = "\xc8\xb8\xbb\xe7";   // company
const std::string ga = "\xb0\xa1";
const std::string na = "\xb3\xaa";
const std::string da = "\xb4\xd9";
const std::string jamo = "\xa4\xa1";            // a jamo, not a syllable
const std::string hanja = "\xf9\xd3";           // a Hanja character
}  // namespace kw

std::string tempPath(const std::string& name);

struct ToolRun {
    int status;  // exit status; -1 when the program was killed (it hung past a minute)
    std::string out, err;
};
// Runs a program with the arguments and collects its exit status and both streams.
ToolRun runProgram(const char* program, const std::vector<std::string>& args);
std::string writeText(const std::string& name, const std::string& text);
std::string readFileBytes(const std::string& path);

// The serialised trie of an ARPA model's words (or n-grams), as the demo build writes it.
std::string trieBytesFromArpa(const std::string& arpa, bool ngrams);
// Loads both tries of lm from ARPA text; both defaults stay 0.0.
void loadLmFromArpa(CLm& lm, const std::string& arpa);

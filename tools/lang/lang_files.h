// The language files of a model: phones.txt (one phone a line, "sil" first) and lexicon.txt
// ("WORD PH1 PH2 ..."), read and checked the same way for the corpus maker and the network compiler.
#pragma once

#include <string>
#include <vector>

// Limits of the network compiler's pronunciation database, which stores phone numbers and
// pronunciation lengths in signed bytes.
enum { LANG_PHONES_MAX = 127, LANG_PRON_LENGTH_MAX = 127 };

// Phone list: names of [A-Za-z][A-Za-z0-9_]*, each once, the first one "sil", at most 127.
// False after one line "TOOL: PATH:LINE: ..." naming the fault.
bool readPhoneList(const char* tool, const std::string& path, std::vector<std::string>* phones);

struct LexiconLine {
  int line;                 // in the file, for messages
  std::string word;         // UTF-8
  std::vector<int> phones;  // indices into the phone list, never 0 (silence)
};
// Lexicon: one pronunciation a line, a word and one or more phones of the list other than
// "sil"; at least one word. False after one line naming the file and line.
bool readLexiconLines(const char* tool, const std::string& path, const std::vector<std::string>& phones,
                      std::vector<LexiconLine>* lines);

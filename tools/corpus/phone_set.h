// The language files shared with the network compiler: phones.txt (silence first) and
// lexicon.txt (a word, then its phones), with espeak-ng's mnemonics turned into plain names.
#pragma once

#include <map>
#include <string>
#include <vector>

struct Lexicon {
  std::vector<std::string> phones;  // phones[0] is the silence phone
  std::vector<std::pair<std::string, std::vector<int>>> words;
};

extern const char* const kSilencePhone;
// A phone list that holds this phone labels the caller's hesitations with it, not as silence.
extern const char* const kFillerPhone;

// espeak-ng's pauses and word breaks, all labelled as silence.
bool isPauseMnemonic(const std::string& mnemonic);
// The marks espeak-ng puts where it speaks a word with another language's voice and back: "(en)",
// "(ko)".
bool isLanguageSwitch(const std::string& mnemonic);
// A name of [A-Za-z][A-Za-z0-9_]* for an espeak-ng phoneme mnemonic, one to one.
std::string phoneNameOf(const std::string& mnemonic);
// Index of a phone name, added when new.
int addPhone(Lexicon* lex, const std::string& name);
int findPhone(const Lexicon& lex, const std::string& name);

// Both files of a language directory; 0 or -1 with one message. A word of several
// pronunciations is spoken with the first.
int saveLexicon(const Lexicon& lex, const std::string& dir);
int readLexicon(const std::string& dir, Lexicon* lex);

// The language files shared with the network compiler: phones.txt (silence first) and
// lexicon.txt (a word, then its phones), with espeak-ng's mnemonics turned into plain names.
#include "phone_set.h"

#include "lang_files.h"

#include <cctype>
#include <cstdio>
#include <fstream>

const char* const kSilencePhone = "sil";
const char* const kFillerPhone = "fil";

// Pauses start with '_'; ';' is the break espeak-ng puts between the equal vowels of two words
// ("이 이"), which belongs to neither word and so counts as the optional silence between them.
bool isPauseMnemonic(const std::string& mnemonic) {
  return mnemonic.empty() || mnemonic[0] == '_' || mnemonic == ";";
}

bool isLanguageSwitch(const std::string& mnemonic) {
  return mnemonic.size() > 2 && mnemonic.front() == '(' && mnemonic.back() == ')';
}

// Letters and digits stay; every other character becomes a spelled-out piece, so different
// mnemonics keep different names ("@" schwa, ":" length mark, "*" flap ...).
std::string phoneNameOf(const std::string& mnemonic) {
  static const std::map<char, const char*> spelled = {{'@', "At"},   {':', "Long"}, {'*', "Flap"}, {'#', "Hash"},
                                                      {'\'', "Str"}, {',', "Sec"},  {'-', "Dash"}, {'^', "Hat"},
                                                      {'!', "Bang"}, {'?', "Q"},    {'=', "Syl"},  {'~', "Nas"}};
  std::string name;
  for (unsigned char c : mnemonic) {
    if (std::isalnum(c)) {
      name += (char)c;
      continue;
    }
    auto it = spelled.find((char)c);
    char hex[8];
    snprintf(hex, sizeof hex, "X%02X", c);
    name += it != spelled.end() ? it->second : hex;
  }
  if (name.empty() || !std::isalpha((unsigned char)name[0])) name = "p" + name;
  return name;
}

int findPhone(const Lexicon& lex, const std::string& name) {
  for (size_t i = 0; i < lex.phones.size(); ++i)
    if (lex.phones[i] == name) return (int)i;
  return -1;
}

int addPhone(Lexicon* lex, const std::string& name) {
  int i = findPhone(*lex, name);
  if (i >= 0) return i;
  lex->phones.push_back(name);
  return (int)lex->phones.size() - 1;
}

int saveLexicon(const Lexicon& lex, const std::string& dir) {
  std::ofstream phones(dir + "/phones.txt"), words(dir + "/lexicon.txt");
  for (const std::string& p : lex.phones) phones << p << "\n";
  words << "# word, then its phones: espeak-ng's Korean voice, phonemes named as in phones.txt\n";
  for (const auto& w : lex.words) {
    words << w.first;
    for (int p : w.second) words << " " << lex.phones[p];
    words << "\n";
  }
  phones.close();
  words.close();
  if (!phones || !words) {
    fprintf(stderr, "saveLexicon: cannot write phones.txt and lexicon.txt in %s\n", dir.c_str());
    remove((dir + "/phones.txt").c_str());
    remove((dir + "/lexicon.txt").c_str());
    return -1;
  }
  return 0;
}

int readLexicon(const std::string& dir, Lexicon* lex) {
  std::vector<LexiconLine> lines;
  if (!readPhoneList("corpus_make", dir + "/phones.txt", &lex->phones) ||
      !readLexiconLines("corpus_make", dir + "/lexicon.txt", lex->phones, &lines))
    return -1;
  for (const LexiconLine& line : lines) lex->words.push_back({line.word, line.phones});
  return 0;
}

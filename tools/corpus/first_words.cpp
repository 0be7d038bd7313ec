// The first sound of the lexicon's words, by class, from the phone names.
#include "first_words.h"

#include <cstring>

namespace {

const char* const kNames[] = {"plosive", "affricate", "fricative", "nasal", "vowel", "other"};

bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

Onset onsetOfWord(const Lexicon& lex, const std::string& word) {
  for (const auto& w : lex.words)
    if (w.first == word) return w.second.empty() ? Onset::other : onsetOfPhone(lex.phones[w.second[0]]);
  return Onset::other;
}

}  // namespace

const char* onsetName(Onset onset) { return kNames[(int)onset]; }

bool onsetOf(const std::string& name, Onset* onset) {
  for (int k = 0; k < (int)Onset::other; ++k)
    if (name == kNames[k]) return *onset = (Onset)k, true;
  return false;
}

// espeak-ng's mnemonics: "tS", "dZ" and "ts" start an affricate, "p", "t", "k" and their voiced,
// aspirated or tense forms a plosive; "j" and "w" are glides, which a Korean syllable without a
// consonant starts with ("영" j At N).
Onset onsetOfPhone(const std::string& phone) {
  if (phone.empty()) return Onset::other;
  if (startsWith(phone, "tS") || startsWith(phone, "dZ") || startsWith(phone, "ts") || startsWith(phone, "dz"))
    return Onset::affricate;
  char c = phone[0];
  if (strchr("pbtdkgcq", c)) return Onset::plosive;
  if (strchr("sSzZhfvxTDC", c)) return Onset::fricative;
  if (strchr("mnN", c)) return Onset::nasal;
  if (strchr("aeiouyAEIOUVYjw", c)) return Onset::vowel;
  return Onset::other;
}

FirstWords firstWordsOf(const Lexicon& lex, const std::vector<std::vector<std::string>>& phrases) {
  FirstWords found;
  if (phrases.empty()) {
    for (const auto& w : lex.words)
      if (!w.second.empty()) found.words[(int)onsetOfPhone(lex.phones[w.second[0]])].push_back({w.first});
  } else {
    for (const auto& phrase : phrases)
      if (!phrase.empty()) found.words[(int)onsetOfWord(lex, phrase[0])].push_back(phrase);
  }
  return found;
}

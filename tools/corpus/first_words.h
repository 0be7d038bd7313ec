// The first word of a call by the class of its first sound, as a caller's answer starts: a plosive
// ("공", "카드"), an affricate ("칠", "잔액"), a fricative ("삼", "해지"), a nasal ("네") or a vowel
// ("일", "아니요"; a glide before it counts as the vowel's, "영", "요금").
#pragma once

#include <string>
#include <vector>

#include "phone_set.h"

enum class Onset { plosive, affricate, fricative, nasal, vowel, other };

const char* onsetName(Onset onset);
// The class a name gives ("other" is none of the names taken); false for any other name.
bool onsetOf(const std::string& name, Onset* onset);
// The class of a phone of the lexicon, by its name (espeak-ng's mnemonic made plain).
Onset onsetOfPhone(const std::string& phone);

// The word strings a call may start with for each class: the lexicon's words by their first
// phone, or, with phrases, the phrases by their first word's. Empty for a class none has.
struct FirstWords {
  std::vector<std::vector<std::string>> words[6];  // by Onset
};
FirstWords firstWordsOf(const Lexicon& lex, const std::vector<std::vector<std::string>>& phrases);

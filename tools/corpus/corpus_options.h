// The option values of corpus_make: ranges of numbers and lists of kinds, each refused with one
// line naming the option and what is wrong with it.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

// False after the line "corpus_make: WHAT" on the error stream.
bool refuse(const std::string& what);

// LO:HI, two finite numbers with LO <= HI.
bool parseRange(const std::string& v, double* low, double* high);

// A number of 0 or more, or LO:HI with 0 <= LO <= HI.
bool parseSpan(const std::string& v, double* low, double* high);

// A number, or LO:HI with LO <= HI, both from lowest to highest.
bool parseBounded(const std::string& v, double lowest, double highest, double* low, double* high);

// A list of names separated by commas, each one of the allowed kinds (named in the refusal).
template <typename Kind>
bool parseKinds(const std::string& key, const std::string& v, const char* noun,
                bool (*kindOf)(const std::string&, Kind*), const char* (*nameOf)(Kind),
                const std::vector<Kind>& allowed, std::vector<Kind>* kinds) {
  kinds->clear();
  std::istringstream in(v);
  for (std::string name; std::getline(in, name, ',');) {
    Kind kind;
    if (!kindOf(name, &kind) || std::find(allowed.begin(), allowed.end(), kind) == allowed.end()) {
      std::string names;
      for (Kind k : allowed) names += std::string(names.empty() ? "" : ", ") + nameOf(k);
      return refuse(key + " " + v + ": no " + noun + " " + name + " (" + names + ")");
    }
    kinds->push_back(kind);
  }
  return !kinds->empty() || refuse(key + " needs one kind at least");
}

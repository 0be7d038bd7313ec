// The strict reading of a search configuration file that a model is checked with: every line
// that is not blank or a comment sets a key the reader knows, once, to a value in its range.
#include "AConfig.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

struct KeyRange {
  const char* key;  // without the SPARAM_ prefix
  bool whole;       // a decimal integer; else a decimal number
  double low, high;
};

const double kWhole = 2147483647.0;
// A call's result text takes some kilobytes, the default room 800 KiB; each recogniser allocates
// the room twice, so one of gigabytes fails where memory is bounded.
const double kLargestResultBuffer = 1e7;

// What each key may hold for a search that serves calls: beams and the word weight positive and
// finite (a beam or weight at or below 0, or one that overflows the arc weights, empties the
// search or fills the text with words), penalties within the weights a network's arcs may hold,
// switches 0 or 1, counts and modes in what reads them.
const KeyRange kRanges[] = {
    {"GENBEAM", false, 1, 1e6},          {"PHONEENDBEAM", false, 1, 1e6},   {"LATENDBEAM", false, 1, 1e6},
    {"LM_WEIGHT", false, 0.1, 100},      {"INS_PENALTY", false, -1e4, 1e4}, {"NO_WORD_PENALTY", false, -1e4, 1e4},
    {"RBEAM_RATIO", false, 0, 1e6},      {"PRIOR_WEIGHT", false, 0, 10},    {"ENABLE_SDS", true, 0, 1},
    {"ENABLE_LONGUTTR", true, 0, 1},     {"ENABLE_LOGMAX", true, 0, 1},     {"ENABLE_PRECALC", true, 0, 1},
    {"CALC_AGMM", true, 0, 1},           {"NORM_AGMM_WEIGHT", true, 0, 1},  {"NORM_TOK_SCORE", true, 0, 1},
    {"SHARE_H0", true, 0, 1},            {"LATEXPANSION", true, 0, 1},      {"USE_GPU", true, 0, 1},
    {"WORD_GRAPHS", true, 0, 1},         {"ENABLE_ACTIVE_BEAM", true, 0, 4}, {"ALIGN_MODE", true, 0, 3},
    {"EXPAND_MODE", true, 1, 2},         {"SCORE_MODE", true, -kWhole, kWhole}, {"FORCED_OUTPUT", true, 0, kWhole},
    {"MAX_THEORY", true, 1, kWhole},     {"LATENDHYPONUM", true, 1, kWhole}, {"LATTIMEDELTA", true, 0, kWhole},
    {"NUM_CORE", true, 1, 1024},         {"RBUFFER_SIZE", true, 1024, kLargestResultBuffer}, {"TRACE", true, 0, kWhole},
};

const KeyRange* rangeOf(const std::string& key) {
  for (const KeyRange& r : kRanges)
    if (key == r.key) return &r;
  return nullptr;
}

// The whole word as a number of the key's kind within its range.
bool inRange(const KeyRange& r, const std::string& word) {
  char* end = nullptr;
  double v = r.whole ? (double)strtol(word.c_str(), &end, 10) : strtod(word.c_str(), &end);
  return end == word.c_str() + word.size() && std::isfinite(v) && v >= r.low && v <= r.high;
}

bool hasControlCharacter(const std::string& line) {
  for (unsigned char c : line)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return true;
  return false;
}

// The words of a line, split at blanks and tabs.
std::string nextWord(const std::string& line, size_t* at) {
  size_t first = line.find_first_not_of(" \t", *at);
  if (first == std::string::npos) return *at = line.size(), "";
  size_t last = line.find_first_of(" \t", first);
  *at = last == std::string::npos ? line.size() : last;
  return line.substr(first, *at - first);
}

// Whether the reader takes the line for a setting: a word, blanks, one or more "=", a word.
// Only a line that begins with "#" is a comment to it, so an indented "#KEY = VALUE" sets the
// key "#KEY", which it refuses, while an indented note of other words is passed over.
bool readAsSetting(const std::string& line) {
  std::string key(line.size() + 1, '\0'), value(line.size() + 1, '\0');
  return sscanf(line.c_str(), "%s %*[=] %s", &key[0], &value[0]) == 2;
}

// The fault of one line, "" when it is a setting the reader takes as written (or no setting).
std::string lineFault(const std::string& line, std::map<std::string, int>* given, int number) {
  if (hasControlCharacter(line)) return "a control character";
  size_t at = 0;
  std::string key = nextWord(line, &at);
  if (key.empty() || line[0] == '#' || (key[0] == '#' && !readAsSetting(line))) return "";
  std::string equals = nextWord(line, &at), value = nextWord(line, &at), rest = nextWord(line, &at);
  if (equals.empty() || equals.find_first_not_of('=') != std::string::npos || value.empty() ||
      (!rest.empty() && rest[0] != '#'))
    return "\"" + line + "\" is not KEY = VALUE (blanks around the =, one value)";
  const KeyRange* range = rangeOf(key);
  if (!range) return key + " is no search setting" + (key[0] == '#' ? " (a comment has its # first on the line)" : "");
  if (given->count(key)) return key + " is given again (first on line " + std::to_string((*given)[key]) + ")";
  (*given)[key] = number;
  if (inRange(*range, value)) return "";
  char bounds[96];
  snprintf(bounds, sizeof bounds, "%s from %g to %g", range->whole ? "a whole number" : "a number", range->low,
           range->high);
  return key + " = " + value + " is not " + bounds;
}

}  // namespace

int checkAConfigFile(const char* path, char* fault, int size) {
  if (!fault || size < 1) return -1;
  FILE* file = path ? fopen(path, "rb") : nullptr;
  if (!file) {
    snprintf(fault, (size_t)size, "cannot be opened");
    return -1;
  }
  std::map<std::string, int> given;
  std::string why;
  char* buffer = nullptr;
  size_t room = 0;
  int number = 0;
  for (ssize_t length; why.empty() && (length = getline(&buffer, &room, file)) >= 0;) {
    ++number;
    std::string line(buffer, (size_t)length);
    bool whole = !line.empty() && line.back() == '\n';
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!whole && line.find_first_not_of(" \t") != std::string::npos)
      why = "the file ends inside the line (cut short?)";
    else
      why = lineFault(line, &given, number);
  }
  if (why.empty() && ferror(file)) {
    snprintf(fault, (size_t)size, "cannot read the file: %s", strerror(errno));
    free(buffer);
    fclose(file);
    return -1;
  }
  free(buffer);
  fclose(file);
  if (why.empty()) return 0;
  snprintf(fault, (size_t)size, "line %d: %s", number, why.c_str());
  return -1;
}

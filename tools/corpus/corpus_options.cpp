// The option values of corpus_make, read as tool_options reads numbers.
#include "corpus_options.h"

#include <cstdio>

#include "tool_options.h"

bool refuse(const std::string& what) {
  fprintf(stderr, "corpus_make: %s\n", what.c_str());
  return false;
}

bool parseRange(const std::string& v, double* low, double* high) {
  size_t colon = v.find(':');
  return colon != std::string::npos && readNumber(v.substr(0, colon), NumberRange(), low) &&
         readNumber(v.substr(colon + 1), NumberRange().from(*low), high);
}

bool parseSpan(const std::string& v, double* low, double* high) {
  if (readNumber(v, NumberRange().from(0), low)) return *high = *low, true;
  return parseRange(v, low, high) && *low >= 0;
}

bool parseBounded(const std::string& v, double lowest, double highest, double* low, double* high) {
  double lo = 0, hi = 0;
  bool ok = readNumber(v, NumberRange(), &lo) ? (hi = lo, true) : parseRange(v, &lo, &hi);
  if (!ok || lo < lowest || hi > highest) return false;
  *low = lo, *high = hi;
  return true;
}

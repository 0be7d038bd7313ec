// Numeric option values of the DNN tools: a value that is not a number in its range is refused
// with one line naming the tool, the option and the value.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

// True when the whole of `text` is one finite number from lowest to highest (and whole when
// asked), which goes to value.
inline bool readNumber(const std::string& text, double lowest, double highest, bool whole, double* value) {
  char* end = nullptr;
  errno = 0;
  double v = *value = strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && errno == 0 && std::isfinite(v) && v >= lowest && v <= highest &&
         (!whole || v == std::floor(v));
}

// The value of option `key` as readNumber takes it; false after one line naming the option.
inline bool parseNumberOption(const char* tool, const std::string& key, const std::string& text, double lowest,
                              double highest, bool whole, double* value) {
  if (readNumber(text, lowest, highest, whole, value)) return true;
  fprintf(stderr, "%s: %s %s is not a %snumber from %.15g to %.15g\n", tool, key.c_str(), text.c_str(),
          whole ? "whole " : "", lowest, highest);
  return false;
}

// Text helpers shared by the decoder's developer tools: encoding conversion, line splitting
// and the symbol set whose ids follow a given order.
#pragma once

#include <string>
#include <vector>

#include "base/Symbol.h"

// Converts text between iconv encodings; false when it holds a character the target cannot
// hold or bytes that are not valid in the source.
bool convertText(const char* to, const char* from, const std::string& in, std::string* out);
std::string trimText(const std::string& text);
// The fields of a line, separated by white space (blanks, tabs, vertical tabs, form feeds).
std::vector<std::string> splitFields(const std::string& line);
// A symbol set holding the names under ids 1, 2, ... in order (id 0 stays free for "no
// output"), one bucket per id; null when it cannot be made.
SymbolHashSet* createOrderedSymbolSet(const std::vector<std::string>& names);

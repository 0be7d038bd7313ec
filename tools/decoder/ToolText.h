// Text helpers shared by the decoder's developer tools: encoding conversion and the symbol set
// whose ids follow a given order (lines and fields are text_lines.h's).
#pragma once

#include <string>
#include <vector>

#include "base/Symbol.h"
#include "text_lines.h"

// Converts text between iconv encodings; false when it holds a character the target cannot
// hold or bytes that are not valid in the source.
bool convertText(const char* to, const char* from, const std::string& in, std::string* out);
// A symbol set holding the names under ids 1, 2, ... in order (id 0 stays free for "no
// output"), one bucket per id; null when it cannot be made.
SymbolHashSet* createOrderedSymbolSet(const std::vector<std::string>& names);

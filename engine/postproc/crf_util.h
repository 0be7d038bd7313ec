// String helpers shared by the CRF library, the post-processor and the
// word-spacing tool.
#pragma once

#include <string>
#include <vector>

class CUtil {
public:
    // Appends the non-empty pieces of text between delimiter bytes to out.
    static void tokenize(const char* text, std::vector<std::string>& out, const char* delimiters);
};

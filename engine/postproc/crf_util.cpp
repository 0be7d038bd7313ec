#include "crf_util.h"

#include <cstring>

void CUtil::tokenize(const char* text, std::vector<std::string>& out, const char* delimiters)
{
    const char* start = text;
    for (const char* p = text;; ++p) {
        bool end = *p == '\0';
        if (end || strchr(delimiters, *p)) {
            if (p > start) out.emplace_back(start, p - start);
            if (end) return;
            start = p + 1;
        }
    }
}

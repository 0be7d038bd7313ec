// Word errors of recognised digit strings: each sino-Korean digit is one Hangul syllable, so the
// recognised text is compared syllable by syllable, whatever spacing the post-processor chose.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

struct WordErrors {
    int errors = 0;  // substitutions + deletions + insertions of the best alignment
    int words = 0;   // words spoken
    WordErrors& operator+=(const WordErrors& o)
    {
        errors += o.errors;
        words += o.words;
        return *this;
    }
    double rate() const { return words ? static_cast<double>(errors) / words : 0.0; }
};

// The UTF-8 characters of text other than blanks and line feeds, one string each.
inline std::vector<std::string> syllablesOf(const std::string& utf8)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (c != ' ' && c != '\n' && c != '\t')
            out.push_back(utf8.substr(i, len));
        i += len;
    }
    return out;
}

// Levenshtein distance between the spoken and the recognised sequence.
inline WordErrors countWordErrors(const std::vector<std::string>& spoken, const std::vector<std::string>& heard)
{
    std::vector<int> row(heard.size() + 1);
    for (size_t j = 0; j <= heard.size(); ++j)
        row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= spoken.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= heard.size(); ++j) {
            int above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (spoken[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    WordErrors e;
    e.errors = row[heard.size()];
    e.words = static_cast<int>(spoken.size());
    return e;
}

inline std::string joinWords(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : " ") + w;
    return text;
}

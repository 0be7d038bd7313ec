// Scores recognised text against what was spoken: the best alignment of the two as insertions,
// deletions and substitutions, on words and on syllables, and the summary lines of a scored set.
#include "word_errors.h"

#include <algorithm>
#include <fstream>

namespace {

bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes of the UTF-8 character that starts with c; a stray continuation byte stands alone.
size_t characterLength(unsigned char c) { return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

void printRate(FILE* out, const char* label, const ErrorCounts& e)
{
    fprintf(out, "%%%s %.2f [ %d / %d, %d ins, %d del, %d sub ]\n", label, e.percent(), e.errors(), e.spoken, e.ins,
            e.del, e.sub);
}

}  // namespace

ErrorCounts& ErrorCounts::operator+=(const ErrorCounts& o)
{
    ins += o.ins;
    del += o.del;
    sub += o.sub;
    spoken += o.spoken;
    return *this;
}

std::vector<std::string> wordsOf(const std::string& utf8)
{
    std::vector<std::string> words;
    for (size_t i = 0; i < utf8.size();) {
        while (i < utf8.size() && isBlank(static_cast<unsigned char>(utf8[i])))
            ++i;
        size_t start = i;
        while (i < utf8.size() && !isBlank(static_cast<unsigned char>(utf8[i])))
            ++i;
        if (i > start)
            words.push_back(utf8.substr(start, i - start));
    }
    return words;
}

std::vector<std::string> syllablesOf(const std::string& utf8)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        size_t len = characterLength(c);
        if (!isBlank(c))
            out.push_back(utf8.substr(i, len));
        i += len;
    }
    return out;
}

// Edit distances of every pair of prefixes, then one path back from the whole of both that
// counts each kind of error.
ErrorCounts countErrors(const std::vector<std::string>& spoken, const std::vector<std::string>& heard)
{
    size_t n = spoken.size(), m = heard.size();
    std::vector<int> cost((n + 1) * (m + 1));
    auto at = [&](size_t i, size_t j) -> int& { return cost[i * (m + 1) + j]; };
    for (size_t i = 0; i <= n; ++i)
        for (size_t j = 0; j <= m; ++j) {
            if (i == 0 || j == 0) {
                at(i, j) = static_cast<int>(i + j);
                continue;
            }
            int diagonal = at(i - 1, j - 1) + (spoken[i - 1] == heard[j - 1] ? 0 : 1);
            at(i, j) = std::min({diagonal, at(i - 1, j) + 1, at(i, j - 1) + 1});
        }
    ErrorCounts e;
    e.spoken = static_cast<int>(n);
    for (size_t i = n, j = m; i > 0 || j > 0;) {
        if (i > 0 && j > 0 && at(i, j) == at(i - 1, j - 1) + (spoken[i - 1] == heard[j - 1] ? 0 : 1)) {
            e.sub += spoken[i - 1] == heard[j - 1] ? 0 : 1;
            --i, --j;
        } else if (i > 0 && at(i, j) == at(i - 1, j) + 1) {
            ++e.del;
            --i;
        } else {
            ++e.ins;
            --j;
        }
    }
    return e;
}

bool SetScore::add(const std::string& spoken, const std::string& heard)
{
    ErrorCounts w = countErrors(wordsOf(spoken), wordsOf(heard));
    words += w;
    syllables += countErrors(syllablesOf(spoken), syllablesOf(heard));
    ++utterances;
    utteranceErrors += w.errors() ? 1 : 0;
    return w.errors() != 0;
}

void printSetScore(FILE* out, const SetScore& score)
{
    printRate(out, "WER", score.words);
    printRate(out, "SylER", score.syllables);
    fprintf(out, "%%SER %.2f [ %d / %d ]\n", score.utterances ? 100.0 * score.utteranceErrors / score.utterances : 0.0,
            score.utteranceErrors, score.utterances);
}

void printUtteranceScore(FILE* out, const std::string& name, const std::string& spoken, const std::string& heard,
                         bool wrong)
{
    fprintf(out, "%-16s spoken: %-24s recognised: %s%s\n", name.c_str(), spoken.c_str(), heard.c_str(),
            wrong ? "   <- error" : "");
}

bool readNamedLines(const std::string& file, std::vector<NamedLine>* lines)
{
    std::ifstream in(file);
    if (!in)
        return false;
    std::string line;
    for (bool first = true; std::getline(in, line); first = false) {
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos)
            continue;
        size_t end = line.find_first_of(" \t\r", start);
        lines->push_back({line.substr(start, end - start), end == std::string::npos ? "" : line.substr(end + 1)});
    }
    return true;
}

// Scores recognised text against what was spoken: the best alignment of the two as insertions,
// deletions and substitutions, on words and on syllables, and the summary lines of a scored set.
#include "word_errors.h"

#include "text_lines.h"

#include <map>

namespace {

bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes of the UTF-8 character that starts with c; a stray continuation byte stands alone.
size_t characterLength(unsigned char c) { return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

void printRate(FILE* out, const char* label, const ErrorCounts& e)
{
    fprintf(out, "%%%s %s [ %d / %d, %d ins, %d del, %d sub ]\n", label, rateText(e).c_str(), e.errors(), e.spoken,
            e.ins, e.del, e.sub);
}

}  // namespace

std::string rateText(const ErrorCounts& e, int width)
{
    char text[32];
    if (e.hasRate())
        snprintf(text, sizeof text, "%*.2f", width, e.percent());
    else
        snprintf(text, sizeof text, "%*s", width, "n/a");
    return text;
}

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

// Edit distances row by row over the spoken words, each cell holding the counts of the best
// alignment of those prefixes: two rows of the heard words' length.
ErrorCounts countErrors(const std::vector<std::string>& spoken, const std::vector<std::string>& heard)
{
    struct Cell {
        int ins = 0, del = 0, sub = 0;
        int cost() const { return ins + del + sub; }
    };
    size_t m = heard.size();
    std::vector<Cell> above(m + 1), row(m + 1);
    for (size_t j = 1; j <= m; ++j)
        above[j].ins = static_cast<int>(j);  // heard before anything spoken: inserted
    for (const std::string& word : spoken) {
        row[0] = above[0];
        ++row[0].del;
        for (size_t j = 1; j <= m; ++j) {
            Cell best = above[j - 1], deletion = above[j], insertion = row[j - 1];
            best.sub += word == heard[j - 1] ? 0 : 1;
            ++deletion.del;
            ++insertion.ins;
            if (deletion.cost() < best.cost())
                best = deletion;
            if (insertion.cost() < best.cost())
                best = insertion;
            row[j] = best;
        }
        above.swap(row);
    }
    ErrorCounts e;
    e.ins = above[m].ins;
    e.del = above[m].del;
    e.sub = above[m].sub;
    e.spoken = static_cast<int>(spoken.size());
    return e;
}

bool SetScore::add(const std::string& spoken, const std::string& heard)
{
    if (wordsOf(spoken).empty()) {
        bool given = !wordsOf(heard).empty();
        ++silentCalls;
        silentCallsGivenWords += given ? 1 : 0;
        return given;
    }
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
    fprintf(out, "%%SER %s [ %d / %d ]\n", sentenceRateText(score).c_str(), score.utteranceErrors, score.utterances);
    if (score.silentCalls > 0)
        fprintf(out, "%s\n", silentCallsText(score).c_str());
}

std::string sentenceRateText(const SetScore& score, int width)
{
    char text[32];
    if (score.utterances > 0)
        snprintf(text, sizeof text, "%*.2f", width, 100.0 * score.utteranceErrors / score.utterances);
    else
        snprintf(text, sizeof text, "%*s", width, "n/a");
    return text;
}

std::string silentCallsText(const SetScore& score)
{
    return std::to_string(score.silentCalls) + " calls without speech: " + std::to_string(score.silentCallsGivenWords) +
           " given words";
}

// The scores went to standard output, which a pipe or file buffers: they are written out before
// a bound's line, so that where both streams go to one file the line stands after the table, not
// inside one of its rows.
static void flushScores()
{
    fflush(stdout);
}

bool wordRateWithin(const char* tool, const char* option, const std::string& set, const ErrorCounts& words,
                    double bound)
{
    if (words.within(bound))
        return true;
    flushScores();
    if (words.hasRate())
        fprintf(stderr, "%s: the word error rate of %s is %.2f%%, above %s %g%%\n", tool, set.c_str(), words.percent(),
                option, bound);
    else
        fprintf(stderr, "%s: %s holds no spoken word: its word error rate is n/a, within no %s bound (%g%%)\n", tool,
                set.c_str(), option, bound);
    return false;
}

bool givenShareWithin(const char* tool, const char* option, const std::string& set, const SetScore& score,
                      double bound)
{
    if (score.silentCallsGivenWords <= bound / 100 * score.silentCalls)
        return true;
    flushScores();
    fprintf(stderr, "%s: %d of %d calls without speech in %s were given words (%.2f%%), above %s %g%%\n", tool,
            score.silentCallsGivenWords, score.silentCalls, set.c_str(),
            100.0 * score.silentCallsGivenWords / score.silentCalls, option, bound);
    return false;
}

bool sentenceRateWithin(const char* tool, const char* option, const std::string& set, const SetScore& score,
                        double bound)
{
    if (score.utterances > 0 && 100.0 * score.utteranceErrors <= bound * score.utterances)
        return true;
    flushScores();
    if (score.utterances > 0)
        fprintf(stderr, "%s: the sentence error rate of %s is %.2f%% (%d of %d utterances wrong), above %s %g%%\n",
                tool, set.c_str(), 100.0 * score.utteranceErrors / score.utterances, score.utteranceErrors,
                score.utterances, option, bound);
    else
        fprintf(stderr, "%s: %s holds no spoken word: its sentence error rate is n/a, within no %s bound (%g%%)\n",
                tool, set.c_str(), option, bound);
    return false;
}

void printUtteranceScore(FILE* out, const std::string& name, const std::string& spoken, const std::string& heard,
                         bool wrong)
{
    fprintf(out, "%-16s spoken: %-24s recognised: %s%s\n", name.c_str(), spoken.c_str(), heard.c_str(),
            wrong ? "   <- error" : "");
}

bool readNamedLines(const char* tool, const std::string& file, std::vector<NamedLine>* lines)
{
    return forEachTextLine(tool, file, [&](int number, const std::string& text) {
        size_t end = text.find_first_of(" \t");
        lines->push_back({text.substr(0, end), end == std::string::npos ? "" : trimText(text.substr(end)), number});
        return true;
    });
}

bool checkNames(const char* tool, const std::string& file, const std::vector<NamedLine>& lines)
{
    // NAME.raw and NAME.wav must fit in a file name of 255 bytes.
    const size_t kLongest = 255 - 4;
    std::map<std::string, int> seen;
    for (const NamedLine& l : lines) {
        std::string fault;
        auto first = seen.emplace(l.name, l.line);
        if (!first.second)
            fault = l.name + " is named twice (first on line " + std::to_string(first.first->second) + ")";
        else if (l.name.find('/') != std::string::npos || l.name == "." || l.name == "..")
            fault = l.name + " holds a path; a name is that of a file in the set's folder";
        else if (l.name.size() > kLongest)
            fault = "the name is " + std::to_string(l.name.size()) + " bytes long, too long for a file name (at most " +
                    std::to_string(kLongest) + ")";
        if (!fault.empty()) {
            fprintf(stderr, "%s: %s:%d: %s\n", tool, file.c_str(), l.line, fault.c_str());
            return false;
        }
    }
    return true;
}

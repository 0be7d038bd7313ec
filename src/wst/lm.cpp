#include "lm.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kMaxWords = 100;
constexpr int kWordBytes = 512;
constexpr int kLevels = 9;
constexpr int kCodeBytes = 16;
const char kSeparators[] = " \t\r\n";

struct Estimate {
    double logprob;
    double backoff;
    char code[kCodeBytes];
};

// Copies a stored entry into the working table; a code that cannot be one of
// ours (longer than 15 bytes) makes the entry count as missing.
bool takeValue(const lm_data_value& value, Estimate& e)
{
    if (value.code.size() >= kCodeBytes) return false;
    e.logprob = value.logprob;
    e.backoff = value.backoff;
    memcpy(e.code, value.code.c_str(), value.code.size() + 1);
    return true;
}

char lvv_s[kMaxWords][kWordBytes];

// Splits a line into the row table; fields past the table are dropped, and a
// field too long for its row is cut, with cut[n] set when cut is given.
int splitRows(const char* line, char rows[][kWordBytes], bool* cut)
{
    int n = 0;
    const char* p = line;
    while (*p && n < kMaxWords) {
        p += strspn(p, kSeparators);
        size_t len = strcspn(p, kSeparators);
        if (!len) break;
        size_t kept = len < kWordBytes - 1 ? len : kWordBytes - 1;
        memcpy(rows[n], p, kept);
        rows[n][kept] = '\0';
        if (cut) cut[n] = kept < len;
        ++n;
        p += len;
    }
    return n;
}

}  // namespace

std::string int2str63c(int value)
{
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ@#$";
    char reversed[10];
    int n = 0;
    do {
        if (n == 10) {
            fprintf(stderr, "ERROR: string int2str63c(int pint) overflow\n");
            exit(1);
        }
        reversed[n++] = kDigits[value & 63];
        value >>= 6;
    } while (value != 0);
    std::string code;
    while (n) code += reversed[--n];
    return code;
}

double CLm::compute_lm_score(const char* sentence, LMSCORE_TYPE type)
{
    if (type != LMSCORE_SUM && type != LMSCORE_PERPLEXITY) return 0.0;

    // Words past the hundredth are not scored; a word too long for the table is
    // one the word trie cannot hold a code for, so it is scored as unknown.
    char words[kMaxWords][kWordBytes];
    bool tooLong[kMaxWords];
    int n = splitRows(sentence, words, tooLong);

    lm_data_value value;  // codes are short enough to stay inside the string
    Estimate level[kLevels][kMaxWords];
    bool matched = false;
    for (int i = 0; i < n; ++i) {
        Estimate& e = level[0][i];
        if (!tooLong[i] && word_trie.lookup(words[i], value) && takeValue(value, e)) {
            matched = true;
        } else {
            e.logprob = unk_logprob;
            e.backoff = unk_backoff;
            e.code[0] = '\0';
        }
    }
    int result = 0;
    for (int k = 1; k < kLevels && matched; ++k) {
        matched = false;
        for (int i = 0; i < n; ++i) {
            Estimate& e = level[k][i];
            if (i < k) {
                e = level[k - 1][i];
                continue;
            }
            const Estimate& history = level[k - 1][i - 1];
            char key[2 * kCodeBytes];
            snprintf(key, sizeof key, "%s %s", history.code, level[0][i].code);
            if (ngram_trie.lookup(key, value) && takeValue(value, e)) {
                matched = true;
            } else {
                e.logprob = level[k - 1][i].logprob + (history.code[0] ? history.backoff : 0.0);
                e.backoff = unk_backoff;
                e.code[0] = '\0';
            }
        }
        result = k;
    }

    int first = n > 0 && strcmp(words[0], "<s>") == 0 ? 1 : 0;
    if (type == LMSCORE_SUM) {
        double sum = 0.0;
        for (int i = first; i < n; ++i) sum += level[result][i].logprob;
        return sum;
    }
    // Perplexity needs at least two words: one word alone, or "<s>" alone, has none to divide by.
    if (n < 2) return 1.0;
    double s = 0.0;
    for (int i = first; i < n; ++i) s += log(pow(10.0, level[result][i].logprob)) / log(2.0);
    return pow(2.0, -s / (n - 1));
}

void CLm::ngram_insert(char rows[][512], double logprob, double backoff, int n)
{
    unsigned history = 0;
    for (int i = 1; i <= n; ++i) {
        auto word = word_index.find(rows[i]);
        if (word == word_index.end()) {
            fprintf(stderr, "ERROR: line %d: n-gram word [%s] is not in the unigram section\n", arpa_line, rows[i]);
            exit(1);
        }
        if (i == 1) {
            history = word->second;
            continue;
        }
        std::string key = int2str63c((int)history) + " " + int2str63c((int)word->second);
        if (i == n) {
            ngram_index[key] = (unsigned)ngram_values.size();
            ngram_values.emplace_back(logprob, backoff);
            return;
        }
        auto known = ngram_index.find(key);
        if (known == ngram_index.end()) {
            std::string words = rows[1];
            for (int k = 2; k <= i; ++k) words += std::string(" ") + rows[k];
            fprintf(stderr, "ERROR: line %d: n-gram history [%s] is not in the %d-grams section\n", arpa_line,
                    words.c_str(), i);
            exit(1);
        }
        history = known->second;
    }
}

void CLm::start_string_processing(int)
{
    arpa_line = 0;
}

void CLm::blank_string_processing(int)
{
    ++arpa_line;
}

void CLm::string_processing(char* line, int)
{
    ++arpa_line;
    if (line[0] == '\\') {
        if (line[1] && strncmp(line + 2, "-grams:", 7) == 0) cur_order = line[1] - '0';
        return;
    }
    if (cur_order < 1) return;
    int fields = splitRows(line, lvv_s, nullptr);
    // A line without its probability and all of its words has nothing to enter.
    if (fields < cur_order + 1) return;
    double logprob = (float)atof(lvv_s[0]);
    double backoff = fields == cur_order + 2 ? (float)atof(lvv_s[fields - 1]) : 0.0;
    if (cur_order > 1) {
        ngram_insert(lvv_s, logprob, backoff, cur_order);
        return;
    }
    if (word_index.count(lvv_s[1])) {
        printf("ALREADY EXIST unigram!!\n[%s]\n", lvv_s[1]);
        exit(1);
    }
    word_index[lvv_s[1]] = (unsigned)ngram_values.size();
    ngram_values.emplace_back(logprob, backoff);
}

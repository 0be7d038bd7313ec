#include "post_process.h"

#include <cstdio>

#include "wst_util.h"

namespace {

const char kWordDelimiters[] = " ~`!@#^*()_={[}]|\\\"<,>?:;/\r\t\n";

enum Junction { kBlank = 0, kJoined = 1, kCollocation = 2 };

// Byte length of a word made only of bytes of one class; 0 otherwise.
template <class IsClass>
size_t classLength(const std::string& w, IsClass isClass)
{
    for (unsigned char c : w)
        if (!isClass(c)) return 0;
    return w.size();
}

size_t syllableCount(const std::string& w)
{
    size_t pairs = w.size() / 2;
    for (size_t i = 0; i < pairs; ++i)
        if (!isHangulSyllable(w[2 * i], w[2 * i + 1])) return 0;
    return pairs;
}

struct Measures {
    size_t digits, letters, symbols, syllables;
    explicit Measures(const std::string& w)
        : digits(classLength(w, isDigitByte)),
          letters(classLength(w, isLetterByte)),
          symbols(classLength(w, isSymbolByte)),
          syllables(syllableCount(w))
    {
    }
};

bool rulesJoin(const std::string& a, const std::string& b, const std::string& tagB)
{
    Measures A(a), B(b);
    return (A.digits > 0 && (B.letters == 1 || B.letters == 2)) ||
           ((A.letters == 1 || A.letters == 2) && (B.digits == 1 || B.digits == 2)) ||
           (A.digits > 0 && B.symbols > 0) || (A.symbols > 0 && B.digits > 0 && a != "%") ||
           (A.letters > 0 && B.symbols > 0) || (A.symbols > 0 && B.letters > 0) ||
           (A.digits == 1 && B.syllables == 1 && tagB == "nb") || (A.letters == 1 && B.letters == 1);
}

}  // namespace

std::string CPostProcess::wst_post_process(const char* p, std::vector<std::string>& ptseq)
{
    if (ptseq.empty()) {
        fprintf(stderr, " ptseq.size() is 0 \n char *p : %s\n", p);
        return std::string();
    }
    std::vector<std::string> w;
    tokenize(p, w, kWordDelimiters);
    // w[0] and the last word are what is left of "<s>" and "</s>".
    const size_t inner = w.size() >= 2 ? w.size() - 2 : 0;

    bool rules = colloc_mode == 1 || colloc_mode == 3 || colloc_mode == 4;
    bool collocation = colloc_mode >= 2 && colloc_mode <= 4;
    bool pairs = colloc_mode == 4;

    // One junction per tag; words past the tags keep a blank after them.
    std::vector<int> code(ptseq.size(), kBlank);
    std::vector<std::pair<int, int>> value(ptseq.size(), {0, 0});
    for (size_t i = 0; i + 1 < inner && i + 1 < ptseq.size(); ++i) {
        const std::string& a = w[i + 1];
        const std::string& b = w[i + 2];
        if (rules && rulesJoin(a, b, ptseq[i + 1])) {
            code[i] = kJoined;
            continue;
        }
        if (collocation && (a.size() == 2 || b.size() == 2)) {
            auto entry = colloc_dic.find(a + "/" + ptseq[i] + "+" + b + "/" + ptseq[i + 1]);
            if (entry != colloc_dic.end()) {
                code[i] = kCollocation;
                value[i] = entry->second;
            }
        }
    }
    if (pairs)
        for (size_t j = 0; j + 1 < code.size(); ++j) {
            if (code[j] != kCollocation || code[j + 1] != kCollocation) continue;
            if (value[j].first > value[j + 1].first && value[j].second < value[j + 1].second)
                code[j] = kBlank;
            else
                code[j + 1] = kBlank;
        }

    std::string out;
    for (size_t j = 0; j < inner; ++j) {
        out += w[j + 1];
        int junction = j < code.size() ? code[j] : kBlank;
        if (junction == kBlank) out += ' ';
        else if (junction == kCollocation) out += '_';
    }
    return out;
}

std::string CPostProcess::wst_post_process_user_dic(const std::string& text)
{
    std::vector<std::string> W;
    tokenize(text.c_str(), W, " \r\n");
    const size_t M = W.size();
    std::string out;
    for (size_t i = 0; i < M;) {
        size_t run = 0;
        std::string joined;
        for (size_t k = 0; i + k < M; ++k) {
            joined += W[i + k];
            if (joined.size() > max_user_dic_len) break;
            if (user_dic.count(joined)) run = k;
        }
        if (run > 0) {
            for (size_t k = 0; k <= run; ++k) {
                if (k) out += '_';
                out += W[i + k];
            }
            out += ' ';
            i += run + 1;
        } else {
            out += W[i];
            if (i + 1 < M) out += ' ';
            ++i;
        }
    }
    return out;
}

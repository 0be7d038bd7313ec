#include "tn.h"

#include <cstring>
#include <set>

#include "wst_util.h"

namespace {

const char kDelimiters[] = " '~`!@#^*()_-={[}]|\\\":;,<>?/\r\n\t";
constexpr size_t kMaxPieceBytes = 1024;
constexpr size_t kMaxLineBytes = 1024;

// Erases every occurrence, also those that erasing joins together; such an
// occurrence can start no earlier than entry.size() - 1 bytes before the cut.
void eraseAll(std::string& s, const std::string& entry)
{
    size_t from = 0;
    for (size_t at; (at = s.find(entry, from)) != std::string::npos;) {
        s.erase(at, entry.size());
        from = at >= entry.size() - 1 ? at - (entry.size() - 1) : 0;
    }
}

void blankTags(std::string& s)
{
    for (;;) {
        size_t lt = s.find('<');
        size_t gt = s.find('>');
        if (lt == std::string::npos || gt == std::string::npos || lt > gt) return;
        unsigned char next = s[lt + 1];
        if (isLetterByte(next) || next == '/') {
            s.replace(lt, gt - lt + 1, " ");
        } else {
            s[lt] = ' ';
            s[gt] = ' ';
        }
    }
}

// Keeps letters, digits, the other ASCII bytes and Hangul syllables; a blank
// goes between Hangul and a following letter or digit.
std::string normalisePiece(const std::string& piece)
{
    std::string t;
    if (piece.size() >= kMaxPieceBytes) return t;
    bool afterHangul = false;
    for (size_t i = 0; i < piece.size();) {
        unsigned char c = piece[i];
        if (isDigitByte(c) || isLetterByte(c)) {
            if (afterHangul) t += ' ';
            t += (char)c;
            afterHangul = false;
            ++i;
        } else if (!isHighByte(c) || i + 1 == piece.size()) {
            t += (char)c;
            afterHangul = false;
            ++i;
        } else {
            if (isHangulSyllable(c, piece[i + 1])) {
                t.append(piece, i, 2);
                afterHangul = true;
            }
            i += 2;
        }
    }
    return t;
}

}  // namespace

CTN::CTN()
    : strip_strings{"(\xc0\xaf)", "(\xc0\xda)", "(\xc1\xd6)", "(\xbb\xf3)", "(\xc7\xcf)", "&#65279;"},
      strip_entities{"&amp;",  "&apos;",   "&epsilon;", "&gt;",   "&hearts;", "&hellip;", "&int;",
                     "&larr;", "&ldquo;",  "&lrm;",     "&lsquo;", "&lt;",    "&middot;", "&nbsp;",
                     "&quot;", "&rarr;",   "&rdquo;",   "&rlm;",   "&rsquo;", "&#xD;"}
{
    for (const char* w : {"br", "td", "tr", "RT", "re", "xD", "nbsp", "gt", "&gt"}) drop_words[w] = true;
    // "da", "yo", "jyo" followed by a blank or a full stop, and comma-blank.
    for (const char* e : {"\xb4\xd9 ", "\xbf\xe4 ", "\xc1\xd2 ", "\xb4\xd9.", "\xbf\xe4.", "\xc1\xd2.", ", "})
        sentence_ends[e] = true;
}

bool CTN::do_tn(const char* sentence, token_list& tokens) const
{
    std::string s = sentence;
    for (const std::string& entry : strip_strings) eraseAll(s, entry);
    for (const std::string& entry : strip_entities) eraseAll(s, entry);
    if (s.find("&#") != std::string::npos && s.find(';') != std::string::npos) return false;
    blankTags(s);

    std::vector<std::string> pieces;
    CUtil::tokenize(s.c_str(), pieces, kDelimiters);
    tokens.clear();
    for (const std::string& piece : pieces) {
        std::string t = normalisePiece(piece);
        while (!t.empty() && t.back() == '.') t.pop_back();
        remove_sym_seq(t);
        std::vector<std::string> words;
        CUtil::tokenize(t.c_str(), words, " ");
        for (std::string& w : words)
            if (!drop_words.count(w)) tokens.push_back(std::move(w));
    }
    return true;
}

void CTN::remove_sym_seq(std::string& s) const
{
    const size_t n = s.size();
    auto at = [&](size_t i) { return (unsigned char)s[i]; };
    if (n == 0) return;
    if (n == 1) {
        unsigned char c = at(0);
        if (!(c == '$' || c == '%' || isDigitByte(c) || isLetterByte(c))) s.clear();
        return;
    }
    if (n == 2) {
        unsigned char a = at(0), b = at(1);
        bool keep = (!isSymbolByte(a) && !isSymbolByte(b)) || (a == '$' && isDigitByte(b)) ||
                    (isDigitByte(a) && (b == '$' || b == '%'));
        if (!keep) s.clear();
        return;
    }
    std::vector<bool> blank(n, false);
    for (size_t i = 1; i + 1 < n;) {
        unsigned char a = at(i - 1), b = at(i), c = at(i + 1);
        if (b == '.' && !(isDigitByte(a) && isDigitByte(c))) blank[i] = true;
        if (isSymbolByte(b) && b != '&' && isHighByte(a) && isHighByte(c)) blank[i] = true;
        if ((isLetterByte(a) || isDigitByte(a)) && b == '+' && c == '+') {
            i += 2;
            continue;
        }
        if (isSymbolByte(a) && isSymbolByte(b)) blank[i - 1] = blank[i] = true;
        if (isSymbolByte(b) && isSymbolByte(c)) blank[i] = blank[i + 1] = true;
        if (i == 1 && isSymbolByte(a) && !((a == '$' || a == '+') && isDigitByte(b))) blank[0] = true;
        if (i == n - 2 && isSymbolByte(c) && !(isDigitByte(b) && (c == '$' || c == '%')) &&
            !(isLetterByte(b) && c == '+'))
            blank[n - 1] = true;
        ++i;
    }
    for (size_t i = 0; i < n; ++i)
        if (blank[i]) s[i] = ' ';
}

void CTN::do_tn_normal(const char* document, std::vector<token_list>& sentences, FILE* log) const
{
    std::vector<std::string> words;
    CUtil::tokenize(document, words, " \r\n\t");
    if (!words.empty()) {
        std::set<std::string> distinct(words.begin(), words.end());
        if ((float)distinct.size() / (float)words.size() < 0.1f) return;
    }

    std::string s = document;
    if (s.size() > 150) {
        long last = 0;
        for (size_t i = 0; i + 3 < s.size(); ++i) {
            long d = (long)(i + 1) - last;
            if (sentence_ends.count(s.substr(i + 1, 2)) && d > 50) {
                s[i + 1] = '\n';
            } else if (sentence_ends.count(s.substr(i + 1, 3)) && s[i] != ' ' && d > 30) {
                s[i + 3] = '\n';
            } else if (s[i + 1] == ' ' && d > 200) {
                s[i + 1] = '\n';
            } else {
                continue;
            }
            last = (long)i + 1;
        }
    }

    std::vector<std::string> lines;
    CUtil::tokenize(s.c_str(), lines, "\n");
    do_tn_lines(lines, sentences, log, "~LONGSENT: %s\n\n", "~do_tn_normal - EUCKR: %s\n");
}

void CTN::do_tn_lines(const std::vector<std::string>& lines, std::vector<token_list>& sentences, FILE* log,
                      const char* longFormat, const char* rejectFormat) const
{
    for (const std::string& line : lines) {
        if (line.size() > kMaxLineBytes) {
            fprintf(log, longFormat, line.c_str());
            continue;
        }
        token_list tokens;
        if (do_tn(line.c_str(), tokens))
            sentences.push_back(std::move(tokens));
        else
            fprintf(log, rejectFormat, line.c_str());
    }
}

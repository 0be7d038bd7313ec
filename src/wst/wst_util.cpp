#include "wst_util.h"

#include <iconv.h>

#include <cerrno>

namespace {

// Whether an ASCII byte next continues a run whose last byte is c.
bool continuesRun(unsigned char c, unsigned char next)
{
    if (isLetterByte(c)) return isLetterByte(next);
    if (isSymbolByte(c)) return next == c;
    return !isLetterByte(next) && !isSymbolByte(next) && next != ' ';
}

}  // namespace

std::string CWstUtil::tokenize_cn(const char* text, std::vector<std::string>& units)
{
    std::vector<std::string> pieces;
    tokenize(text, pieces, " \t\r\n");
    std::string work;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) work += ' ';
        work += pieces[i];
    }
    size_t n = work.size();
    for (size_t at = 0; at < n;) {
        size_t end = at + 1;
        unsigned char c = work[at];
        if (isHighByte(c)) {
            if (end < n) ++end;
        } else {
            while (end < n && !isHighByte(work[end]) && continuesRun(c, work[end])) c = work[end++];
        }
        units.emplace_back(work, at, end - at);
        at = end;
    }
    return getvs(0, (int)units.size() - 1, units);
}

std::string CWstUtil::getvs(int from, int to, const std::vector<std::string>& units)
{
    std::string joined;
    for (int i = from; i <= to; ++i) joined += units.at(i);
    return joined;
}

namespace {

// True when the bytes read as UTF-8 without fault and hold a Hangul syllable (U+AC00..U+D7A3).
// CP949 Korean text never does: a UTF-8 syllable starts with a byte of 0xEA..0xED, which CP949
// reads as the lead byte of a Hanja.
bool isUtf8Hangul(const std::string& text)
{
    bool hangul = false;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        size_t length = c < 0x80 ? 1 : c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        unsigned code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            unsigned char trail = text[i + k];
            if ((trail & 0xC0) != 0x80) return false;
            code = code << 6 | (trail & 0x3F);
        }
        hangul = hangul || (code >= 0xAC00 && code <= 0xD7A3);
        i += length;
    }
    return hangul;
}

}  // namespace

bool isCp949Text(const std::string& text)
{
    bool ascii = true;
    for (unsigned char c : text) ascii = ascii && c < 0x80;
    if (ascii) return true;
    if (isUtf8Hangul(text)) return false;
    iconv_t cd = iconv_open("UTF-8", "CP949");
    if (cd == (iconv_t)-1) return false;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    std::vector<char> buffer(text.size() * 2);
    bool ok = true;
    while (ok && inLeft > 0) {
        char* out = buffer.data();
        size_t outLeft = buffer.size();
        ok = iconv(cd, &in, &inLeft, &out, &outLeft) != (size_t)-1 || errno == E2BIG;
    }
    iconv_close(cd);
    return ok;
}

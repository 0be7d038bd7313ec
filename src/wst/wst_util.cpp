#include "wst_util.h"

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

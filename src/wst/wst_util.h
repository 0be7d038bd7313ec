// String helpers that the word-spacing tool adds to the CRF library's CUtil:
// character units of CP949 text, joining a range of units, splitting a std::string, checking CP949.
#pragma once

#include <string>
#include <vector>

#include "crf_util.h"

class CWstUtil : public CUtil {
public:
    using CUtil::tokenize;
    static void tokenize(const std::string& s, std::vector<std::string>& out, const char* delimiters)
    {
        CUtil::tokenize(s.c_str(), out, delimiters);
    }
    // Appends the character units of text to units and returns all of units joined.
    static std::string tokenize_cn(const char* text, std::vector<std::string>& units);
    // units[from] to units[to] joined; empty when from > to.
    static std::string getvs(int from, int to, const std::vector<std::string>& units);
};

// CP949 byte classes shared by the tool's text rules.
inline bool isHighByte(unsigned char c) { return c >= 0x80; }
inline bool isDigitByte(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isLetterByte(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool isSymbolByte(unsigned char c)
{
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '^') || (c >= '{' && c <= '~');
}
inline bool isHangulSyllable(unsigned char lead, unsigned char trail)
{
    return lead >= 0xB0 && lead <= 0xC8 && trail >= 0xA1 && trail <= 0xFE;
}

// True when the bytes are CP949 text: ASCII and assigned two-byte characters only, and not
// UTF-8 Korean (whose bytes now and then pair up into CP949 characters), which would lose all
// its Korean in the normaliser.
bool isCp949Text(const std::string& text);

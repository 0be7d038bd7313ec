// The characters the tools' text files take inside a line: every character that shows as a blank,
// or as nothing, and is none refused by its Unicode property, with its file and line; the letters,
// jamo and digits of ordinary words taken as written.
#include "text_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// UTF-8 of a code point.
std::string utf8(unsigned code)
{
    std::string s;
    if (code < 0x80) {
        s += static_cast<char>(code);
    } else if (code < 0x800) {
        s += static_cast<char>(0xC0 | code >> 6);
        s += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        s += static_cast<char>(0xE0 | code >> 12);
        s += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | code >> 18);
        s += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (code & 0x3F));
    }
    return s;
}

struct Read {
    bool ok;
    std::vector<std::string> lines;
    std::string err;
};

Read readText(const std::string& text)
{
    char path[] = "/tmp/text_lines_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    Read r;
    testing::internal::CaptureStderr();
    r.ok = forEachTextLine("tool", path, [&](int, const std::string& line) {
        r.lines.push_back(line);
        return true;
    });
    r.err = testing::internal::GetCapturedStderr();
    const std::string prefix = std::string("tool: ") + path;
    if (r.err.compare(0, prefix.size(), prefix) == 0)
        r.err.erase(0, prefix.size());
    unlink(path);
    return r;
}

std::string named(unsigned code)
{
    char text[16];
    snprintf(text, sizeof text, "U+%04X", code);
    return text;
}

}  // namespace

// Each character that once slipped past a list of them, and those the list held, inside a word
// of a transcript or lexicon line: refused naming it, whatever its property.
TEST(TextLines, CharactersThatShowAsABlankOrAsNothingAreRefusedByTheirProperty)
{
    const struct {
        unsigned code;
        const char* kind;
    } kRefused[] = {
        // Format characters (Cf).
        {0x061C, "a format character, which shows as nothing"},  // Arabic letter mark
        {0x180E, "a format character"},                          // Mongolian vowel separator
        {0x200B, "a format character"},                          // zero-width space
        {0x200D, "a format character"},                          // zero-width joiner
        {0x2066, "a format character"},                          // direction isolate
        {0xFEFF, "a format character"},                          // byte-order mark inside a line
        {0x00AD, "a format character"},                          // soft hyphen
        {0x1D173, "a format character"},                         // musical begin beam
        {0x1D17A, "a format character"},
        {0xE0001, "a format character"},                         // language tag
        {0xE0020, "a format character"},                         // tags
        {0xE007F, "a format character"},
        // Default-ignorable code points that are no format character.
        {0xFE00, "a default-ignorable character, which shows as nothing"},  // variation selectors
        {0xFE0F, "a default-ignorable character"},
        {0xE0100, "a default-ignorable character"},
        {0xE01EF, "a default-ignorable character"},
        {0x180B, "a default-ignorable character"},  // Mongolian free variation selectors
        {0x180C, "a default-ignorable character"},
        {0x180D, "a default-ignorable character"},
        {0x180F, "a default-ignorable character"},
        {0x034F, "a default-ignorable character"},  // combining grapheme joiner
        {0x17B4, "a default-ignorable character"},  // Khmer inherent vowels
        {0x17B5, "a default-ignorable character"},
        {0x3164, "a default-ignorable character"},  // Hangul fillers
        {0xFFA0, "a default-ignorable character"},
        {0x115F, "a default-ignorable character"},
        {0x1160, "a default-ignorable character"},
        // Spaces other than the blank, separators, controls beyond ASCII.
        {0x00A0, "a space other than the blank"},
        {0x2007, "a space other than the blank"},
        {0x202F, "a space other than the blank"},
        {0x3000, "a space other than the blank"},
        {0x2028, "a line or paragraph separator"},
        {0x0085, "a control character"},
        // Symbols that show as a blank or as nothing, which no property names.
        {0x2800, "a symbol that shows as a blank or as nothing"},  // Braille blank
        {0xFFFC, "a symbol that shows as a blank or as nothing"},  // object replacement
        {0x1D159, "a symbol that shows as a blank or as nothing"}, // null notehead
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(named(c.code));
        Read r = readText("u1 공\n# a comment\nu2 삼" + utf8(c.code) + "일\n");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.lines, std::vector<std::string>{"u1 공"});
        EXPECT_EQ(r.err.rfind(":3: holds " + named(c.code) + ", " + c.kind, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(": only blanks and tabs part words\n"), std::string::npos) << r.err;
    }
}

// The letters of ordinary words: Hangul syllables from the first to the last, conjoining and
// compatibility jamo, Latin letters with and without accents, fullwidth letters and digits.
TEST(TextLines, OrdinaryWordsAreTakenAsWritten)
{
    const std::vector<std::string> lines = {
        "u1 가 힣 삼 일 구 번 상담원 연결",
        "u2 " + utf8(0x1100) + utf8(0x1161) + utf8(0x11A8) + " " + utf8(0x3131) + utf8(0x314F) + " " + utf8(0xFFA1),
        "u3 abc XYZ \xC3\xA9t\xC3\xA9 0123456789 " + utf8(0xFF21) + utf8(0xFF10),
        "u4\t삼\t\t일",
    };
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    Read r = readText("\xEF\xBB\xBF" + text);
    EXPECT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.lines, lines);
    EXPECT_EQ(r.err, "");
}

// Lines as a web page gives them when copied: words parted by no-break spaces, a zero-width space
// or a word joiner where the page broke a line, an emoji's variation selector after a digit.
TEST(TextLines, ALineCopiedFromAWebPageIsRefusedAtItsFirstInvisibleCharacter)
{
    const struct {
        std::string line;
        unsigned first;
    } kLines[] = {
        {"u1" + utf8(0x00A0) + "카드" + utf8(0x00A0) + "분실" + utf8(0x200B) + "신고", 0x00A0},
        {"u2 카드 분" + utf8(0x2060) + "실 신고" + utf8(0x200B), 0x2060},
        {"u3 주문 번호 1" + utf8(0xFE0F) + utf8(0x20E3) + " 2", 0xFE0F},
        {"u4 " + utf8(0x200E) + "네" + utf8(0x200F), 0x200E},
    };
    for (const auto& c : kLines) {
        SCOPED_TRACE(c.line);
        Read r = readText(c.line + "\n");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err.rfind(":1: holds " + named(c.first) + ", ", 0), 0u) << r.err;
    }
}

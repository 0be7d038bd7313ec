// The scorer of recognised text: words and syllables counted the same way on both sides, each
// kind of error by hand, and word_error_rate on files as a user writes them.
#include "ToolRun.h"
#include "word_errors.h"

namespace {

struct Counts {
    int errors, ins, del, sub;
};

void expectCounts(const ErrorCounts& got, const Counts& want, const std::string& what)
{
    EXPECT_EQ(got.errors(), want.errors) << what;
    EXPECT_EQ(got.ins, want.ins) << what;
    EXPECT_EQ(got.del, want.del) << what;
    EXPECT_EQ(got.sub, want.sub) << what;
}

TEST(WordErrors, WordsAndSyllablesAreScoredAlikeOnBothSides)
{
    struct Case {
        const char *what, *spoken, *heard;
        Counts words, syllables;
        bool wrong;
    };
    const Case cases[] = {
        {"identical", "주문 취소 부탁 합니다", "주문 취소 부탁 합니다", {0, 0, 0, 0}, {0, 0, 0, 0}, false},
        {"other blanks between the same words", "삼 일 사", "  삼\t일   사 \r", {0, 0, 0, 0}, {0, 0, 0, 0}, false},
        {"the same syllables spaced otherwise", "안녕 하세요 고객님", "안녕하세요 고객 님", {3, 0, 0, 3},
         {0, 0, 0, 0}, true},
        {"a substituted word", "안녕 하세요 고객님", "안녕 하십니까 고객님", {1, 0, 0, 1}, {3, 1, 0, 2}, true},
        {"a deleted word", "주문 취소 부탁 합니다", "주문 부탁 합니다", {1, 0, 1, 0}, {2, 0, 2, 0}, true},
        {"an inserted word", "삼 일", "삼 일 사", {1, 1, 0, 0}, {1, 1, 0, 0}, true},
        {"nothing recognised", "삼 일", "", {2, 0, 2, 0}, {2, 0, 2, 0}, true},
    };
    for (const Case& c : cases) {
        SetScore one;
        EXPECT_EQ(one.add(c.spoken, c.heard), c.wrong) << c.what;
        expectCounts(one.words, c.words, std::string(c.what) + ", words");
        expectCounts(one.syllables, c.syllables, std::string(c.what) + ", syllables");
    }
}

struct WordErrorRate : ToolTest {
    ToolRun score(const std::string& spoken, const std::string& heard, const std::string& options = "")
    {
        writeText(path("spoken.txt"), spoken);
        writeText(path("heard.txt"), heard);
        return run(std::string(WORD_ERROR_RATE) + " " + path("spoken.txt") + " " + path("heard.txt") + options);
    }
};

// Multi-syllable words once scored as 203.69% because the recognised side was split into
// syllables; the spoken file here starts with a byte-order mark, as editors on Windows write it.
TEST_F(WordErrorRate, PrintsWordSyllableAndSentenceRates)
{
    ToolRun r = score("\xEF\xBB\xBFu1 주문 취소 부탁 합니다\r\nu2 안녕 하세요\r\nu3 삼 일 사\r\n",
                      "u3 삼 일 사\nu1 주문 부탁 합니다\nu2 안녕하세요\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("%WER 33.33 [ 3 / 9, 0 ins, 2 del, 1 sub ]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("%SylER 11.76 [ 2 / 17, 0 ins, 2 del, 0 sub ]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("%SER 66.67 [ 2 / 3 ]\n"), std::string::npos) << r.out;
    std::istringstream lines(r.out);
    std::string line;
    for (const char* name : {"u1 ", "u2 ", "u3 "}) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.rfind(name, 0), 0u) << line;
        EXPECT_EQ(line.find("<- error") != std::string::npos, name[1] != '3') << line;
    }
}

TEST_F(WordErrorRate, MaxSetsTheStatusOnTheWordErrorRate)
{
    EXPECT_EQ(score("u1 삼 일 사 오\n", "u1 삼 일 사 육\n", " --max 25").status, 0);
    EXPECT_EQ(score("u1 삼 일 사 오\n", "u1 삼 일 사 육\n", " --max 24.9").status, 1);
}

TEST_F(WordErrorRate, BadInputIsRefusedWithOneLineNamingIt)
{
    writeText(path("spoken.txt"), "u1 삼 일\n");
    writeText(path("names.txt"), "u1\nu2\n");
    std::string tool = WORD_ERROR_RATE;
    struct Case {
        const char* what;
        std::string command, named;
    };
    const Case cases[] = {
        {"missing spoken file", tool + " " + path("none.txt") + " " + path("spoken.txt"), "none.txt"},
        {"missing recognised file", tool + " " + path("spoken.txt") + " " + path("none.txt"), "none.txt"},
        {"nothing spoken", tool + " " + path("names.txt") + " " + path("spoken.txt"), "names.txt"},
        {"--max without a number", tool + " " + path("spoken.txt") + " " + path("spoken.txt") + " --max 3%", "--max"},
    };
    for (const Case& c : cases)
        expectRefusal(run(c.command), 2, c.named, c.what);
    ToolRun help = run(tool + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("%SylER"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

}  // namespace

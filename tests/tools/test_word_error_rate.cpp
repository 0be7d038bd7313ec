// The scorer of recognised text: words and syllables counted the same way on both sides, each
// kind of error by hand, and word_error_rate on files as a user writes them.
#include "ToolRun.h"
#include "word_errors.h"

#include <random>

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
        {"inserted before the first spoken word", "삼 일", "사 삼 일", {1, 1, 0, 0}, {1, 1, 0, 0}, true},
        {"inserted before and after", "일", "구 일 팔", {2, 2, 0, 0}, {2, 2, 0, 0}, true},
        // A call without speech is counted apart, as one given words or not.
        {"heard where nothing was spoken", "", "삼 일", {0, 0, 0, 0}, {0, 0, 0, 0}, true},
        {"nothing spoken, nothing heard", "", "", {0, 0, 0, 0}, {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SetScore one;
        EXPECT_EQ(one.add(c.spoken, c.heard), c.wrong) << c.what;
        expectCounts(one.words, c.words, std::string(c.what) + ", words");
        expectCounts(one.syllables, c.syllables, std::string(c.what) + ", syllables");
        bool silent = wordsOf(c.spoken).empty();
        EXPECT_EQ(one.silentCalls, silent ? 1 : 0) << c.what;
        EXPECT_EQ(one.silentCallsGivenWords, silent && c.wrong ? 1 : 0) << c.what;
        EXPECT_EQ(one.utterances, silent ? 0 : 1) << c.what;
    }
}

// The fewest edits that turn spoken into heard, by the textbook recursion over suffixes with a
// memo: an oracle written apart from the scorer's row-by-row table.
int editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b, size_t i, size_t j,
                 std::vector<std::vector<int>>* memo)
{
    if (i == a.size())
        return static_cast<int>(b.size() - j);
    if (j == b.size())
        return static_cast<int>(a.size() - i);
    int& known = (*memo)[i][j];
    if (known < 0)
        known = std::min({editDistance(a, b, i + 1, j + 1, memo) + (a[i] == b[j] ? 0 : 1),
                          editDistance(a, b, i + 1, j, memo) + 1, editDistance(a, b, i, j + 1, memo) + 1});
    return known;
}

// Random word strings of a small vocabulary, empty ones among them: the scorer's errors are the
// edit distance, and its insertions less its deletions are the difference in length.
TEST(WordErrors, CountsAsManyErrorsAsTheEditDistance)
{
    const char* vocabulary[] = {"영", "일", "이", "삼"};
    std::mt19937 draw(20261213);
    auto words = [&]() {
        std::vector<std::string> w(draw() % 9);
        for (std::string& s : w)
            s = vocabulary[draw() % 4];
        return w;
    };
    int wrong = 0;
    for (int k = 0; k < 6000; ++k) {
        std::vector<std::string> spoken = words(), heard = words();
        std::vector<std::vector<int>> memo(spoken.size(), std::vector<int>(heard.size(), -1));
        ErrorCounts e = countErrors(spoken, heard);
        int n = static_cast<int>(spoken.size()), m = static_cast<int>(heard.size());
        bool right = e.errors() == editDistance(spoken, heard, 0, 0, &memo) && e.ins - e.del == m - n &&
                     e.spoken == n && e.ins >= 0 && e.del >= 0 && e.sub >= 0 && e.del + e.sub <= n;
        if (!right && ++wrong <= 3)
            ADD_FAILURE() << n << " spoken, " << m << " heard: " << e.ins << " ins, " << e.del << " del, " << e.sub
                          << " sub";
    }
    EXPECT_EQ(wrong, 0) << "of 6000 scorings";
}

// Words heard where nothing was spoken are no errors of the speech: the rate of a set of calls
// without speech is undefined, printed as such, and within no bound, and those calls are
// counted apart; the rate of the speech added later is its own.
TEST(WordErrors, ARateOfNothingSpokenIsUndefined)
{
    SetScore score;
    score.add("", "삼 일");
    score.add("", "");
    EXPECT_FALSE(score.words.hasRate());
    EXPECT_FALSE(score.words.within(100));
    EXPECT_EQ(rateText(score.words, 6), "   n/a");
    FILE* out = tmpfile();
    ASSERT_NE(out, nullptr);
    printSetScore(out, score);
    rewind(out);
    char text[512] = "";
    size_t n = fread(text, 1, sizeof text - 1, out);
    fclose(out);
    EXPECT_EQ(std::string(text, n), "%WER n/a [ 0 / 0, 0 ins, 0 del, 0 sub ]\n%SylER n/a [ 0 / 0, 0 ins, 0 del, 0 sub ]\n"
                                    "%SER n/a [ 0 / 0 ]\n2 calls without speech: 1 given words\n");
    EXPECT_EQ(sentenceRateText(score, 6), "   n/a");
    score.add("삼 일 사 오", "삼 일 사 육");
    EXPECT_TRUE(score.words.within(25));
    EXPECT_FALSE(score.words.within(24.9));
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

// A bound that fails says so in one line naming the rate, the bound and the set.
TEST_F(WordErrorRate, MaxSetsTheStatusOnTheWordErrorRate)
{
    EXPECT_EQ(score("u1 삼 일 사 오\n", "u1 삼 일 사 육\n", " --max 25").status, 0);
    ToolRun above = score("u1 삼 일 사 오\n", "u1 삼 일 사 육\n", " --max 24.9");
    EXPECT_EQ(above.status, 1);
    EXPECT_EQ(above.err, "word_error_rate: the word error rate of " + path("spoken.txt") +
                             " is 25.00%, above --max 24.9%\n");
    // Named as a caller's set and option name it (scripts/demo --set DIR --max-wer P), not by the
    // file the caller wrote the transcripts to.
    ToolRun named = score("u1 삼 일 사 오\n", "u1 삼 일 사 육\n", " --set calls/mine --max-wer 24.9");
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.err, "word_error_rate: the word error rate of calls/mine is 25.00%, above --max-wer 24.9%\n");
}

// A number is right only whole: the sentence error rate has a bound of its own beside the word
// error rate's, and each bound that fails is named in one line.
TEST_F(WordErrorRate, MaxSerSetsTheStatusOnTheSentenceErrorRate)
{
    // One wrong digit in 20: 5% of the words, but one number in four.
    const std::string spoken = "u1 삼 일 사 오\nu2 일 이 삼 사\nu3 구 구 구 구\nu4 영 공 일 이 삼 사 오 육\n";
    const std::string heard = "u1 삼 일 사 육\nu2 일 이 삼 사\nu3 구 구 구 구\nu4 영 공 일 이 삼 사 오 육\n";
    const std::string serLine = "word_error_rate: the sentence error rate of " + path("spoken.txt") +
                                " is 25.00% (1 of 4 utterances wrong), above --max-ser 24.9%\n";
    EXPECT_EQ(score(spoken, heard, " --max 5 --max-ser 25").status, 0);
    ToolRun above = score(spoken, heard, " --max 5 --max-ser 24.9");
    EXPECT_EQ(above.status, 1);
    EXPECT_EQ(above.err, serLine);
    ToolRun both = score(spoken, heard, " --max-ser 24.9 --max 4");
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err, "word_error_rate: the word error rate of " + path("spoken.txt") + " is 5.00%, above --max 4%\n" +
                            serLine);
    ToolRun silent = score("u1\nu2\n", "u1\nu2\n", " --max-ser 100");
    EXPECT_EQ(silent.status, 1);
    EXPECT_EQ(silent.err, "word_error_rate: " + path("spoken.txt") +
                              " holds no spoken word: its sentence error rate is n/a, within no --max-ser bound (100%)\n");
}

// A reference of calls without speech alone is scored as stt_eval scores it: how many of them
// were given words; its word error rate is undefined and within no bound.
TEST_F(WordErrorRate, ScoresASetOfCallsWithoutSpeechAlone)
{
    ToolRun r = score("u1\nu2\nu3\n", "u1 삼 일\nu2\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("%WER n/a [ 0 / 0, 0 ins, 0 del, 0 sub ]\n"), std::string::npos) << r.out;
    // Once "%SER 0.00 [ 0 / 0 ]": no sentence was spoken, so none was wrong, and the rate is undefined.
    EXPECT_NE(r.out.find("%SER n/a [ 0 / 0 ]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n3 calls without speech: 1 given words\n"), std::string::npos) << r.out;
    ToolRun bounded = score("u1\nu2\nu3\n", "u1 삼 일\nu2\n", " --max 100");
    EXPECT_EQ(bounded.status, 1);
    EXPECT_EQ(bounded.err, "word_error_rate: " + path("spoken.txt") +
                               " holds no spoken word: its word error rate is n/a, within no --max bound (100%)\n");
}

TEST_F(WordErrorRate, BadInputIsRefusedWithOneLineNamingIt)
{
    writeText(path("spoken.txt"), "u1 삼 일\n");
    writeText(path("comments.txt"), "# nothing but a comment\n\n");
    writeText(path("cr.txt"), "u1 삼\rb 일\n");
    writeText(path("nul.txt"), std::string("u1\0b 삼\n", 9));
    writeText(path("escape.txt"), "u1 삼\nu2 일\x1b\n");
    writeText(path("cp949.txt"), "u1 \xBB\xEF \xC0\xCF\n");
    // Identical files once scored 66.67% when a name repeated.
    writeText(path("twice.txt"), "u1 삼 일\nu2 사\nu1 삼 일\n");
    writeText(path("other.txt"), "u1 삼 일\nu9 삼\n");
    writeText(path("dir.txt"), "sub/u1 삼 일\n");
    writeText(path("long.txt"), std::string(252, 'u') + " 삼 일\n");
    // As Windows editors save "Unicode": once "not UTF-8 (CP949 text? ...)" or a NUL on line 1.
    writeText(path("utf16le.txt"), std::string("\xFF\xFE" "u\0" "1\0" " \0" "\xBC\xC0" "\n\0", 12));
    writeText(path("utf16be.txt"), std::string("\0" "u\0" "1\0" " " "\xC0\xBC" "\0" "\n", 10));
    std::filesystem::create_directories(path("folder"));
    std::string tool = WORD_ERROR_RATE;
    struct Case {
        const char* what;
        std::string command, named;
    };
    const Case cases[] = {
        {"missing spoken file", tool + " " + path("none.txt") + " " + path("spoken.txt"), "none.txt"},
        {"missing recognised file", tool + " " + path("spoken.txt") + " " + path("none.txt"), "none.txt"},
        {"no utterance", tool + " " + path("comments.txt") + " " + path("spoken.txt"), "comments.txt: no utterance"},
        {"--max above 100", tool + " " + path("spoken.txt") + " " + path("spoken.txt") + " --max 150",
         "--max 150 is not a percentage from 0 to 100"},
        // Once one utterance "u1 삼" and the word "b", and the name "a" for "a\0b".
        {"a lone carriage return", tool + " " + path("cr.txt") + " " + path("spoken.txt"),
         "cr.txt:1: holds the control character 0x0D"},
        {"a NUL in a recognised name", tool + " " + path("spoken.txt") + " " + path("nul.txt"),
         "nul.txt:1: holds the control character 0x00"},
        {"an escape in the words", tool + " " + path("escape.txt") + " " + path("spoken.txt"),
         "escape.txt:2: holds the control character 0x1B"},
        {"CP949 words", tool + " " + path("cp949.txt") + " " + path("spoken.txt"), "cp949.txt:1: not UTF-8"},
        {"--max without a number", tool + " " + path("spoken.txt") + " " + path("spoken.txt") + " --max 3%", "--max"},
        {"--max-ser below 0", tool + " " + path("spoken.txt") + " " + path("spoken.txt") + " --max-ser -1",
         "--max-ser -1 is not a percentage from 0 to 100"},
        {"a spoken name twice", tool + " " + path("twice.txt") + " " + path("twice.txt"),
         "twice.txt:3: u1 is named twice (first on line 1)"},
        {"a recognised name twice", tool + " " + path("spoken.txt") + " " + path("twice.txt"),
         "twice.txt:3: u1 is named twice"},
        {"a recognised name never spoken", tool + " " + path("spoken.txt") + " " + path("other.txt"),
         "other.txt:2: u9 is no utterance of " + path("spoken.txt")},
        {"a name with a path", tool + " " + path("dir.txt") + " " + path("spoken.txt"), "dir.txt:1: sub/u1 holds a path"},
        {"a name too long for a file", tool + " " + path("long.txt") + " " + path("spoken.txt"),
         "long.txt:1: the name is 252 bytes long, too long for a file name (at most 251)"},
        // A folder once read as an empty file: every word an error, and exit status 0.
        {"a folder as recognised text", tool + " " + path("spoken.txt") + " " + path("folder"),
         path("folder") + ": cannot read the file: Is a directory"},
        {"a folder as spoken text", tool + " " + path("folder") + " " + path("spoken.txt"),
         path("folder") + ": cannot read the file"},
        {"UTF-16 with its mark", tool + " " + path("utf16le.txt") + " " + path("spoken.txt"),
         "utf16le.txt: UTF-16 text, not UTF-8 (iconv -f UTF-16 -t UTF-8 converts it)"},
        {"UTF-16 without a mark", tool + " " + path("spoken.txt") + " " + path("utf16be.txt"),
         "utf16be.txt: UTF-16 text, not UTF-8"},
    };
    for (const Case& c : cases)
        expectRefusal(run(c.command), 2, c.named, c.what);
    // Blanks of a web page that look like a blank, or like nothing, on either side: once one word
    // "삼\u00a0일" that read as two, and a right answer scored as two errors.
    const struct {
        const char* file;
        std::string text, named;
    } invisible[] = {
        {"nbsp.txt", "u1 삼\u00a0일\n", ":1: holds U+00A0, a space other than the blank: only blanks and tabs part words"},
        {"narrow.txt", "# a comment\nu1 삼\u202f일\n", ":2: holds U+202F, a space other than the blank"},
        {"figure.txt", "u1 삼\u2007일\n", ":1: holds U+2007, a space other than the blank"},
        {"zwsp.txt", "u1 삼\u200b 일\n", ":1: holds U+200B, a format character, which shows as nothing"},
        {"bom.txt", "u1 삼 일\nu2 삼\ufeff일\n", ":2: holds U+FEFF"},
        // Hangul fillers show as a blank, or as nothing: "삼\u3164일" was taken as one word.
        {"filler.txt", "u1 삼\u3164일\n", ":1: holds U+3164, a default-ignorable character, which shows as nothing: only blanks and tabs part words"},
        {"halfwidth.txt", "u1 삼\uffa0일\n", ":1: holds U+FFA0, a default-ignorable character"},
        {"choseong.txt", "u1 삼\u115f일\n", ":1: holds U+115F, a default-ignorable character"},
        {"jungseong.txt", "u1 삼 \u1160일\n", ":1: holds U+1160, a default-ignorable character"},
        {"mark.txt", "u1 삼\u200e 일\n", ":1: holds U+200E, a format character"},
        {"isolate.txt", "u1 \u2066삼 일\u2069\n", ":1: holds U+2066, a format character"},
        {"isolate-end.txt", "u1 삼 일\u2069\n", ":1: holds U+2069, a format character"},
    };
    for (const auto& c : invisible) {
        writeText(path(c.file), c.text);
        expectRefusal(run(tool + " " + path(c.file) + " " + path("spoken.txt")), 2, c.file + c.named, c.file);
        expectRefusal(run(tool + " " + path("spoken.txt") + " " + path(c.file)), 2, c.file + c.named, c.file);
    }
    ToolRun help = run(tool + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("%SylER"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "crf_test_models.h"
#include "opt.h"

namespace {

TEST(Tokenize, SplitsAtAnyDelimiterAndAppends)
{
    struct Case {
        const char* text;
        const char* delimiters;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"  ab  cd  ", " \t\r\n", {"ab", "cd"}},
        {"", " \t\r\n", {}},
        {" \t\r\n \n", " \t\r\n", {}},
        {"a\r\nb\n\nc", "\r\n", {"a", "b", "c"}},
        {"x\ty z", " \r\n", {"x\ty", "z"}},
        {"\xc7\xd0\xb1\xb3 \xbf\xa1", " ", {"\xc7\xd0\xb1\xb3", "\xbf\xa1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out = {"kept"};
        CUtil::tokenize(c.text, out, c.delimiters);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(out, expected) << '"' << c.text << '"';
    }
}

TEST(OptionStore, OptionLinesSetKeysAndCommentsAreIgnored)
{
    COpt opt;
    const char* lines[] = {"opt_a first", "; opt_b hidden", "#opt_c hidden", "opt_a second extra", "lonely",
                           "opt_d\t 16 \r"};
    for (const char* line : lines) {
        std::string copy = line;
        opt.string_processing(&copy[0], 0);
    }
    EXPECT_EQ(opt.opt.size(), 2u);
    EXPECT_EQ(opt.get_sp("opt_a"), "second");
    EXPECT_EQ(opt.get_dbl("opt_d"), 16.0);
}

TEST(OptionStore, NumericValuesUseTheLeadingPrefixAndDefaults)
{
    COpt opt;
    opt.opt["scale"] = "16";
    opt.opt["mixed"] = "2.5kg";
    opt.opt["word"] = "abc";
    opt.def_dbl["fallback"] = 0.25;
    opt.def_sp["name"] = "x";
    EXPECT_EQ(opt.get_dbl("scale"), 16.0);
    EXPECT_EQ(opt.get_dbl("mixed"), 2.5);
    EXPECT_EQ(opt.get_dbl("word"), 0.0);
    EXPECT_EQ(opt.get_dbl("fallback"), 0.25);
    EXPECT_EQ(opt.get_sp("name"), "x");
}

TEST(OptionStoreDeathTest, MissingOptionEndsTheProcessWithFailure)
{
    COpt opt;
    opt.def_dbl["only_numeric"] = 1;
    // The message goes to standard output; the child sends it to stderr so it can be matched.
    EXPECT_EXIT((dup2(2, 1), opt.get_sp("only_numeric")), testing::ExitedWithCode(1),
                "NOT exist option keyword !!! : only_numeric");
    EXPECT_EXIT((dup2(2, 1), opt.get_dbl("absent")), testing::ExitedWithCode(1),
                "NOT exist option keyword !!! : absent");
}

// Records the hook calls of the reading loop.
class HookRecorder : public CTextFileProcessing {
public:
    std::vector<std::string> calls;
    void start_string_processing(int flag) override { calls.push_back("start " + std::to_string(flag)); }
    void blank_string_processing(int flag) override { calls.push_back("blank " + std::to_string(flag)); }
    void string_processing(char* line, int flag) override
    {
        calls.push_back("line " + std::to_string(flag) + " " + line);
    }
};

TEST(ReadingLoop, RunsTheHooksOverEveryLine)
{
    std::string longLine(3000, 'x');
    struct Case {
        std::string text;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a\n\nb\n", {"start 0", "line 0 a", "blank 0", "line 0 b", "blank 0"}},
        {"a\nb", {"start 0", "line 0 a", "line 0 b"}},
        {"", {"start 0", "blank 0"}},
        {longLine + "\nz\n", {"start 0", "line 0 " + longLine, "line 0 z", "blank 0"}},
    };
    for (const Case& c : cases) {
        std::string path = writeText("loop.txt", c.text);
        HookRecorder recorder;
        EXPECT_EQ(recorder.process_text_file(path.c_str()), 0);
        EXPECT_EQ(recorder.calls, c.calls);
    }
    HookRecorder recorder;
    EXPECT_EQ(recorder.process_text_file(tempPath("absent.txt").c_str()), -1);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST(ReadingLoop, AStreamThatFailsBeforeItsEndIsAReadFailure)
{
    // A directory opens as a stream but every read fails; the loop once spun on it.
    // The alarm turns such a spin into a failed check instead of a hung test.
    std::string dir = tempPath("loop_dir");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    EXPECT_EXIT(
        {
            alarm(10);
            HookRecorder recorder;
            int result = recorder.process_text_file(dir.c_str());
            exit(result == -2 && recorder.calls == std::vector<std::string>{"start 0"} ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    rmdir(dir.c_str());
}

TEST(ReadingLoop, BaseLineHookPrintsLineAndFlag)
{
    CTextFileProcessing base;
    std::string line = "hello";
    testing::internal::CaptureStdout();
    base.string_processing(&line[0], 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello 7\n");
}

}  // namespace

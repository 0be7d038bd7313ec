// The wst_lm_tool program: the trie files it writes from an ARPA model, and the
// models and paths it refuses; its usage and crf_model_tool's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "wst_test_support.h"

namespace fs = std::filesystem;

namespace {

const char kArpa[] =
    "\\data\\\n"
    "ngram 1=3\n"
    "ngram 2=2\n"
    "\n"
    "\\1-grams:\n"
    "-1.0\ta\t-0.3\n"
    "-1.5\tb\t-0.2\n"
    "-2.0\tc\n"
    "\n"
    "\\2-grams:\n"
    "-0.4\ta b\n"
    "-0.7\tb q\n"
    "\n"
    "\\end\\\n";

class LmTool : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir = tempPath("lm_rsc");
};

}  // namespace

TEST_F(LmTool, WritesBothTriesOfAModel)
{
    std::string arpa = std::string(kArpa);
    arpa.replace(arpa.find("b q"), 3, "b c");
    std::string path = writeText("good.arpa", arpa);
    ToolRun run = runProgram(WST_LM_TOOL, {path, dir});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFileBytes(dir + "/wst_tn_all.lm.w.db"), trieBytesFromArpa(arpa, false));
    EXPECT_EQ(readFileBytes(dir + "/wst_tn_all.lm.ngram.db"), trieBytesFromArpa(arpa, true));
    unlink(path.c_str());
}

TEST_F(LmTool, RefusesWhatItCannotReadOrUse)
{
    // A directory used to make the reading loop spin; an n-gram of a word that is
    // not a unigram used to get the first unigram's key.
    std::string unknownWord = writeText("unknown.arpa", kArpa);
    struct Case {
        std::string input, message;
    };
    const Case cases[] = {
        {dir, "wst_lm_tool: cannot read " + dir + "\n"},
        {tempPath("absent.arpa"), "wst_lm_tool: cannot open " + tempPath("absent.arpa") + "\n"},
        {unknownWord, "ERROR: line 12: n-gram word [q] is not in the unigram section\n"},
    };
    for (const Case& c : cases) {
        ToolRun run = runProgram(WST_LM_TOOL, {c.input, dir});
        EXPECT_EQ(run.status, 1) << c.input;
        EXPECT_EQ(run.err, c.message);
        EXPECT_FALSE(fs::exists(dir + "/wst_tn_all.lm.w.db"));
        EXPECT_FALSE(fs::exists(dir + "/wst_tn_all.lm.ngram.db"));
    }
    unlink(unknownWord.c_str());
}

TEST(PostprocTools, HelpGoesToStandardOutputAndWrongUsageToTheErrorStream)
{
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        int status;
        bool onOutput;
        const char* usage;
    };
    const Case cases[] = {
        {WST_LM_TOOL, {"--help"}, 0, true, "usage: wst_lm_tool MODEL.arpa"},
        {WST_LM_TOOL, {}, 2, false, "usage: wst_lm_tool MODEL.arpa"},
        {WST_LM_TOOL, {"model.arpa"}, 2, false, "usage: wst_lm_tool MODEL.arpa"},
        {CRF_MODEL_TOOL, {"--help"}, 0, true, "usage: crf_model_tool SOURCE.txt"},
        {CRF_MODEL_TOOL, {}, 2, false, "usage: crf_model_tool SOURCE.txt"},
        {CRF_MODEL_TOOL, {"--show"}, 2, false, "usage: crf_model_tool SOURCE.txt"},
    };
    for (const Case& c : cases) {
        ToolRun run = runProgram(c.tool, c.args);
        std::string what = std::string(c.tool) + " " + (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(run.status, c.status) << what;
        EXPECT_EQ((c.onOutput ? run.out : run.err).rfind(c.usage, 0), 0u) << what;
        EXPECT_EQ(c.onOutput ? run.err : run.out, "") << what;
    }
}

// The ovik_ek_wst_api program on the demo resources: the post-processing modes,
// the command line, missing and hostile resource files, and awkward input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "wst_test_support.h"

namespace fs = std::filesystem;
using namespace kw;

namespace {

ToolRun runTool(const std::vector<std::string>& args) { return runProgram(WST_TOOL, args); }

// "Seoul station front 3kg apple3items" and "school-to-went", written unspaced.
const std::string kInput = seoul + yeok + ap + " 3kg " + sagwa + "3" + gae + "\n" + hakgyo + e + gatda + "\n";
const std::string kSchoolLine = hakgyo + " " + e + " " + gatda + " \n";

class WstTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = tempPath("rsc");
        fs::create_directories(dir);
        for (const auto& entry : fs::directory_iterator(WST_DEMO_DIR))
            fs::copy_file(entry.path(), dir + "/" + entry.path().filename().string(),
                          fs::copy_options::overwrite_existing);
        input = writeText("in.txt", kInput);
        output = tempPath("out.txt");
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        unlink(input.c_str());
        unlink(output.c_str());
    }
    ToolRun spaced(const std::string& mode) { return runTool({input, output, dir, mode}); }
    std::string result() { return readFileBytes(output); }

    std::string dir, input, output;
};

}  // namespace

TEST_F(WstTool, PostProcessingModes)
{
    const std::pair<const char*, std::string> cases[] = {
        {"0", seoul + " " + yeok + " " + ap + " 3 kg " + sagwa + "_3_" + gae + "  "},
        {"1", seoul + " " + yeok + " " + ap + " 3kg " + sagwa + "_3" + gae + "  "},
        {"2", seoul + "_" + yeok + "_" + ap + " 3 kg " + sagwa + "_3_" + gae + "  "},
        {"3", seoul + "_" + yeok + "_" + ap + " 3kg " + sagwa + "_3" + gae + "  "},
        {"4", seoul + " " + yeok + "_" + ap + " 3kg " + sagwa + "_3" + gae + "  "},
    };
    for (const auto& [mode, first] : cases) {
        ToolRun run = spaced(mode);
        EXPECT_EQ(run.status, 0) << mode;
        EXPECT_EQ(run.out, "# userdic: 1\ninit done.\nwst done..\n") << mode;
        EXPECT_EQ(run.err, "") << mode;
        EXPECT_EQ(result(), first + "\n" + kSchoolLine + "\n") << mode;
    }
}

TEST_F(WstTool, CommandLine)
{
    ToolRun usage = runTool({input, output, dir});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out,
              "usage: inTxt outTxt rscPath colloc\n"
              "\t colloc    0 none, 1 post processing(pp), 2 colloc(clc), 3 pp+clc all ver., 4 pp+clc pair ver.\n"
              "\t inTxt     CP949 (EUC-KR) text, not UTF-8 (iconv -f UTF-8 -t CP949 converts it); outTxt is CP949\n");
    EXPECT_FALSE(fs::exists(output));

    // Modes read as decimal numbers; out of range means 4. The directory may end in "/".
    std::map<std::string, std::string> byMode;
    for (const char* mode : {"0", "3", "4"}) {
        spaced(mode);
        byMode[mode] = result();
    }
    const std::pair<const char*, const char*> modes[] = {{"abc", "0"}, {"3x", "3"}, {"7", "4"}, {"-1", "4"}, {" +3", "3"}};
    for (const auto& [given, meant] : modes) {
        EXPECT_EQ(spaced(given).status, 0);
        EXPECT_EQ(result(), byMode[meant]) << given;
    }
    EXPECT_EQ(runTool({input, output, dir + "/", "4"}).status, 0);
    EXPECT_EQ(result(), byMode["4"]);
}

TEST_F(WstTool, LinesInAndOut)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "\n"},
        {"x\ny\n", "x \ny \n\n"},
        {"x\ny", "x \ny \n"},
        {"x\r\n", "x \n\n"},
        {"\n\n", "\n\n\n"},
    };
    for (const auto& [text, expected] : cases) {
        std::ofstream(input, std::ios::binary) << text;
        EXPECT_EQ(spaced("0").status, 0);
        EXPECT_EQ(result(), expected);
    }
}

// Text that is not CP949 once came out without its Korean and status 0. Each kind is refused with
// one line naming the input line, status 1, and no output left behind.
TEST_F(WstTool, InputThatIsNotCp949IsRefusedNamingTheLine)
{
    const std::pair<const char*, std::string> cases[] = {
        {"UTF-8 Korean", "abc\n\xED\x95\x99\xEA\xB5\x90\xEC\x97\x90 \xEA\xB0\x94\xEB\x8B\xA4\n" + kInput},
        {"UTF-8 Korean whose bytes pair up into CP949 characters",
         hakgyo + "\n\xEC\xB9\xB4\xEB\x93\x9C \xEB\xB6\x84\xEC\x8B\xA4\n"},
        {"a lead byte at the end of the line", hakgyo + "\n" + gatda + "\xB0\n"},
        {"a byte that starts no character", hakgyo + "\n" + e + "\xFF" + e + "\n"},
        {"a lead byte without its trail byte", hakgyo + "\n" + e + "\xB0 " + e + "\n"},
    };
    for (const auto& [what, text] : cases) {
        std::ofstream(input, std::ios::binary) << text;
        std::ofstream(output) << "old output";
        ToolRun run = spaced("0");
        EXPECT_EQ(run.status, 1) << what;
        EXPECT_EQ(run.err, input + " line 2 is not CP949 text (UTF-8? iconv -f UTF-8 -t CP949 converts it) !\n")
            << what;
        EXPECT_FALSE(fs::exists(output)) << what;
    }
}

TEST_F(WstTool, MissingFilesAndResources)
{
    ToolRun missingInput = runTool({tempPath("absent.txt"), output, dir, "0"});
    EXPECT_EQ(missingInput.err, "file open error !\n");
    EXPECT_EQ(missingInput.out, "# userdic: 1\ninit done.\nwst done..\n");
    EXPECT_NE(missingInput.status, 0);
    EXPECT_TRUE(fs::exists(output));
    EXPECT_EQ(result(), "");

    // A folder opens but cannot be read; a full device takes no output.
    ToolRun folderInput = runTool({dir, output, dir, "0"});
    EXPECT_EQ(folderInput.err, dir + " cannot be read !\n");
    EXPECT_NE(folderInput.status, 0);
    EXPECT_EQ(result(), "");
    if (fs::exists("/dev/full")) {
        ToolRun fullOutput = runTool({input, "/dev/full", dir, "0"});
        EXPECT_EQ(fullOutput.err, "/dev/full cannot be written !\n");
        EXPECT_NE(fullOutput.status, 0);
    }

    fs::remove(dir + "/collocation.pmi.r20k.f20.rf.dic");
    EXPECT_EQ(spaced("0").status, 0);  // modes 0 and 1 never open it
    ToolRun noColloc = spaced("2");
    EXPECT_NE(noColloc.status, 0);
    EXPECT_EQ(noColloc.err, dir + "/collocation.pmi.r20k.f20.rf.dic is not found !\n");

    fs::remove(dir + "/user_dic.txt");
    fs::remove(output);
    ToolRun noUserDic = spaced("0");
    EXPECT_NE(noUserDic.status, 0);
    EXPECT_EQ(noUserDic.out, "ERROR: " + dir + "/user_dic.txt not exist!!\n");
    EXPECT_EQ(noUserDic.err, dir + "/user_dic.txt is not found !\n");
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(WstTool, MissingTriesLeaveTheRunGoing)
{
    fs::remove(dir + "/wst_tn_all.lm.w.db");
    fs::remove(dir + "/wst_tn_all.lm.ngram.db");
    ToolRun run = spaced("0");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "ERROR: Failed to open a trie file : word.db\n"
              "ERROR: Failed to open a trie file : ngram.db\n"
              "ERROR: Failed to read a trie file.\n");
    // Without a dictionary each eojeol is kept whole.
    EXPECT_EQ(result(), seoul + yeok + ap + " 3 kg " + sagwa + "_3_" + gae + "  \n" + hakgyo + e + gatda + " \n\n");
}

TEST_F(WstTool, HostileResourceFiles)
{
    std::string words = readFileBytes(dir + "/wst_tn_all.lm.w.db");
    std::string ngrams = readFileBytes(dir + "/wst_tn_all.lm.ngram.db");
    for (size_t cut : {0ul, 7ul, 20ul, words.size() / 2, words.size() - 1}) {
        std::ofstream(dir + "/wst_tn_all.lm.w.db", std::ios::binary) << words.substr(0, cut);
        std::ofstream(dir + "/wst_tn_all.lm.ngram.db", std::ios::binary) << ngrams.substr(0, cut % ngrams.size());
        ToolRun run = spaced("4");
        EXPECT_EQ(run.status, 0) << cut;
        EXPECT_NE(run.err.find("ERROR: Failed to read a trie file."), std::string::npos) << cut;
    }
    // Element bases pointing anywhere and tail offsets past the end.
    std::string scrambled = words;
    for (size_t i = 40; i + 4 < scrambled.size(); i += 5) scrambled[i + 3] = (char)(0x80 | i);
    std::ofstream(dir + "/wst_tn_all.lm.w.db", std::ios::binary) << scrambled;
    std::ofstream(dir + "/wst_tn_all.lm.ngram.db", std::ios::binary) << ngrams;
    EXPECT_EQ(spaced("4").status, 0);
    std::ofstream(dir + "/wst_tn_all.lm.w.db", std::ios::binary) << words;

    // Dictionaries with overlong lines, lines without integers and repeated keys.
    std::string longWord(5000, 'w');
    std::ofstream(dir + "/user_dic.txt", std::ios::binary)
        << longWord << "\n\n   \n" << sagwa << "3" << gae << " more\n" << sagwa << "3" << gae << "\n";
    std::ofstream(dir + "/collocation.pmi.r20k.f20.rf.dic", std::ios::binary)
        << longWord << " 1 2\nkey-only\nkey 1\n\n"
        << seoul << "/NN+" << yeok << "/NN 5 3\n" << yeok << "/NN+" << ap << "/NN 4 7\n"
        << seoul << "/NN+" << yeok << "/NN 5 9\n";
    std::ofstream(input, std::ios::binary) << kInput << std::string(200000, 'a') << "\n"
                                           << std::string(30000, '\xb0') << "\n";
    std::ofstream more(input, std::ios::app);
    for (int i = 0; i < 3000; ++i) more << ga << i << sagwa << " ";
    more.close();
    ToolRun run = spaced("4");
    EXPECT_EQ(run.status, 0);
    // The long lines are skipped whole, each named once, instead of giving words of their pieces.
    EXPECT_NE(run.out.find("# userdic: 1\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("LONGENTRY: " + dir + "/user_dic.txt line 1: 5001 bytes"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("LONGENTRY: " + dir + "/collocation.pmi.r20k.f20.rf.dic line 1: 5005 bytes"),
              std::string::npos);
    size_t messages = 0;
    for (size_t at = run.err.find("LONGENTRY"); at != std::string::npos; at = run.err.find("LONGENTRY", at + 1))
        ++messages;
    EXPECT_EQ(messages, 2u);
    std::string out = result();
    // The later line of a repeated collocation key wins, which turns the pair resolution round.
    EXPECT_EQ(out.substr(0, out.find('\n')), seoul + "_" + yeok + " " + ap + " 3kg " + sagwa + "_3" + gae + "  ");

    std::ofstream(dir + "/tagging.release.bin", std::ios::binary) << "\x05\x00\x00\x00garbage";
    ToolRun badModel = spaced("0");
    EXPECT_NE(badModel.status, 0);
    EXPECT_NE(badModel.err.find("tagging.release.bin"), std::string::npos);
    EXPECT_EQ(badModel.out.find("init done."), std::string::npos);
}

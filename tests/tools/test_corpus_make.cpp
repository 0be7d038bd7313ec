// corpus_make as a user runs it: output folders are made, and bad options, words espeak-ng
// speaks in another language, folders that cannot be made and files that cannot be written are
// refused with one line naming them, a failure status and none of the command's files left.
#include "ToolRun.h"

namespace fs = std::filesystem;

namespace {

const std::string kTool = CORPUS_MAKE;
const std::string kDigits = TOVAN_SOURCE_DIR "/models/demo-trained";

struct CorpusMake : ToolTest {
    // The files below the scratch folder, as paths relative to it.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (!e.is_directory())
                names.push_back(fs::relative(e.path(), dir).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    ToolRun set(const std::string& options) const
    {
        return run("cd " + dir + " && " + kTool + " set --lang " + kDigits + " --count 3 --seed 5 " + options);
    }
};

// Lines of the messages other than the progress count, which ends in "frames".
std::vector<std::string> messages(const ToolRun& r)
{
    std::vector<std::string> lines;
    std::istringstream in(r.err);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.find(" frames") == std::string::npos)
            lines.push_back(line);
    return lines;
}

TEST_F(CorpusMake, RefusesBadInputWithOneLineNamingItAndLeavesNothing)
{
    writeText(path("file"), "not a folder");
    fs::create_directories(path("audio"));
    fs::create_symlink("/dev/full", path("audio/u000005_00001.raw"));  // a disk that is full
    fs::create_symlink("/dev/full", path("full.bin"));
    struct Case {
        const char* what;
        std::string command;
        int status;
        std::string named;
    };
    const std::string lang = "cd " + dir + " && " + kTool + " lang --out lang --words ";
    const std::string set = "cd " + dir + " && " + kTool + " set --lang " + kDigits + " --count 3 --seed 5 ";
    const Case cases[] = {
        {"a word in another language", lang + "'일 ARS 이'", 1,
         "ARS: espeak-ng switched to another language; give its phones by hand"},
        {"another English word", lang + "'hello 일'", 1, "hello: espeak-ng switched to another language"},
        {"lexicon folder below a file", kTool + " lang --words 일 --out " + path("file/lang"), 1,
         "cannot make the folder " + path("file/lang")},
        {"data set below a file", set + "--out file/sub/train", 1, "cannot make the folder file/sub"},
        {"audio folder is a file", set + "--out train --audio file", 1, "cannot make the folder file"},
        {"audio onto a full disk", set + "--out train --norm norm.bin --audio audio", 1,
         "cannot write audio/u000005_00001.raw"},
        {"normalisation onto a full disk", set + "--out train --norm full.bin", 1, "cannot write full.bin"},
        {"count not a number", set + "--out train --count 3x", 2, "--count 3x is not a whole number"},
        {"no such grid", set + "--out train --grid dev", 2, "--grid dev is neither train nor test"},
        {"unknown option", set + "--out train --speed 3", 2, "unknown option --speed"},
        {"option without value", set + "--out", 2, "--out needs a value"},
        {"fewer words at most than at least", set + "--out train --min-words 4 --max-words 3", 2,
         "--max-words 3 is below --min-words 4"},
        {"say without text", kTool + " say --lang " + kDigits + " --out x.raw", 2, "say needs --text"},
        {"unknown command", kTool + " make --out x", 2, "no command make"},
    };
    const std::vector<std::string> before = files();
    for (const Case& c : cases) {
        ToolRun r = run(c.command);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        std::vector<std::string> lines = messages(r);
        ASSERT_EQ(lines.size(), 1u) << c.what << ": " << r.err;
        EXPECT_NE(lines[0].find(c.named), std::string::npos) << c.what << ": " << lines[0];
        EXPECT_EQ(files(), before) << c.what;
    }
}

TEST_F(CorpusMake, MakesMissingFoldersAndFindsItsFrontEndFromAnyFolder)
{
    ToolRun r = set("--out sets/train/a --norm sets/norm/n.bin --audio sets/audio");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"sets/train/a.feat", "sets/train/a.lab", "sets/train/a.list", "sets/train/a.txt",
                             "sets/norm/n.bin", "sets/audio/u000005_00002.raw"})
        EXPECT_GT(fs::file_size(path(name)), 0u) << name;
    r = run(kTool + " say --lang " + kDigits + " --text '삼 일' --out " + path("calls/one/x.raw"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(fs::file_size(path("calls/one/x.raw")), 16000u);
}

TEST_F(CorpusMake, WritesARepeatedWordOnceAndSaysSo)
{
    ToolRun r = run("cd " + dir + " && " + kTool + " lang --words '일 이 일' --out lang");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "corpus_make: 일 is given twice; written once\n");
    std::string lexicon = readText(path("lang/lexicon.txt"));
    EXPECT_NE(lexicon.find("\n일 "), std::string::npos) << lexicon;
    EXPECT_EQ(lexicon.find("\n일 "), lexicon.rfind("\n일 ")) << lexicon;
}

TEST_F(CorpusMake, HelpGoesToStandardOutput)
{
    ToolRun r = run(kTool + " --help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: corpus_make lang"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

}  // namespace

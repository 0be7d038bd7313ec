#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "epd_script.h"
#include "fixture_io.h"
#include "frontend.h"
#include "frontend_api.h"
#include "nrrand.h"

namespace {

std::string modelConf(const char* name) {
    return std::string(MODEL_DIR) + "/conf/" + name;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string listing(FrontEnd* fe) {
    std::string path = ::testing::TempDir() + "fe_listing.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    showOptionsFrontEnd(fe, f);
    std::fclose(f);
    std::string text = readText(path);
    std::remove(path.c_str());
    return text;
}

int intValue(LFrontEnd* fe, const char* name) {
    int v = -7;
    EXPECT_EQ(getIntValueLFrontEnd(fe, name, &v), 0) << name;
    return v;
}

std::string option(LFrontEnd* fe, const char* key) {
    char text[FE_OPTION_TEXT_MAX];
    if (getOptionLFrontEnd(fe, key, text, sizeof text) != 0) return "<error>";
    return text;
}

TEST(FrontEnd, DimensionsByFlags) {
    struct Case { int flags, shift, dim; } cases[] = {{0, 160, 39}, {1, 80, 39}, {2, 160, 120}, {3, 80, 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        LFrontEnd* fe = createLFrontEndExt(c.flags);
        ASSERT_NE(fe, nullptr);
        int v = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(getIntValueLFrontEnd(fe, "FRONTEND_OUTDIM", &v), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "out dim not determined yet. reset first\n");
        EXPECT_EQ(intValue(fe, "FRONTEND_LENFRAME"), c.shift);
        resetLFrontEnd(fe);
        EXPECT_EQ(intValue(fe, "FRONTEND_OUTDIM"), c.dim);
        EXPECT_EQ(getIntValueLFrontEnd(fe, "FRONTEND_OTHER", &v), -1);
        closeLFrontEnd(fe);
    }
    // Deltas off on a log-mel front end: 40 at the next reset, still log-mel.
    LFrontEnd* fe = createLFrontEndExt(3);
    ASSERT_EQ(setOptionLFrontEnd(fe, "FRONTEND_OPTION_DODELTA", "0"), 0);
    resetLFrontEnd(fe);
    EXPECT_EQ(intValue(fe, "FRONTEND_OUTDIM"), 40);
    closeLFrontEnd(fe);
}

TEST(FrontEnd, OptionListingEqualsGoldenAndSurvivesRoundTrip) {
    std::string golden = readText(fixturePath("options_default_16k.txt"));
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(listing(nullptr), golden);
    testing::internal::CaptureStdout();
    getAllOptionsLFrontEnd(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), golden);

    // Every listed value reads back, except the zero-frame policy "0" (none), which the
    // analysis stage only reports.
    std::string path = ::testing::TempDir() + "fe_roundtrip.cfg";
    std::ofstream(path) << golden;
    FrontEnd* fe = createFrontEnd(0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(readOptionFrontEnd(fe, path.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Wrong options for frontend(MFCC_ZEROFRAMEPOLICY, 0)\n");
    EXPECT_EQ(listing(fe), golden);
    closeFrontEnd(fe);

    // A listing of changed options round-trips into a fresh front end.
    FrontEnd* changed = createFrontEnd(1);
    ASSERT_EQ(readOptionFrontEnd(changed, modelConf("frontend_53.cfg").c_str()), 0);
    std::ofstream(path) << listing(changed);
    FrontEnd* copy = createFrontEnd(1);
    testing::internal::CaptureStderr();
    readOptionFrontEnd(copy, path.c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(listing(copy), listing(changed));
    closeFrontEnd(changed);
    closeFrontEnd(copy);
    std::remove(path.c_str());
}

TEST(FrontEnd, OptionFileLines) {
    std::string path = ::testing::TempDir() + "fe_lines.cfg";
    std::ofstream(path) << "# comment line\n"
                           "EPD_LEN_FRONTMARGIN = 30 # front margin\n"
                           "epd_len_leadingsilence = 3\n"
                           "NO_STAGE_KNOWS_THIS = 1\n"
                           "\n"
                           "FRONTEND_LEN_INITFRAMESTOIGNORE ==   5\n"
                           "CMS_OPTION_CMSFILENAME = /tmp/with blank  \n";
    LFrontEnd* fe = createLFrontEndExt(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(readOptionLFrontEnd(fe, path.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Wrong options for frontend(NO_STAGE_KNOWS_THIS, 1)\n");
    EXPECT_EQ(option(fe, "EPD_LEN_FRONTMARGIN"), "30");
    EXPECT_EQ(option(fe, "EPD_LEN_LEADINGSILENCE"), "10");
    EXPECT_EQ(option(fe, "FRONTEND_LEN_INITFRAMESTOIGNORE"), "5");
    EXPECT_EQ(option(fe, "CMS_OPTION_CMSFILENAME"), "/tmp/with blank  ");  // trailing blanks stay
    EXPECT_EQ(readOptionLFrontEnd(fe, nullptr), -1);
    EXPECT_EQ(readOptionLFrontEnd(fe, "/nonexistent/fe.cfg"), -1);

    // Single keys: the input dump, a set-only flag, unknown keys, a buffer too small.
    EXPECT_EQ(setOptionLFrontEnd(fe, "FRONTEND_SAVEINPUTPCM", "NULL"), 0);
    EXPECT_EQ(option(fe, "FRONTEND_SAVEINPUTPCM"), "NULL");
    EXPECT_EQ(setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOAUTOWF", "1"), 0);
    EXPECT_EQ(option(fe, "FRONTEND_OPTION_DOAUTOWF"), "<error>");
    EXPECT_EQ(option(fe, "UNKNOWN_KEY"), "<error>");
    testing::internal::CaptureStderr();
    EXPECT_EQ(setOptionLFrontEnd(fe, "FRONTEND_SAVEINPUTPCM", "/nonexistent/dir/in.pcm"), -1);
    EXPECT_EQ(setOptionLFrontEnd(fe, "CMS_INPUTDIM", "0"), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(option(fe, "FRONTEND_SAVEINPUTPCM"), "/nonexistent/dir/in.pcm");
    char small[4];
    EXPECT_EQ(getOptionLFrontEnd(fe, "FRONTEND_SAVEINPUTPCM", small, sizeof small), -1);
    EXPECT_EQ(getOptionLFrontEnd(fe, "FRONTEND_OPTION_DOEPD", small, sizeof small), 0);
    EXPECT_STREQ(small, "1");
    EXPECT_EQ(setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOEKF", "1"), 0);
    EXPECT_EQ(option(fe, "MFCC_OPTION_DOEKF"), "1");
    EXPECT_EQ(setOptionLFrontEnd(fe, "ENVDET_NOISEENERGY", "123"), 0);
    EXPECT_EQ(option(fe, "ENVDET_NOISEENERGY"), "123");
    closeLFrontEnd(fe);
    std::remove(path.c_str());
}

// A frame of a loud alternating square wave, which the detector takes for speech.
std::vector<short> loudFrames(int frames) {
    std::vector<short> pcm(80 * frames);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<short>((i / 4) % 2 ? 6000 : -6000);
    return pcm;
}

TEST(FrontEnd, CarryAndEndOfInput) {
    FrontEnd* fe = createFrontEnd(1);
    resetFrontEnd(fe);
    std::vector<float> out(39 * 400);
    std::vector<short> quiet(80, 0);
    int n = -1;
    EXPECT_EQ(stepFrameFrontEnd(fe, 50, quiet.data(), &n, out.data()), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(fe->frameCounter, 0u);
    EXPECT_EQ(fe->carryCount, 50);
    stepFrameFrontEnd(fe, 30, quiet.data(), &n, out.data());
    EXPECT_EQ(fe->frameCounter, 1u);
    EXPECT_EQ(fe->carryCount, 0);
    // End of input outside speech: nothing.
    EXPECT_EQ(stepFrameFrontEnd(fe, 0, nullptr, &n, out.data()), 0);
    EXPECT_EQ(n, 0);
    closeFrontEnd(fe);
}

TEST(FrontEnd, EndOfInputInSpeechFlushesTheUtterance) {
    std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    LFrontEnd* fe = createLFrontEndExt(1);
    resetLFrontEnd(fe);
    std::vector<float> out(39 * 2000);
    int n = 0, total = 0, status = 0;
    // Into the first utterance, well before its end.
    for (int s = 0; s < 200 * 80; s += 80) {
        status |= stepFrameLFrontEnd(fe, 80, pcm.data() + s, &n, out.data());
        total += n;
    }
    EXPECT_TRUE(status & onset);
    EXPECT_EQ(stepFrameLFrontEnd(fe, 0, nullptr, &n, out.data()), detected);
    total += n;
    // The delta stage's last frames come out with the end.
    EXPECT_GE(n, 3 * 39);
    EXPECT_EQ(total % 39, 0);
    closeLFrontEnd(fe);
}

TEST(FrontEnd, IgnoredFramesNeverReachTheDetector) {
    FrontEnd* fe = createFrontEnd(1);
    ASSERT_EQ(setOptionFrontEnd(fe, "FRONTEND_LEN_INITFRAMESTOIGNORE", "5"), 0);
    resetFrontEnd(fe);
    auto pcm = loudFrames(6);
    std::vector<float> out(39 * 10);
    int n = 0;
    stepFrameFrontEnd(fe, 5 * 80, pcm.data(), &n, out.data());
    EXPECT_EQ(fe->epdMan->instances[0]->frameNumber, 0u);
    stepFrameFrontEnd(fe, 80, pcm.data() + 400, &n, out.data());
    EXPECT_EQ(fe->epdMan->instances[0]->frameNumber, 1u);
    closeFrontEnd(fe);
}

// The whole speech fixture through a front end in blocks; one status per block.
struct BlockRun {
    std::vector<int> statuses;
    std::vector<float> features;
};

BlockRun runFixture(LFrontEnd* fe, const std::vector<short>& pcm, int block) {
    int dim = intValue(fe, "FRONTEND_OUTDIM");
    std::vector<float> out(static_cast<size_t>(block / 80 + 200) * dim);
    std::vector<short> copy = pcm;
    BlockRun run;
    for (size_t s = 0; s < copy.size(); s += block) {
        int n = 0;
        int size = static_cast<int>(std::min<size_t>(block, copy.size() - s));
        run.statuses.push_back(stepFrameLFrontEnd(fe, size, copy.data() + s, &n, out.data()));
        run.features.insert(run.features.end(), out.begin(), out.begin() + n);
    }
    int n = 0;
    run.statuses.push_back(stepFrameLFrontEnd(fe, 0, nullptr, &n, out.data()));
    run.features.insert(run.features.end(), out.begin(), out.begin() + n);
    return run;
}

// The server's end-point front end, reset for an utterance.
LFrontEnd* endPointFrontEnd() {
    LFrontEnd* fe = createLFrontEndExt(1);
    EXPECT_EQ(readOptionLFrontEnd(fe, modelConf("frontend_53.cfg").c_str()), 0);
    EXPECT_EQ(resetLFrontEnd(fe), 0);
    return fe;
}

// The interval of an utterance that has ended: the end is the frame that found it, 41
// frames after the last voiced one; adjusted, it moves back by the trailing silence of 40
// less 30 frames.
TEST(FrontEndPipeline, SpeechIntervalOfAnEndedUtterance) {
    std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    auto bounds = readTable("two_utterances_8k.bounds.txt");
    LFrontEnd* fe = endPointFrontEnd();
    std::vector<float> out(200 * intValue(fe, "FRONTEND_OUTDIM"));
    int frames = 0, status = 0;
    while (!(status & detected) && (frames + 1) * 80 <= static_cast<int>(pcm.size())) {
        int n = 0;
        status = stepFrameLFrontEnd(fe, 80, pcm.data() + frames * 80, &n, out.data());
        ASSERT_GE(status, 0);
        ++frames;
    }
    ASSERT_TRUE(status & detected);
    int start = -1, end = -1, adjustedStart = -1, adjusted = -1;
    EXPECT_EQ(getLSpeechIntervalExt(fe, &start, &end, 0), 0);
    EXPECT_EQ(getLSpeechInterval(fe, &adjustedStart, &adjusted), 0);
    EXPECT_EQ(end, frames);
    EXPECT_NEAR(end - 41, bounds[0][1], 2);
    EXPECT_NEAR(start, bounds[0][0] - 40, 2);
    EXPECT_EQ(adjustedStart, start);
    EXPECT_EQ(adjusted, end + 30 - 40);
    closeLFrontEnd(fe);
}

std::string writeTempOptions(const char* name, const std::string& text) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

// Stage widths that do not chain are refused at the reset with the "Wrong options" line:
// the front end then has no output dimension and its steps fail without writing. Widths
// that chain give frames of the reported dimension.
TEST(FrontEnd, ResetRefusesStagesThatDoNotChain) {
    std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    using Keys = std::vector<std::pair<const char*, const char*>>;
    const struct {
        int flags;
        const char* conf;
        Keys keys;
        const char* refusal;  // null: accepted
        int dim;
    } cases[] = {
        {3, nullptr, {{"FRONTEND_OPTION_DOLDA", "1"}}, "Wrong options for frontend(LDA_INPUTDIM, 40)\n", 0},
        {1, "frontend_dnn.cfg", {}, "Wrong options for frontend(LDA_INPUTDIM, 40)\n", 0},
        {3, nullptr, {{"CMS_INPUTDIM", "13"}}, "Wrong options for frontend(CMS_INPUTDIM, 13)\n", 0},
        {1, nullptr, {{"MFCC_OPTION_USEINTRALOGE", "1"}}, "Wrong options for frontend(CMS_INPUTDIM, 13)\n", 0},
        {1, nullptr, {{"FRONTEND_OPTION_DODELTA", "0"}, {"FRONTEND_OPTION_DODYNFEAT", "1"}, {"DYNFEAT_INPUTDIM", "14"}},
         "Wrong options for frontend(DYNFEAT_INPUTDIM, 14)\n", 0},
        {3, nullptr, {{"FRONTEND_OPTION_DOLDA", "1"}, {"LDA_INPUTDIM", "120"}}, nullptr, 600},
        {1, nullptr, {{"FRONTEND_OPTION_DOCMS", "0"}, {"FRONTEND_OPTION_DODELTA", "0"}, {"FRONTEND_OPTION_DOLDA", "1"}},
         nullptr, 65},
        {3, "frontend_dnn.cfg", {}, nullptr, 440},
        {1, "frontend_53.cfg", {}, nullptr, 53},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.conf ? c.conf : "") + " flags " + std::to_string(c.flags) +
                     (c.keys.empty() ? "" : std::string(" ") + c.keys.back().first));
        LFrontEnd* fe = createLFrontEndExt(c.flags);
        if (c.conf) {
            ASSERT_EQ(readOptionLFrontEnd(fe, modelConf(c.conf).c_str()), 0);
        }
        for (const auto& key : c.keys) ASSERT_EQ(setOptionLFrontEnd(fe, key.first, key.second), 0) << key.first;
        testing::internal::CaptureStderr();
        int reset = resetLFrontEnd(fe);
        std::string message = testing::internal::GetCapturedStderr();
        if (c.refusal) {
            EXPECT_EQ(reset, -1);
            EXPECT_EQ(message, c.refusal);
            int dim = 0;
            testing::internal::CaptureStderr();
            EXPECT_EQ(getIntValueLFrontEnd(fe, "FRONTEND_OUTDIM", &dim), -1);
            testing::internal::GetCapturedStderr();
            std::vector<float> out(10000, -1.0f);
            int n = 7;
            EXPECT_EQ(stepFrameLFrontEnd(fe, 1600, pcm.data() + 8000, &n, out.data()), -1);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(out[0], -1.0f);
        } else {
            EXPECT_EQ(reset, 0);
            EXPECT_EQ(message, "");
            ASSERT_EQ(intValue(fe, "FRONTEND_OUTDIM"), c.dim);
            BlockRun run = runFixture(fe, pcm, 1600);
            for (int status : run.statuses) EXPECT_GE(status, 0);
            EXPECT_GT(run.features.size(), 0u);
            EXPECT_EQ(run.features.size() % c.dim, 0u);
        }
        closeLFrontEnd(fe);
    }

    // A flag changed after the reset that makes frames wider than the reported dimension
    // fails the step instead of overrunning the caller's array.
    LFrontEnd* fe = createLFrontEndExt(3);
    setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOEPD", "0");
    setOptionLFrontEnd(fe, "FRONTEND_OPTION_DODELTA", "0");
    ASSERT_EQ(resetLFrontEnd(fe), 0);
    ASSERT_EQ(intValue(fe, "FRONTEND_OUTDIM"), 40);
    setOptionLFrontEnd(fe, "FRONTEND_OPTION_DODELTA", "1");
    std::vector<float> out(40 * 30);
    int n = 0;
    EXPECT_EQ(stepFrameLFrontEnd(fe, 1600, pcm.data(), &n, out.data()), -1);
    closeLFrontEnd(fe);
}

// A model's option file is checked before the model runs, without a word on the error stream: the
// width a front end set up from it gives, or why it gives none, naming the first line the front
// end refuses (counted as an editor counts it, a line longer than the reader's buffer once) with
// its key and value as written, or the stage that does not fit the one before it.
TEST(FrontEnd, AnOptionFileIsCheckedSilentlyNamingWhatDoesNotFit) {
    const std::string dnn = readText(modelConf("frontend_dnn.cfg")), epd = readText(modelConf("frontend_53.cfg"));
    const std::string longComment = "# " + std::string(400, 'x') + "\n";
    const struct {
        const char* what;
        int flags;
        std::string text;  // null path when empty
        int width;
        std::string fault;
    } cases[] = {
        {"the feature options", 3, dnn, 440, ""},
        {"the end-point options", 1, epd, 53, ""},
        {"no stacking line", 3, "FRONTEND_OPTION_DODELTA = 0\n", 40, ""},
        {"a value a stage refuses", 1, "# end point\n" + longComment + "CMS_INPUTDIM = 0\n" + epd, -1,
         "line 3: CMS_INPUTDIM = 0 is refused"},
        {"a value that is no number", 1, epd + "EPD_LEN_TRAILINGSILENCE = 1 s  # one second\n", -1,
         "line " + std::to_string(std::count(epd.begin(), epd.end(), '\n') + 1) +
             ": EPD_LEN_TRAILINGSILENCE = 1 s is refused"},
        {"a key no stage knows", 3, "FRONTEND_OPTON_DOLDA = 1\n" + dnn, -1, "line 1: FRONTEND_OPTON_DOLDA = 1 is refused"},
        {"stages that do not chain", 1, "MFCC_OPTION_USEINTRALOGE = 1\n", -1,
         "CMS_INPUTDIM is 13, but the stage before it gives 14 floats a frame"},
        {"no file", 3, "", -1, "cannot be opened"},
        // Every line that is no blank or comment sets a key once, to the value as written: the
        // reader skips any other line without a word, and reads a flag of another value as off.
        {"line ends, comments and blanks", 3, "# c\r\n\r\nFRONTEND_OPTION_DODELTA = 0  # no deltas\r\n", 40, ""},
        {"a key cut by a comment sign", 3, "CMS_OPTION_#POLEFILTERING = 0\n", -1,
         "line 1: \"CMS_OPTION_\" is not KEY = VALUE (a key in capitals from the line's start)"},
        {"a key in lower case", 3, "FRONTEND_OPTION_DODELTA = 0\ncms_len_block = 50\n", -1,
         "line 2: \"cms_len_block = 50\" is not KEY = VALUE (a key in capitals from the line's start)"},
        {"a key set off by blanks", 3, "  FRONTEND_OPTION_DODELTA = 0\n", -1,
         "line 1: \"FRONTEND_OPTION_DODELTA = 0\" is not KEY = VALUE (a key in capitals from the line's start)"},
        {"a colon for the equals sign", 3, "FRONTEND_OPTION_DODELTA : 0\n", -1,
         "line 1: \"FRONTEND_OPTION_DODELTA : 0\" is not KEY = VALUE (a key in capitals from the line's start)"},
        {"a key given twice", 3, "FRONTEND_OPTION_DOWF = 0\n\nFRONTEND_OPTION_DOWF = 0\n", -1,
         "line 3: FRONTEND_OPTION_DOWF is given again (first on line 1)"},
        {"a flag of yes", 3, "FRONTEND_OPTION_DOCMS = yes\n", -1, "line 1: FRONTEND_OPTION_DOCMS = yes is read as neither 0 nor 1"},
        {"a flag of 2", 3, "FRONTEND_OPTION_DOCMS = 2\n", -1, "line 1: FRONTEND_OPTION_DOCMS = 2 is read as neither 0 nor 1"},
        {"a stage's flag of 2", 3, "CMS_OPTION_ONLINEUPDATE = 2\n", -1, "line 1: CMS_OPTION_ONLINEUPDATE = 2 is read as 1"},
        {"a stage's flag of nan", 3, "CMS_OPTION_ONLINEUPDATE = nan\n", -1,
         "line 1: CMS_OPTION_ONLINEUPDATE = nan is read as 0"},
        {"a lone carriage return", 3, "FRONTEND_OPTION_DODELTA = 0\rFRONTEND_OPTION_DOCMS = 0\n", -1,
         "line 1: a control character"},
        {"cut inside a line", 3, "FRONTEND_OPTION_DODELTA = 0\nFRONTEND_OPTION_DOC", -1,
         "line 2: the file ends inside the line (cut short?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.text.empty() ? "/nonexistent/options.cfg" : writeTempOptions("checked.cfg", c.text);
        char fault[160] = "unchanged";
        testing::internal::CaptureStderr();
        EXPECT_EQ(checkOptionFileLFrontEnd(c.flags, path.c_str(), fault, sizeof fault), c.width);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        if (c.width < 0) {
            EXPECT_EQ(std::string(fault), c.fault);
        }
    }
    char small[8];
    EXPECT_EQ(checkOptionFileLFrontEnd(3, "/nonexistent/options.cfg", small, sizeof small), -1);
    EXPECT_EQ(std::string(small), "cannot ");
    // Files that open and then fail to read (the process's own memory from its start is an I/O
    // error) once read as empty, by the check and by the loader: a model served at the defaults.
    const std::string folder = ::testing::TempDir() + "options_folder.cfg";
    mkdir(folder.c_str(), 0755);
    const struct {
        std::string path, fault;
    } unreadable[] = {{folder, "cannot read the file: Is a directory"},
                      {"/proc/self/mem", "cannot read the file: Input/output error"}};
    for (const auto& u : unreadable) {
        SCOPED_TRACE(u.path);
        char fault[160] = "unchanged";
        EXPECT_EQ(checkOptionFileLFrontEnd(1, u.path.c_str(), fault, sizeof fault), -1);
        EXPECT_EQ(std::string(fault), u.fault);
        LFrontEnd* fe = createLFrontEndExt(1);
        EXPECT_EQ(readOptionLFrontEnd(fe, u.path.c_str()), -1);
        closeLFrontEnd(fe);
    }
    rmdir(folder.c_str());
}

// The loader and the check read every line whole: a comment longer than any buffer never
// leaves its tail to be taken as a setting, and a value too long for its stage is refused by
// both, not cut short by one of them.
TEST(FrontEnd, OptionFilesAreReadInWholeLinesByTheLoaderAndTheCheck) {
    const std::string dnn = readText(modelConf("frontend_dnn.cfg")), epd = readText(modelConf("frontend_53.cfg"));
    // 255 bytes before the setting: a reader of 256-byte pieces took what follows as a line.
    const std::string past255 = "#" + std::string(254, 'x');
    const struct {
        const char* what;
        int flags;
        std::string text;
        const char* key;
        int width;  // of the check, -1 refused
    } cases[] = {
        {"mean subtraction off in a comment", 3, dnn + past255 + "FRONTEND_OPTION_DOCMS = 0\n", "FRONTEND_OPTION_DOCMS",
         440},
        {"a short end point in a comment", 1, past255 + "EPD_LEN_TRAILINGSILENCE = 5\n" + epd,
         "EPD_LEN_TRAILINGSILENCE", 53},
        {"a comment of 100,000 bytes", 1, epd + "#" + std::string(100000, 'y') + "EPD_LEN_FRONTMARGIN = 1\n",
         "EPD_LEN_FRONTMARGIN", 53},
        {"a path longer than its stage holds", 3, "CMS_OPTION_CMSFILENAME = /" + std::string(300, 'p') + "\n" + dnn,
         "CMS_OPTION_CMSFILENAME", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = writeTempOptions("whole_lines.cfg", c.text);
        LFrontEnd* plain = createLFrontEndExt(c.flags);
        LFrontEnd* read = createLFrontEndExt(c.flags);
        ASSERT_EQ(readOptionLFrontEnd(plain, modelConf(c.flags == 3 ? "frontend_dnn.cfg" : "frontend_53.cfg").c_str()), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(readOptionLFrontEnd(read, path.c_str()), c.width > 0 ? 0 : -1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(option(read, c.key), option(plain, c.key));
        char fault[512] = "";
        EXPECT_EQ(checkOptionFileLFrontEnd(c.flags, path.c_str(), fault, sizeof fault), c.width) << fault;
        if (c.width < 0) {
            EXPECT_EQ(std::string(fault), "line 1: CMS_OPTION_CMSFILENAME = /" + std::string(300, 'p') + " is refused");
        }
        closeLFrontEnd(plain);
        closeLFrontEnd(read);
    }
}

// A transform loaded before the input dimension is set again keeps the output dimension at
// its rows, and every frame holds that many floats.
TEST(FrontEnd, TransformRowsStayTheOutputDimension) {
    std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    const int rows = 13, columns = 9 * 39;
    std::string transform = ::testing::TempDir() + "fe_transform.bin";
    {
        std::ofstream f(transform, std::ios::binary);
        f.write(reinterpret_cast<const char*>(&rows), 4);
        f.write(reinterpret_cast<const char*>(&columns), 4);
        std::vector<float> matrix(rows * columns, 0.01f);
        f.write(reinterpret_cast<const char*>(matrix.data()), matrix.size() * sizeof(float));
    }
    std::string conf = writeTempOptions("fe_transform.cfg",
                                        "FRONTEND_OPTION_DOEPD = 0\nFRONTEND_OPTION_DOLDA = 1\nLDA_INPUTDIM = 39\n"
                                        "LDA_LEN_FRAMESTACK = 9\nLDA_TRANSFORM_FILE = " + transform +
                                            "\nLDA_INPUTDIM = 39\n");
    LFrontEnd* fe = createLFrontEndExt(1);
    ASSERT_EQ(readOptionLFrontEnd(fe, conf.c_str()), 0);
    ASSERT_EQ(resetLFrontEnd(fe), 0);
    EXPECT_EQ(option(fe, "LDA_OPTION_DOTRANSFORM"), "1");
    ASSERT_EQ(intValue(fe, "FRONTEND_OUTDIM"), rows);
    BlockRun run = runFixture(fe, pcm, 320);
    // Every 10 ms but the first gives one frame.
    EXPECT_EQ(run.features.size(), (pcm.size() / 80 - 1) * rows);
    closeLFrontEnd(fe);
    std::remove(conf.c_str());
    std::remove(transform.c_str());
}

TEST(FrontEndPipeline, EndPointFrontEndFindsBothUtterances) {
    std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    auto bounds = readTable("two_utterances_8k.bounds.txt");
    LFrontEnd* fe = endPointFrontEnd();
    ASSERT_EQ(intValue(fe, "FRONTEND_OUTDIM"), 53);
    BlockRun run = runFixture(fe, pcm, 320);
    std::vector<int> onsets, ends;
    for (size_t b = 0; b < run.statuses.size(); ++b) {
        ASSERT_GE(run.statuses[b], 0);
        if (run.statuses[b] & onset) onsets.push_back(static_cast<int>(b));
        if (run.statuses[b] & detected) ends.push_back(static_cast<int>(b));
    }
    ASSERT_EQ(onsets.size(), 2u);
    ASSERT_EQ(ends.size(), 2u);
    for (int u = 0; u < 2; ++u) {
        // The onset is confirmed two frames into the speech, the end after 41 frames
        // without it; a block holds four frames.
        int onsetBlock = (static_cast<int>(bounds[u][0]) + 2 - 1) / 4;
        int endBlock = (static_cast<int>(bounds[u][1]) + 41 - 1) / 4;
        EXPECT_LE(std::abs(onsets[u] - onsetBlock), 1) << u;
        EXPECT_LE(std::abs(ends[u] - endBlock), 1) << u;
    }
    EXPECT_EQ(run.features.size() % 53, 0u);
    EXPECT_GT(run.features.size(), 0u);
    closeLFrontEnd(fe);
}

TEST(FrontEndPipeline, FeatureFrontEndGivesOneStackedVectorPerFrame) {
    std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    LFrontEnd* fe = createLFrontEndExt(3);
    ASSERT_EQ(readOptionLFrontEnd(fe, modelConf("frontend_dnn.cfg").c_str()), 0);
    resetLFrontEnd(fe);
    ASSERT_EQ(intValue(fe, "FRONTEND_OUTDIM"), 440);
    BlockRun run = runFixture(fe, pcm, 320);
    for (int s : run.statuses) EXPECT_EQ(s, 0);
    // One vector per whole 10 ms frame but the first, which only fills the analysis window.
    size_t frames = pcm.size() / 80;
    ASSERT_EQ(run.features.size(), (frames - 1) * 440);
    // The first vector repeats frame 0 for its six oldest places; the last repeats the
    // last frame for its six newest.
    const float* first = run.features.data();
    const float* last = run.features.data() + run.features.size() - 440;
    for (int j = 1; j <= 5; ++j)
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(first[40 * j + i], first[i]);
            ASSERT_EQ(last[40 * (10 - j) + i], last[400 + i]);
        }
    // Vector t holds frame t in its centre, which is frame t + 1 of vector t - 1's stack.
    const float* second = first + 440;
    for (int i = 0; i < 40; ++i) EXPECT_EQ(second[200 + i], first[240 + i]);
    closeLFrontEnd(fe);
}

TEST(FrontEndPipeline, FeatureStoreAndCopies) {
    std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    pcm.resize(80 * 60);
    LFrontEnd* fe = createLFrontEndExt(1);
    ASSERT_EQ(setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOEPD", "0"), 0);
    ASSERT_EQ(setOptionLFrontEnd(fe, "FRONTEND_OPTION_STOREFEATINMEMORY", "1"), 0);
    ASSERT_EQ(setOptionLFrontEnd(fe, "MFCC_OPTION_STOREMFCCINMEMORY", "1"), 0);
    resetLFrontEnd(fe);
    BlockRun run = runFixture(fe, pcm, 320);
    ASSERT_EQ(run.features.size(), 59u * 39);
    ASSERT_EQ(getLFeatureLength(fe), static_cast<int>(run.features.size()));
    EXPECT_EQ(std::vector<float>(getLFeatureBuffer(fe), getLFeatureBuffer(fe) + getLFeatureLength(fe)), run.features);
    std::vector<float> some(10);
    EXPECT_EQ(getLFeature(fe, some.data(), 10), 10);

    struct Case { int kind; int floats; } cases[] = {{0, 59 * 39}, {1, 59 * 39}, {2, 59 * 13}, {3, 59 * 39}, {4, (59 - 8) * 52}, {5, 0}, {6, 0}};
    for (const auto& c : cases) {
        int n = -1;
        float* copy = copyLFeatureVector(fe, c.kind, &n);
        EXPECT_EQ(n, c.floats) << c.kind;
        EXPECT_EQ(copy == nullptr, c.floats == 0) << c.kind;
        if (c.kind == 0 && copy) {
            EXPECT_EQ(std::vector<float>(copy, copy + n), run.features);
        }
        if (c.kind == 1 && copy) {
            double sum = 0;
            for (int f = 0; f < 59; ++f) sum += copy[f * 39 + 5];
            EXPECT_NEAR(sum / 59, 0.0, 1e-3);
        }
        std::free(copy);
    }
    closeLFrontEnd(fe);
}

// The model's end-point front end without detector and mean subtraction, keeping the
// analysis stage's vectors: frames of 53 floats that end with the intra-frame ratio.
LFrontEnd* dynamicFeatureFrontEnd() {
    LFrontEnd* fe = createLFrontEndExt(1);
    if (readOptionLFrontEnd(fe, modelConf("frontend_53.cfg").c_str()) != 0) {
        closeLFrontEnd(fe);
        return nullptr;
    }
    setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOEPD", "0");
    setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOCMS", "0");
    setOptionLFrontEnd(fe, "MFCC_OPTION_STOREMFCCINMEMORY", "1");
    resetLFrontEnd(fe);
    return fe;
}

// With the intra-frame ratio as a fourteenth element, kind 5 mean-normalises the cepstra,
// keeps the ratio as it is and ends each frame with it, behind the dynamic coefficients.
TEST(FrontEndPipeline, CopyKindFiveKeepsTheRatioLast) {
    std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    pcm.resize(80 * 60);
    LFrontEnd* fe = dynamicFeatureFrontEnd();
    ASSERT_NE(fe, nullptr);
    auto features = runFixture(fe, pcm, 320).features;
    const MFCC* mfcc = static_cast<FrontEnd*>(fe)->mfcc;
    const int vectors = static_cast<int>(mfcc->storedCount) / 14;
    ASSERT_EQ(vectors, 59);
    ASSERT_EQ(features.size(), (59u - 8) * 53);

    int n = -1;
    float* copy = copyLFeatureVector(fe, 5, &n);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(n, (vectors - 8) * 53);
    std::vector<double> mean(13, 0.0);
    for (int v = 0; v < vectors; ++v)
        for (int i = 0; i < 13; ++i) mean[i] += mfcc->store[14 * v + i] / vectors;
    for (int f = 0; f < vectors - 8; ++f) {
        const float* frame = copy + 53 * f;
        const float* source = mfcc->store + 14 * (f + 4);
        for (int i = 0; i < 13; ++i) EXPECT_NEAR(frame[i], source[i] - mean[i], 1e-3) << f << " " << i;
        EXPECT_EQ(frame[52], source[13]) << f;
        // A constant offset does not change the window's cosine coefficients, so the
        // dynamic part equals that of the pipeline, which ran without mean subtraction.
        for (int i = 13; i < 52; ++i) EXPECT_NEAR(frame[i], features[53 * f + i], 1e-3) << f << " " << i;
    }
    std::free(copy);
    closeLFrontEnd(fe);
}

TEST(FrontEndPipeline, SwapMovesTheIntraFrameRatioLast) {
    std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    pcm.resize(80 * 40);
    std::vector<float> plain, swapped;
    for (const char* swap : {"0", "1"}) {
        LFrontEnd* fe = createLFrontEndExt(1);
        setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOEPD", "0");
        setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOCMS", "0");
        setOptionLFrontEnd(fe, "FRONTEND_OPTION_DODELTA", "0");
        setOptionLFrontEnd(fe, "MFCC_OPTION_USEINTRALOGE", "1");
        setOptionLFrontEnd(fe, "FRONTEND_OPTION_SWAPINTRALOGE", swap);
        resetLFrontEnd(fe);
        ASSERT_EQ(intValue(fe, "FRONTEND_OUTDIM"), 14);
        (swap[0] == '1' ? swapped : plain) = runFixture(fe, pcm, 320).features;
        closeLFrontEnd(fe);
    }
    EXPECT_EQ(plain, swapped);  // with the ratio already last, moving it changes nothing

    LFrontEnd* fe = dynamicFeatureFrontEnd();
    ASSERT_NE(fe, nullptr);
    auto features = runFixture(fe, pcm, 320).features;
    ASSERT_EQ(features.size(), (39u - 8) * 53);
    // The ratio (element 13 of the analysis vector of frame t + 4) ends each frame.
    const MFCC* mfcc = static_cast<FrontEnd*>(fe)->mfcc;
    for (int f = 0; f < 31; ++f) EXPECT_EQ(features[53 * f + 52], mfcc->store[14 * (f + 4) + 13]) << f;
    closeLFrontEnd(fe);
}

TEST(FrontEnd, DetectedDropsTheRestOfTheStepAndResetExtFitsThePendingBuffer) {
    std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    std::vector<float> out(39 * 400);
    int n = 0, status = 0;
    size_t end = 0;
    FrontEnd* probe = createFrontEnd(1);
    resetFrontEnd(probe);
    for (; end + 80 <= pcm.size() && !(status & FE_DETECTED); end += 80)
        status = stepFrameFrontEnd(probe, 80, pcm.data() + end, &n, out.data());
    ASSERT_TRUE(status & FE_DETECTED);
    closeFrontEnd(probe);

    FrontEnd* fe = createFrontEnd(1);
    resetFrontEnd(fe);
    for (size_t s = 0; s + 80 < end; s += 80) stepFrameFrontEnd(fe, 80, pcm.data() + s, &n, out.data());
    // The detecting frame and 30 samples more: the 30 are neither analysed nor carried.
    EXPECT_TRUE(stepFrameFrontEnd(fe, 110, pcm.data() + end - 80, &n, out.data()) & FE_DETECTED);
    EXPECT_EQ(fe->carryCount, 0);
    stepFrameFrontEnd(fe, 30, pcm.data() + end + 30, &n, out.data());
    EXPECT_EQ(fe->carryCount, 30);
    // Far more frames than half a second: as many as fit beside the carried samples.
    EXPECT_EQ(resetFrontEndExt(fe, 1000), 0);
    EXPECT_EQ(fe->pendingCount, (4000 - 30) / 80 * 80 + 30);
    EXPECT_EQ(0, std::memcmp(fe->pending + fe->pendingCount - 30, pcm.data() + end + 30, 60));
    // The pending audio is analysed by the next step, before the step's own samples.
    stepFrameFrontEnd(fe, 50, pcm.data(), &n, out.data());
    EXPECT_EQ(fe->pendingCount, 0);
    EXPECT_EQ(fe->frameCounter, 49u + 1u);  // 3950 + 50 samples
    EXPECT_EQ(fe->carryCount, 0);
    closeFrontEnd(fe);
}

// The bound a caller sizes its output by holds for every step, in small and large steps,
// with and without the detector and with the mean held to the end of input; at the onset
// the detector's release of held-back frames writes far more than a frame per sample.
TEST(FrontEndPipeline, NoStepWritesMoreThanItsBound) {
    std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    struct Case {
        int flags;
        std::string options;
    } cases[] = {{1, modelConf("frontend_53.cfg")},
                 {3, modelConf("frontend_dnn.cfg")},
                 {3, std::string(FIXTURE_DIR) + "/cms_at_end_only.cfg"}};
    for (const Case& c : cases) {
        for (int block : {40, 50, 80, 160, 320, 4000}) {
            SCOPED_TRACE(c.options + " in steps of " + std::to_string(block));
            LFrontEnd* fe = createLFrontEndExt(c.flags);
            ASSERT_EQ(readOptionLFrontEnd(fe, c.options.c_str()), 0);
            ASSERT_EQ(resetLFrontEnd(fe), 0);
            const long dim = intValue(fe, "FRONTEND_OUTDIM");
            // Room for the whole utterance at once, as the mean held to the end gives it.
            std::vector<float> out((pcm.size() / 80 + 200) * dim);
            long widest = 0;
            // The last step is the end of input.
            for (size_t s = 0; s <= pcm.size(); s += block) {
                const int size = static_cast<int>(std::min<size_t>(block, pcm.size() - s));
                short* samples = s < pcm.size() ? pcm.data() + s : nullptr;
                long bound = getLStepOutputBound(fe, size);
                int n = 0;
                ASSERT_GE(stepFrameLFrontEnd(fe, size, samples, &n, out.data()), 0);
                ASSERT_LE(n, bound);
                widest = std::max(widest, static_cast<long>(n) / dim);
            }
            if (c.flags == 1 && block <= 80) {
                EXPECT_GT(widest, block);
            }
            closeLFrontEnd(fe);
        }
    }
    // Before its first reset a front end does not know the width of its frames.
    LFrontEnd* unset = createLFrontEndExt(1);
    EXPECT_EQ(getLStepOutputBound(unset, 80), -1);
    closeLFrontEnd(unset);
}

// A burst too short for an utterance: the detector resets, which drops what the
// burst's frames gave earlier in the same step and empties the feature store.
TEST(FrontEndPipeline, ResetFrameDropsTheEarlierOutputOfItsStep) {
    NRRand random{};
    std::vector<short> pcm;
    for (int f = 0; f < 200; ++f)
        for (int i = 0; i < 80; ++i) {
            double v = 20.0 * gasdev(&random);
            if (f >= 100 && f < 104) v += (i / 4) % 2 ? 6000 : -6000;
            pcm.push_back(static_cast<short>(v));
        }
    std::vector<float> out(39 * 400);
    int resetFrame = -1;
    {
        LFrontEnd* fe = createLFrontEndExt(1);
        setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOCMS", "0");
        resetLFrontEnd(fe);
        int total = 0, n = 0;
        for (int f = 0; f < 200 && resetFrame < 0; ++f) {
            int status = stepFrameLFrontEnd(fe, 80, pcm.data() + 80 * f, &n, out.data());
            if (status == reset) resetFrame = f;
            if (resetFrame < 0) total += n;
        }
        ASSERT_GE(resetFrame, 104);
        EXPECT_GT(total, 0);  // the burst's frames did give features
        closeLFrontEnd(fe);
    }
    LFrontEnd* fe = createLFrontEndExt(1);
    setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOCMS", "0");
    setOptionLFrontEnd(fe, "FRONTEND_OPTION_STOREFEATINMEMORY", "1");
    resetLFrontEnd(fe);
    int n = -1;
    int status = stepFrameLFrontEnd(fe, 80 * (resetFrame + 1), pcm.data(), &n, out.data());
    EXPECT_TRUE(status & reset);
    EXPECT_TRUE(status & onset);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(getLFeatureLength(fe), 0);
    closeLFrontEnd(fe);
}

// A rise of the envelope in long speech restarts the utterance: the step that holds the
// restart frame begins with what the freshly reset chain makes of the 51 frames the
// detector releases again, followed by the later frames; the earlier frames' output is
// dropped from the block and from the feature store.
TEST(FrontEndPipeline, RestartFrameBeginsItsBlock) {
    std::vector<short> pcm;
    for (const LevelRun& r : std::vector<LevelRun>{{50, 20}, {2200, 3}} + varyingRun(2200, 170) + varyingRun(10000, 10))
        for (int i = 0; i < r.frames; ++i) {
            std::vector<int16_t> frame = levelFrame(r.level);
            pcm.insert(pcm.end(), frame.begin(), frame.end());
        }
    const int frames = static_cast<int>(pcm.size() / 80);
    auto restartingFrontEnd = []() {
        LFrontEnd* fe = createLFrontEndExt(1);
        setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOCMS", "0");
        setOptionLFrontEnd(fe, "FRONTEND_OPTION_STOREFEATINMEMORY", "1");
        EXPECT_EQ(setOptionLFrontEnd(fe, "EPD_OPTION_DODCFILT", "0"), 0);
        EXPECT_EQ(setOptionLFrontEnd(fe, "EPD_ENABLE_ENVELOPEDETECT", "1"), 0);
        resetLFrontEnd(fe);
        return fe;
    };

    std::vector<float> out(39 * 400);
    std::vector<std::vector<float>> perFrame;
    int restartFrame = -1;
    LFrontEnd* fe = restartingFrontEnd();
    for (int f = 0; f < frames; ++f) {
        int n = 0;
        int status = stepFrameLFrontEnd(fe, 80, pcm.data() + 80 * f, &n, out.data());
        ASSERT_GE(status, 0);
        if (status == restart && restartFrame < 0) restartFrame = f;
        perFrame.emplace_back(out.begin(), out.begin() + n);
    }
    closeLFrontEnd(fe);
    ASSERT_GT(restartFrame, 193);
    // 51 frames less the analysis stage's one and the delta stage's three of delay.
    EXPECT_EQ(perFrame[restartFrame].size(), (51u - 1 - 3) * 39);
    const int last = std::min(frames, restartFrame + 6);
    std::vector<float> expected;
    for (int f = restartFrame; f < last; ++f) expected.insert(expected.end(), perFrame[f].begin(), perFrame[f].end());

    fe = restartingFrontEnd();
    const int blockStart = restartFrame - 3;
    int n = 0;
    for (int f = 0; f < blockStart; ++f) stepFrameLFrontEnd(fe, 80, pcm.data() + 80 * f, &n, out.data());
    ASSERT_GT(getLFeatureLength(fe), 0);
    int status = stepFrameLFrontEnd(fe, 80 * (last - blockStart), pcm.data() + 80 * blockStart, &n, out.data());
    EXPECT_TRUE(status & restart);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + n), expected);
    EXPECT_EQ(std::vector<float>(getLFeatureBuffer(fe), getLFeatureBuffer(fe) + getLFeatureLength(fe)), expected);
    closeLFrontEnd(fe);
}

// The noise probe holds back the first frames of an utterance, chooses the Wiener filter
// and runs what it kept through the pipeline.
TEST(FrontEndPipeline, NoiseProbeChoosesTheFilterAndReplays) {
    struct Case { int level; const char* filter; int decidedAt; } cases[] = {{0, "0", 10}, {2000, "1", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        FrontEnd* fe = createFrontEnd(1);
        ASSERT_EQ(setOptionFrontEnd(fe, "FRONTEND_OPTION_DOAUTOWF", "1"), 0);
        ASSERT_EQ(setOptionFrontEnd(fe, "FRONTEND_OPTION_DOWF", c.filter[0] == '1' ? "0" : "1"), 0);
        resetFrontEnd(fe);
        ASSERT_NE(fe->envDet, nullptr);
        std::vector<short> frame(80, static_cast<short>(c.level));
        std::vector<float> out(39 * 100);
        for (int f = 1; f <= c.decidedAt; ++f) {
            int n = 0;
            stepFrameFrontEnd(fe, 80, frame.data(), &n, out.data());
            EXPECT_EQ(fe->frameCounter, f < c.decidedAt ? 0u : static_cast<uint32_t>(c.decidedAt)) << f;
        }
        char text[8];
        getOptionFrontEnd(fe, "FRONTEND_OPTION_DOWF", text, sizeof text);
        EXPECT_STREQ(text, c.filter);
        getOptionFrontEnd(fe, "FRONTEND_OPTION_DOEPDAFTERWF", text, sizeof text);
        EXPECT_STREQ(text, c.filter);
        int n = 0;
        stepFrameFrontEnd(fe, 80, frame.data(), &n, out.data());
        EXPECT_EQ(fe->frameCounter, static_cast<uint32_t>(c.decidedAt + 1));
        closeFrontEnd(fe);
    }
}

// Without the detector, the filter's two-frame lag shows in the feature count.
TEST(FrontEndPipeline, WienerFilterBeforeTheFeatures) {
    std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    pcm.resize(80 * 40);
    for (const char* wf : {"0", "1"}) {
        LFrontEnd* fe = createLFrontEndExt(1);
        setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOEPD", "0");
        setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOCMS", "0");
        setOptionLFrontEnd(fe, "FRONTEND_OPTION_DODELTA", "0");
        setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOWF", wf);
        resetLFrontEnd(fe);
        auto features = runFixture(fe, pcm, 320).features;
        EXPECT_EQ(features.size(), (wf[0] == '1' ? 37u : 39u) * 13) << wf;
        closeLFrontEnd(fe);
    }
}

// Where the detector is told to decide on filtered audio only, it releases the caller's
// own samples and the features are made from them, unfiltered; after the filter it
// releases filtered samples.
TEST(FrontEndPipeline, FilterForTheDetectorOnlyReleasesTheOriginalSamples) {
    const std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    struct Case { const char* forEpdOnly; const char* afterWf; const char* wf; bool original; } cases[] = {
        {"1", "0", "0", true}, {"1", "0", "1", true}, {"0", "1", "1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.forEpdOnly) + c.afterWf + c.wf);
        LFrontEnd* fe = createLFrontEndExt(1);
        setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOCMS", "0");
        ASSERT_EQ(setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOWFFOREPDONLY", c.forEpdOnly), 0);
        ASSERT_EQ(setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOEPDAFTERWF", c.afterWf), 0);
        ASSERT_EQ(setOptionLFrontEnd(fe, "FRONTEND_OPTION_DOWF", c.wf), 0);
        resetLFrontEnd(fe);
        std::vector<float> out(39 * 200), features;
        int status = 0;
        uint32_t stepped = 0;
        for (size_t s = 0; s + 80 <= pcm.size() && !(status & detected); s += 80, ++stepped) {
            int n = 0;
            status = stepFrameLFrontEnd(fe, 80, const_cast<short*>(pcm.data()) + s, &n, out.data());
            ASSERT_GE(status, 0);
            features.insert(features.end(), out.begin(), out.begin() + n);
        }
        ASSERT_TRUE(status & detected);
        // The detector sees the filter's output, which lags two frames behind.
        EXPECT_EQ(static_cast<FrontEnd*>(fe)->epdMan->instances[0]->frameNumber, stepped - 2);
        int count = 0;
        const short* released = getLDetectedSignalBuffer(fe, &count);
        ASSERT_NE(released, nullptr);
        ASSERT_GT(count, 80 * 50);
        ASSERT_EQ(count % 80, 0);
        bool isSlice = false;
        for (size_t s = 0; s + count <= pcm.size() && !isSlice; s += 80)
            isSlice = std::memcmp(pcm.data() + s, released, sizeof(short) * count) == 0;
        EXPECT_EQ(isSlice, c.original);
        const std::vector<short> utterance(released, released + count);
        closeLFrontEnd(fe);
        if (!c.original) continue;

        LFrontEnd* plain = createLFrontEndExt(1);
        setOptionLFrontEnd(plain, "FRONTEND_OPTION_DOCMS", "0");
        setOptionLFrontEnd(plain, "FRONTEND_OPTION_DOEPD", "0");
        resetLFrontEnd(plain);
        EXPECT_EQ(runFixture(plain, utterance, 320).features, features);
        closeLFrontEnd(plain);
    }
}

TEST(FrontEndPipeline, InputDumpAndSignalGetters) {
    std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    std::string path = ::testing::TempDir() + "fe_input.pcm";
    LFrontEnd* fe = createLFrontEndExt(1);
    ASSERT_EQ(setOptionLFrontEnd(fe, "FRONTEND_SAVEINPUTPCM", path.c_str()), 0);
    for (int utterance = 0; utterance < 2; ++utterance) {
        resetLFrontEnd(fe);
        runFixture(fe, std::vector<short>(pcm.begin(), pcm.begin() + 8000 + 50), 320);
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 0, SEEK_END);
        EXPECT_EQ(std::ftell(f), (8000 + 50) * 2) << utterance;  // each reset starts it anew
        std::fclose(f);
    }
    EXPECT_EQ(getLInputSignalLength(fe), 8000);
    std::vector<short> last(800);
    EXPECT_EQ(getLLastInputSignal(fe, 800, last.data()), 800);
    EXPECT_EQ(std::vector<short>(pcm.begin() + 7200, pcm.begin() + 8000), last);
    // The first utterance begins at frame 81 and is still going at frame 100: its speech is
    // released from the front margin of 40 frames before the first voiced frame on.
    int start = -1, end = -1;
    EXPECT_EQ(getLSpeechInterval(fe, &start, &end), 0);
    EXPECT_EQ(end, 100);
    EXPECT_NEAR(start, 81 - 40, 2);
    EXPECT_EQ(getLDetectedSignalLength(fe), (end - start + 1) * 80);
    EXPECT_STREQ(getLFrontEndVersion(), "2015-09-30-13-55-17 3647:3721M");
    setOptionLFrontEnd(fe, "FRONTEND_SAVEINPUTPCM", "NULL");
    closeLFrontEnd(fe);
    std::remove(path.c_str());
}

TEST(FrontEndThreads, EightHandlesOnEightThreadsAgree) {
    std::vector<short> pcm = readRawPcm("two_utterances_8k.raw");
    std::vector<std::vector<float>> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            LFrontEnd* fe = createLFrontEndExt(t % 2 ? 3 : 1);
            readOptionLFrontEnd(fe, modelConf(t % 2 ? "frontend_dnn.cfg" : "frontend_53.cfg").c_str());
            resetLFrontEnd(fe);
            results[t] = runFixture(fe, pcm, 320).features;
            closeLFrontEnd(fe);
        });
    for (auto& th : threads) th.join();
    for (int t = 2; t < 8; ++t) EXPECT_EQ(results[t], results[t % 2]) << t;
    EXPECT_FALSE(results[0].empty());
    EXPECT_FALSE(results[1].empty());
}

}  // namespace

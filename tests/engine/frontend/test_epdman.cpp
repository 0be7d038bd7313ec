#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "epd_script.h"
#include "epdman.h"
#include "fixture_io.h"

namespace {

std::vector<int16_t> whiteNoise(size_t n, double deviation, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> dist(0.0, deviation);
    std::vector<int16_t> x(n);
    for (auto& v : x) v = static_cast<int16_t>(std::lround(std::max(-32768.0, std::min(32767.0, dist(rng)))));
    return x;
}

std::vector<int16_t> concat(std::initializer_list<std::vector<int16_t>> parts) {
    std::vector<int16_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct FeedResult {
    std::vector<int> results;
    std::vector<int> released;
};

FeedResult feed(EpdMan* man, const std::vector<int16_t>& pcm) {
    FeedResult run;
    std::vector<int16_t> out(8000);
    for (size_t s = 0; s + 80 <= pcm.size(); s += 80) {
        int n = 0;
        run.results.push_back(doEpdMan(man, 80, pcm.data() + s, &n, out.data(), nullptr));
        run.released.push_back(n);
    }
    return run;
}

int countOf(const std::vector<int>& v, int x) {
    return static_cast<int>(std::count(v.begin(), v.end(), x));
}

TEST(SignalValidation, RejectsNoiseAndSilenceAcceptsSpeechAndShortBlocks) {
    SV* sv = createSV(1);
    ASSERT_NE(sv, nullptr);
    std::vector<int16_t> speech = readRawPcm("two_utterances_8k.raw");
    speech = std::vector<int16_t>(speech.begin() + 80 * 80, speech.begin() + 380 * 80);  // the first utterance
    std::vector<int16_t> tone(16000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 150.0 * i / 8000));
    struct Case { const char* name; std::vector<int16_t> pcm; int expected; } cases[] = {
        {"white noise", whiteNoise(16000, 5000, 1), SV_REJECT},
        {"digital silence", std::vector<int16_t>(16000, 0), SV_REJECT},
        {"speech", speech, SV_ACCEPT},
        {"periodic tone", tone, SV_ACCEPT},
        {"shorter than one window", whiteNoise(639, 5000, 2), SV_ACCEPT},
        {"empty", {}, SV_ACCEPT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(doSV(sv, static_cast<int>(c.pcm.size()), c.pcm.data()), c.expected);
    }
    freeSV(sv);
    std::free(sv);
}

TEST(SignalValidation, Options) {
    SV* sv = createSV(1);
    char text[300];
    struct Case { const char* key; const char* value; int result; const char* readBack; } cases[] = {
        {"SV_LEN_FRAME", "160", 0, "160"},
        {"SV_LEN_FRAME", "161", -1, "160"},  // 1288 samples: beyond the lag arrays
        {"SV_LEN_FRAME", "0", -1, "160"},
        {"SV_LEN_FRAMESHIFT", "0", -1, "10"},
        {"SV_LEN_FRAMESHIFT", "20", 0, "20"},
        {"SV_VOICING_THRESHOLD", "0.7", 0, "0.700000"},
        {"SV_VOICINGRATIO_THRESHOLD", "0.05", 0, "0.050000"},
        {"SV_INPUTFILENAME", "a.pcm", 0, "a.pcm"},
        {"SV_INPUTFILENAME", "NULL", 0, "NULL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(setOptionSV(sv, c.key, c.value), c.result);
        ASSERT_EQ(getOptionSV(sv, c.key, text), 0);
        EXPECT_STREQ(text, c.readBack);
    }
    EXPECT_EQ(setOptionSV(sv, "SV_OTHER", "1"), -1);
    EXPECT_EQ(setOptionSV(nullptr, "SV_LEN_FRAME", "40"), -1);
    freeSV(sv);
    std::free(sv);
}

class EpdManTest : public testing::Test {
protected:
    void SetUp() override {
        man = createEpdMan(nullptr, 1);
        ASSERT_NE(man, nullptr);
        resetEpdMan(man);
    }
    void TearDown() override { closeEpdMan(man); }
    EpdMan* man = nullptr;
};

TEST_F(EpdManTest, ValidationTurnsNoiseBurstIntoResetAndKeepsSpeech) {
    std::vector<int16_t> burst = concat({whiteNoise(8000, 30, 3), whiteNoise(8000, 4000, 4), whiteNoise(12000, 30, 5)});
    std::vector<int16_t> speech = readRawPcm("two_utterances_8k.raw");

    FeedResult plain = feed(man, burst);
    EXPECT_EQ(countOf(plain.results, EPD_END), 1);

    ASSERT_EQ(setOptionEpdMan(man, "EPD_OPTION_DOSV", "1", -1), 0);
    resetEpdMan(man);
    FeedResult checked = feed(man, burst);
    EXPECT_EQ(countOf(checked.results, EPD_END), 0);
    ASSERT_EQ(countOf(checked.results, EPD_RESET), 1);
    size_t rejected = std::find(checked.results.begin(), checked.results.end(), EPD_RESET) - checked.results.begin();
    EXPECT_EQ(checked.released[rejected], 0);
    EXPECT_EQ(getEpdManDetectedSignalLength(man), 0);

    resetEpdMan(man);
    FeedResult kept = feed(man, speech);
    EXPECT_EQ(countOf(kept.results, EPD_END), 2);
    EXPECT_EQ(countOf(kept.results, EPD_RESET), 0);

    // Without a store of released samples the validator sees nothing and accepts.
    ASSERT_EQ(setOptionEpdMan(man, "EPD_STOREPCMINMEMORY", "0", -1), 0);
    resetEpdMan(man);
    FeedResult unstored = feed(man, burst);
    EXPECT_EQ(countOf(unstored.results, EPD_END), 1);
}

TEST_F(EpdManTest, KeyRouting) {
    char text[600];
    EXPECT_EQ(setOptionEpdMan(man, "EPD_LEN_TRAILINGSILENCE:0", "25", -1), 0);
    ASSERT_EQ(getOptionEpdMan(man, "EPD_LEN_TRAILINGSILENCE", text, 0), 0);
    EXPECT_STREQ(text, "25");
    EXPECT_EQ(setOptionEpdMan(man, "EPD_LEN_TRAILINGSILENCE:1", "30", -1), -1);
    EXPECT_EQ(setOptionEpdMan(man, "EPD_LEN_TRAILINGSILENCE:x", "30", -1), -1);
    EXPECT_EQ(setOptionEpdMan(man, "EPD_LEN_TRAILINGSILENCE", "30", -1), 0);
    EXPECT_EQ(setOptionEpdMan(man, "EPD_LEN_TRAILINGSILENCE", "31", 0), 0);
    EXPECT_EQ(setOptionEpdMan(man, "EPD_LEN_TRAILINGSILENCE", "31", 1), -1);
    EXPECT_EQ(setOptionEpdMan(man, "EPD_LEN_LEADINGSILENCE", "0", -1), -1);
    EXPECT_EQ(getOptionEpdMan(man, "EPD_LEN_TRAILINGSILENCE", text, 1), -1);
    ASSERT_EQ(setOptionEpdMan(man, "SV_LEN_FRAME", "50", -1), 0);
    ASSERT_EQ(getOptionEpdMan(man, "SV_LEN_FRAME", text, 0), 0);
    EXPECT_STREQ(text, "50");
    ASSERT_EQ(getOptionEpdMan(man, "EPD_OPTION_DOSV", text, 0), 0);
    EXPECT_STREQ(text, "0");

    // The dump keys always set the manager's dumps and switch the instance's own off.
    std::string own = testing::TempDir() + "epd_own.raw", managed = testing::TempDir() + "epdman_in.raw";
    ASSERT_EQ(setOptionEPD(man->instances[0], "EPD_SAVEINPUTPCM", own.c_str()), 0);
    ASSERT_EQ(setOptionEpdMan(man, "EPD_SAVEINPUTPCM:0", managed.c_str(), -1), 0);
    ASSERT_EQ(getOptionEPD(man->instances[0], "EPD_SAVEINPUTPCM", text), 0);
    EXPECT_STREQ(text, "NULL");
    ASSERT_EQ(getOptionEpdMan(man, "EPD_SAVEINPUTPCM", text, 0), 0);
    EXPECT_EQ(std::string(text), managed);
    EXPECT_EQ(setOptionEpdMan(man, "EPD_SAVEOUTPUTPCM", "/nonexistent-dir/o.raw", -1), -1);
    ASSERT_EQ(setOptionEpdMan(man, "EPD_SAVEINPUTPCM", "NULL", -1), 0);
    std::remove(own.c_str());
    std::remove(managed.c_str());
}

TEST_F(EpdManTest, DisabledInstanceReportsNoise) {
    ASSERT_EQ(setOptionEpdMan(man, "EPD_ENABLE", "0", -1), 0);
    ASSERT_EQ(setOptionEpdMan(man, "EPD_OPTION_DODCFILT", "0", -1), 0);
    resetEpdMan(man);
    std::vector<int16_t> pcm;
    for (int f = 0; f < 100; ++f) {
        auto frame = levelFrame(f < 60 ? 50 : 10000);
        pcm.insert(pcm.end(), frame.begin(), frame.end());
    }
    FeedResult run = feed(man, pcm);
    EXPECT_EQ(countOf(run.results, 0), 100);
    EXPECT_EQ(countOf(run.released, 0), 100);
    EXPECT_EQ(getEpdManInputSignalLength(man), 0);
}

TEST_F(EpdManTest, FrameSizesTimeOutAndStores) {
    std::vector<int16_t> frame = levelFrame(50), out(8000);
    int n = 0;
    EXPECT_EQ(doEpdMan(man, 33, frame.data(), &n, out.data(), nullptr), -1);
    EXPECT_EQ(doEpdMan(man, 160, frame.data(), &n, out.data(), nullptr), 0);  // a failed instance counts as noise
    ASSERT_EQ(setOptionEpdMan(man, "EPD_MAXLEN_INPUT", "12", -1), 0);
    resetEpdMan(man);
    for (int f = 1; f <= 14; ++f) {
        doEpdMan(man, 80, frame.data(), &n, out.data(), nullptr);
        EXPECT_EQ(man->timeOut, f > 12 ? 1 : 0);
    }
    EXPECT_EQ(getEpdManInputSignalLength(man), 14 * 80);
    std::vector<int16_t> last(2000);
    EXPECT_EQ(getLastSignalEpdMan(man, 2000, last.data()), 14 * 80);
    int count = -1;
    EXPECT_EQ(getEpdManDetectedSignalBuffer(man, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(man->winner, -1);
}

TEST_F(EpdManTest, OutputDumpStartsAgainAtRejection) {
    std::string path = testing::TempDir() + "epdman_out.raw";
    ASSERT_EQ(setOptionEpdMan(man, "EPD_SAVEOUTPUTPCM", path.c_str(), -1), 0);
    ASSERT_EQ(setOptionEpdMan(man, "EPD_OPTION_DODCFILT", "0", -1), 0);
    resetEpdMan(man);
    std::vector<int16_t> pcm;
    auto add = [&pcm](int level, int frames) {
        auto frame = levelFrame(level);
        for (int i = 0; i < frames; ++i) pcm.insert(pcm.end(), frame.begin(), frame.end());
    };
    add(50, 60);
    add(10000, 5);  // too short: ends in a reset
    add(50, 42);
    FeedResult run = feed(man, pcm);
    ASSERT_EQ(run.results.back(), EPD_RESET);
    add(50, 10);
    add(10000, 3);  // a new onset releases 43 frames
    run = feed(man, std::vector<int16_t>(pcm.end() - 13 * 80, pcm.end()));
    ASSERT_EQ(run.results.back(), EPD_ONSET);
    ASSERT_EQ(setOptionEpdMan(man, "EPD_SAVEOUTPUTPCM", "NULL", -1), 0);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<long>(in.tellg()), 43 * 160);
    std::remove(path.c_str());
}

// A second detector that reacts to quieter speech than the first: it wins first, and the
// first one's later onset either restarts the utterance (the second one is not confident
// of its speech) or is dropped (it is).
class TwoInstanceEpdManTest : public EpdManTest {
protected:
    void SetUp() override {
        EpdManTest::SetUp();
        EPD** grown = static_cast<EPD**>(std::realloc(man->instances, 2 * sizeof(EPD*)));
        ASSERT_NE(grown, nullptr);
        man->instances = grown;
        man->instances[1] = createEPD(nullptr, 1);
        man->instanceCount = 2;
        ASSERT_NE(man->instances[1], nullptr);
        ASSERT_EQ(setOptionEpdMan(man, "EPD_OPTION_DODCFILT", "0", -1), 0);
        ASSERT_EQ(setOptionEpdMan(man, "EPD_ONSETTHRESHOLD:0", "{0,5000}", -1), 0);
        ASSERT_EQ(setOptionEpdMan(man, "EPD_ONSETTHRESHOLD:1", "{0,500}", -1), 0);
        resetEpdMan(man);
    }

    std::vector<int16_t> script(const std::vector<LevelRun>& runs) {
        std::vector<int16_t> pcm;
        for (const LevelRun& r : runs) {
            auto frame = levelFrame(r.level);
            for (int i = 0; i < r.frames; ++i) pcm.insert(pcm.end(), frame.begin(), frame.end());
        }
        return pcm;
    }
};

TEST_F(TwoInstanceEpdManTest, LowerInstanceRestartsAnUnconfidentWinner) {
    ASSERT_EQ(setOptionEpdMan(man, "EPD_MIN_CONFSPEECHVAR:1", "1000000000", -1), 0);
    resetEpdMan(man);
    FeedResult run = feed(man, script(std::vector<LevelRun>{{50, 60}, {1000, 30}, {10000, 5}}));
    ASSERT_EQ(countOf(run.results, EPD_ONSET), 1);
    size_t onsetFrame = std::find(run.results.begin(), run.results.end(), EPD_ONSET) - run.results.begin();
    EXPECT_GE(onsetFrame, 60u);
    EXPECT_LT(onsetFrame, 90u);
    ASSERT_EQ(countOf(run.results, EPD_RESTART), 1);
    size_t restartFrame = std::find(run.results.begin(), run.results.end(), EPD_RESTART) - run.results.begin();
    EXPECT_GE(restartFrame, 90u);
    EXPECT_GT(run.released[restartFrame], 0);
    EXPECT_EQ(man->winner, 0);
    EXPECT_EQ(man->instances[0]->enabled, 1);
}

TEST_F(TwoInstanceEpdManTest, LowerInstanceIsDroppedBeforeAConfidentWinner) {
    FeedResult run = feed(man, script(std::vector<LevelRun>{{50, 60}, {1000, 30}, {10000, 5}}));
    ASSERT_EQ(countOf(run.results, EPD_ONSET), 1);
    EXPECT_EQ(countOf(run.results, EPD_RESTART), 0);
    EXPECT_EQ(man->winner, 1);
    EXPECT_EQ(man->instances[0]->enabled, 0);
    EXPECT_EQ(run.results.back(), EPD_SPEECH);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "epd.h"
#include "epd_script.h"

namespace {

struct FrameResult {
    int state;
    int released;  // samples
};

class EpdTest : public testing::Test {
protected:
    void SetUp() override {
        epd = createEPD(nullptr, 1);
        ASSERT_NE(epd, nullptr);
        ASSERT_EQ(setOptionEPD(epd, "EPD_OPTION_DODCFILT", "0"), 0);
        resetEPD(epd);
    }
    void TearDown() override { closeEPD(epd); }

    std::vector<FrameResult> run(const std::vector<LevelRun>& script) {
        std::vector<FrameResult> results;
        std::vector<int16_t> out(8000);
        for (const LevelRun& r : script) {
            std::vector<int16_t> frame = levelFrame(r.level);
            for (int i = 0; i < r.frames; ++i) {
                int n = -1;
                int state = doEPD(epd, 80, frame.data(), &n, out.data(), nullptr);
                results.push_back({state, n});
            }
        }
        return results;
    }

    EPD* epd = nullptr;
};

std::vector<int> statesOf(const std::vector<FrameResult>& results, size_t from) {
    std::vector<int> states;
    for (size_t i = from; i < results.size(); ++i) states.push_back(results[i].state);
    return states;
}

TEST_F(EpdTest, SilenceStaysSilent) {
    auto results = run({{50, 300}});
    for (const auto& r : results) {
        EXPECT_EQ(r.state, EPD_SILENCE);
        EXPECT_EQ(r.released, 0);
    }
    EXPECT_EQ(getEPDDetectedSignalLength(epd), 0);
    EXPECT_EQ(getEPDInputSignalLength(epd), 300 * 80);
}

// Each script drives one row of the state table; the expected states start at frame "from".
struct TransitionCase {
    const char* name;
    std::vector<LevelRun> script;
    size_t from;
    std::vector<int> states;
    std::vector<int> releasedFrames;  // per frame from "from"; empty = not checked
};

TEST_F(EpdTest, StateTableTransitions) {
    const std::vector<LevelRun> quiet = {{50, 60}};
    const std::vector<LevelRun> speech = quiet + std::vector<LevelRun>{{10000, 3}} + varyingRun(10000, 20);
    const TransitionCase cases[] = {
        {"onset confirmed after three voiced frames", quiet + std::vector<LevelRun>{{10000, 4}}, 60, {1, 1, 3, 4}, {0, 0, 43, 1}},
        {"single voiced frame drops back", quiet + std::vector<LevelRun>{{10000, 1}, {50, 2}}, 60, {1, 0, 0}, {0, 0, 0}},
        {"short gap inside onset", quiet + std::vector<LevelRun>{{10000, 2}, {50, 1}, {10000, 2}}, 60, {1, 1, 2, 1, 3},
         {0, 0, 0, 0, 45}},
        {"long gap returns to silence", quiet + std::vector<LevelRun>{{10000, 2}, {50, 5}}, 60, {1, 1, 2, 2, 2, 2, 0}, {}},
        {"offset, trailing silence, resumption", speech + std::vector<LevelRun>{{50, 3}, {10000, 3}}, 83,
         {5, 6, 6, 7, 7, 4}, {1, 1, 1, 1, 1, 1}},
        {"resumption that falls silent again", speech + std::vector<LevelRun>{{50, 3}, {10000, 1}, {50, 1}}, 83,
         {5, 6, 6, 7, 6}, {1, 1, 1, 1, 1}},
    };
    for (const TransitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetEPD(epd);
        auto results = run(c.script);
        EXPECT_EQ(statesOf(results, c.from), c.states);
        for (size_t i = 0; i < c.releasedFrames.size(); ++i)
            EXPECT_EQ(results[c.from + i].released, c.releasedFrames[i] * 80) << "frame " << c.from + i + 1;
    }
}

TEST_F(EpdTest, OnsetReleasesFrontMarginExactly) {
    std::vector<int16_t> pcm;
    std::vector<int16_t> out(8000);
    int n = 0, state = 0;
    for (int f = 1; f <= 63; ++f) {
        std::vector<int16_t> frame = levelFrame(f <= 60 ? 50 : 10000);
        frame[0] = static_cast<int16_t>(f);  // marks the frame
        pcm.insert(pcm.end(), frame.begin(), frame.end());
        state = doEPD(epd, 80, frame.data(), &n, out.data(), nullptr);
    }
    ASSERT_EQ(state, EPD_ONSET);
    ASSERT_EQ(n, 43 * 80);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + n), std::vector<int16_t>(pcm.begin() + 20 * 80, pcm.end()));
    EXPECT_EQ(getEPDDetectedSignalLength(epd), n);
    int start = -1, end = -1;
    getEPDSpeechInterval(epd, &start, &end, 1);
    EXPECT_EQ(start, 21);
    EXPECT_EQ(end, 63);
}

TEST_F(EpdTest, LoudFromTheStart) {
    auto results = run({{6000, 12}});
    for (int f = 0; f < 9; ++f) EXPECT_EQ(results[f].state, EPD_SILENCE);
    EXPECT_EQ(results[9].state, EPD_ONSET);
    EXPECT_EQ(results[9].released, 10 * 80);
}

TEST_F(EpdTest, ShortUtteranceIsDiscardedLongerOneEnds) {
    for (int loud : {5, 6}) {
        SCOPED_TRACE(loud);
        resetEPD(epd);
        auto results = run({{50, 60}, {10000, loud}, {50, 42}});
        size_t firstSilent = 60 + loud;
        for (size_t i = firstSilent; i < firstSilent + 41; ++i) ASSERT_NE(results[i].state, EPD_END);
        const FrameResult& last = results[firstSilent + 41];
        if (loud == 5) {
            EXPECT_EQ(last.state, EPD_RESET);
            EXPECT_EQ(last.released, 0);
            EXPECT_EQ(getEPDDetectedSignalLength(epd), 0);
        } else {
            EXPECT_EQ(last.state, EPD_END);
            EXPECT_EQ(epd->speechEnd, firstSilent + 42);
            EXPECT_EQ(last.released, 80);
            int start = 0, end = 0;
            getEPDSpeechInterval(epd, &start, &end, 1);
            EXPECT_EQ(end, static_cast<int>(firstSilent + 42) + 30 - 40);
            getEPDSpeechInterval(epd, &start, &end, 0);
            EXPECT_EQ(end, static_cast<int>(firstSilent + 42));
        }
        // After the end or a reset, a loud frame starts speech at once, anything else is silence.
        auto after = run({{50, 1}});
        EXPECT_EQ(after[0].state, EPD_SILENCE);
        EXPECT_EQ(epd->speechEnd, 0u);
        resetEPD(epd);
        run({{50, 60}, {10000, loud}, {50, 42}});
        after = run({{10000, 1}});
        EXPECT_EQ(after[0].state, EPD_SPEECH);
        EXPECT_EQ(after[0].released, 80);
    }
}

TEST_F(EpdTest, VariableTrailingSilence) {
    ASSERT_EQ(setOptionEPD(epd, "EPD_VARIABLETS_SPEECHLEN", "{100,20},{300,60}"), 0);
    struct Case { int speechFrames; size_t endsAt; } cases[] = {{150, 22}, {400, 62}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speechFrames);
        resetEPD(epd);
        auto results = run(std::vector<LevelRun>{{50, 60}} + varyingRun(10000, c.speechFrames) + std::vector<LevelRun>{{50, 70}});
        size_t firstSilent = 60 + c.speechFrames;
        for (size_t i = firstSilent; i < firstSilent + c.endsAt - 1; ++i) ASSERT_NE(results[i].state, EPD_END) << i;
        EXPECT_EQ(results[firstSilent + c.endsAt - 1].state, EPD_END);
    }
}

TEST_F(EpdTest, SteadyLevelInLongSpeechCountsAsUnvoiced) {
    // (A moderate level: at 10000 the single-precision variance never gets below 10.)
    auto results = run({{50, 60}, {2000, 400}});
    size_t offset = 0;
    for (size_t i = 60; i < results.size() && offset == 0; ++i)
        if (results[i].state == EPD_OFFSET_CANDIDATE) offset = i;
    ASSERT_GT(offset, 100u);
    resetEPD(epd);
    results = run({{50, 60}, {2000, static_cast<int>(offset) - 59}});
    EXPECT_EQ(results.back().state, EPD_OFFSET_CANDIDATE);
    EXPECT_EQ(epd->voicingCode, 4);
    EXPECT_LT(epd->levelVariance, 10.0f);
}

TEST_F(EpdTest, ReleaseIsClampedToOneSecond) {
    ASSERT_EQ(setOptionEPD(epd, "EPD_LEN_FRONTMARGIN", "97"), 0);
    std::vector<FrameResult> results = run({{50, 150}, {10000, 2}, {50, 1}, {10000, 2}});
    EXPECT_EQ(results.back().state, EPD_ONSET);
    EXPECT_EQ(results.back().released, 100 * 80);  // 97 + 5 frames reach back further
}

TEST_F(EpdTest, EndOfInput) {
    std::vector<int16_t> out(8000);
    int n = -1;
    EXPECT_EQ(doEPD(epd, 0, nullptr, &n, out.data(), nullptr), EPD_IDLE);
    run({{50, 60}, {10000, 10}});
    EXPECT_EQ(doEPD(epd, 0, nullptr, &n, out.data(), nullptr), EPD_END);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(epd->state, static_cast<uint32_t>(EPD_SPEECH));
    EXPECT_EQ(doEPD(epd, 80, nullptr, &n, out.data(), nullptr), EPD_END);
    EXPECT_EQ(doEPD(epd, 33, nullptr, &n, out.data(), nullptr), -1);
    std::vector<int16_t> shortFrame(33);
    EXPECT_EQ(doEPD(epd, 33, shortFrame.data(), &n, out.data(), nullptr), -1);
}

TEST_F(EpdTest, EnvelopeRiseRestartsAndFallEndsSpeech) {
    ASSERT_EQ(setOptionEPD(epd, "EPD_ENABLE_ENVELOPEDETECT", "1"), 0);
    auto results = run(std::vector<LevelRun>{{50, 20}, {2200, 3}} + varyingRun(2200, 170) + varyingRun(10000, 10));
    size_t restart = 0;
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i].state == EPD_RESTART) restart = i;
    ASSERT_GT(restart, 193u);
    EXPECT_EQ(results[restart].released, 51 * 80);
    EXPECT_EQ(epd->speechStart, restart + 1 - 50);
    EXPECT_EQ(results[restart + 1].state, EPD_SPEECH);

    // With a flat offset threshold the low level stays voiced, so only the envelope's fall
    // can take speech to the offset candidate.
    ASSERT_EQ(setOptionEPD(epd, "EPD_OFFSETTHRESHOLD", "{0,500}"), 0);
    resetEPD(epd);
    results = run(std::vector<LevelRun>{{50, 20}, {6600, 3}} + varyingRun(6600, 200) + varyingRun(1500, 60));
    size_t fall = 0;
    for (size_t i = 223; i < results.size() && fall == 0; ++i)
        if (results[i].state == EPD_OFFSET_CANDIDATE) fall = i;
    ASSERT_GT(fall, 223u + 45);  // the short window must hold only the low level first
    EXPECT_EQ(results[fall].released, 80);
    EXPECT_LT(epd->shortTermPeak, 2000.0f);
    EXPECT_GT(0.3 * epd->longTermPeak, epd->shortTermPeak);
}

TEST_F(EpdTest, TimeOuts) {
    ASSERT_EQ(setOptionEPD(epd, "EPD_MAXLEN_INPUT", "20"), 0);
    std::vector<int16_t> frame = levelFrame(50), out(8000);
    int n = 0;
    for (int f = 1; f <= 22; ++f) {
        doEPD(epd, 80, frame.data(), &n, out.data(), nullptr);
        EXPECT_EQ(epd->timeOut, f > 20 ? 1 : 0) << f;
    }
    setOptionEPD(epd, "EPD_MAXLEN_INPUT", "0");
    setOptionEPD(epd, "EPD_MAXLEN_SPEECH", "5");
    resetEPD(epd);
    run({{50, 60}, {10000, 6}});
    EXPECT_EQ(epd->timeOut, 0);  // the check sees the speech length before this frame adds to it
    run({{10000, 1}});
    EXPECT_EQ(epd->timeOut, 1);
}

TEST_F(EpdTest, OnsetThresholdFollowsNoiseLevel) {
    struct Case { int noise; float threshold; } cases[] = {{30, 500}, {100, 600}, {4000, 10000}, {4500, 10000}};
    for (const auto& c : cases) {
        resetEPD(epd);
        run({{c.noise, 11}});
        EXPECT_EQ(epd->threshold, c.threshold) << c.noise;
    }
}

TEST_F(EpdTest, LastSignalAndStores) {
    std::vector<int16_t> pcm;
    std::vector<int16_t> out(8000);
    int n = 0;
    for (int f = 1; f <= 250; ++f) {
        std::vector<int16_t> frame(80, static_cast<int16_t>(f));
        pcm.insert(pcm.end(), frame.begin(), frame.end());
        doEPD(epd, 80, frame.data(), &n, out.data(), nullptr);
    }
    std::vector<int16_t> last(300 * 80);
    EXPECT_EQ(getLastSignalEPD(epd, 3 * 80 + 79, last.data()), 3 * 80);
    EXPECT_EQ(last[0], 248);
    EXPECT_EQ(last[3 * 80 - 1], 250);
    EXPECT_EQ(getLastSignalEPD(epd, 300 * 80, last.data()), 200 * 80);
    EXPECT_EQ(last[0], 51);
    EXPECT_EQ(getEPDInputSignalLength(epd), 250 * 80);
    std::vector<int16_t> copy(100);
    EXPECT_EQ(getEPDInputSignal(epd, copy.data(), 100), 100);
    EXPECT_EQ(copy, std::vector<int16_t>(pcm.begin(), pcm.begin() + 100));
    int count = 0;
    EXPECT_EQ(getEPDDetectedSignalBuffer(epd, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(EpdTest, OptionsRoundTripAndRangeChecks) {
    struct Case { const char* key; const char* value; int result; const char* readBack; } cases[] = {
        {"EPD_LEN_FRONTMARGIN", "30 ", 0, "30"},
        {"EPD_LEN_TRAILINGSILENCE", "25", 0, "25"},
        {"EPD_NOISEENERGYUPDATEFACTOR", "0.5", 0, "0.500000"},
        {"EPD_NOISEENERGYUPDATEFACTOR", "0", -1, "0.500000"},
        {"EPD_SPEECHENERGYUPDATEFACTOR", "1.5", -1, "0.950000"},
        {"EPD_LEN_LEADINGSILENCE", "0", -1, "10"},
        {"EPD_LEN_LEADINGSILENCE", "101", -1, "10"},
        {"EPD_LEN_LEADINGSILENCE", "100", 0, "100"},
        {"EPD_MAXLEN_WAITBEG", "1", -1, "3"},
        {"EPD_LEN_FRONTMARGIN", "98", -1, "30"},
        {"EPD_LEN_FRONTMARGIN", "97", 0, "97"},
        {"EPD_MAXLEN_WAITBEG", "4", -1, "3"},
        {"EPD_LEN_TRAILINGSILENCE", "-4", -1, "25"},
        {"EPD_LEN_TRAILINGSILENCE", "12abc", -1, "25"},
        {"EPD_ONSETTHRESHOLD", "{10,20},{30,40}", 0, "{10,20},{30,40}"},
        {"EPD_ONSETTHRESHOLD", "{10,20},{x,40}", -1, "{10,20},{30,40}"},
        {"EPD_OFFSETTHRESHOLD", "none", -1, "{1000,500},{3000,1000},{5000,2000},{10000,4000}"},
        {"EPD_VARIABLETS_SPEECHLEN", "{100,20}", 0, "{100,20}"},
        {"EPD_VARIABLETS_SPEECHLEN", "100,20", -1, "NULL"},
        {"EPD_VARIABLETS_SPEECHLEN", "NULL", 0, "NULL"},
        {"EPD_MIN_SPEECHVAR", "12.5", 0, "12.500000"},
        {"EPD_ENABLE", "0", 0, "0"},
        {"EPD_OPTION_DODCFILT", "7", 0, "1"},
        {"EPD_LOGFILE", "NULL", 0, "NULL"},
        {"EPD_NO_SUCH_KEY", "1", -1, nullptr},
    };
    char text[1024];
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(setOptionEPD(epd, c.key, c.value), c.result);
        if (c.readBack != nullptr) {
            ASSERT_EQ(getOptionEPD(epd, c.key, text), 0);
            EXPECT_STREQ(text, c.readBack);
        } else {
            EXPECT_EQ(getOptionEPD(epd, c.key, text), -1);
        }
    }
    std::string points;
    for (int i = 0; i < 31; ++i) points += "{" + std::to_string(i * 10) + ",100},";
    EXPECT_EQ(setOptionEPD(epd, "EPD_ONSETTHRESHOLD", points.c_str()), -1);
    std::string eleven;
    for (int i = 0; i < 11; ++i) eleven += "{" + std::to_string(i * 10) + ",5}";
    EXPECT_EQ(setOptionEPD(epd, "EPD_VARIABLETS_SPEECHLEN", eleven.c_str()), -1);
}

TEST_F(EpdTest, LogFileHasHeaderAndOneLinePerFrame) {
    std::string path = testing::TempDir() + "epd_log.txt";
    ASSERT_EQ(setOptionEPD(epd, "EPD_LOGFILE", path.c_str()), 0);
    EXPECT_EQ(setOptionEPD(epd, "EPD_LOGFILE", "/nonexistent-dir/log.txt"), -1);
    ASSERT_EQ(setOptionEPD(epd, "EPD_LOGFILE", path.c_str()), 0);
    run({{50, 12}});
    std::vector<int16_t> out(8000);
    int n = 0;
    doEPD(epd, 0, nullptr, &n, out.data(), nullptr);  // end of input writes no line
    ASSERT_EQ(setOptionEPD(epd, "EPD_LOGFILE", "NULL"), 0);
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "#EPDLOGFILE time state inE logE noiseE uv meanE meanEsq sigVar isvoice longPeak shortPeak enable threshold speechE");
    int lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        ASSERT_EQ(line.back(), ' ');
        std::istringstream fields(line);
        std::string field;
        int count = 0;
        while (fields >> field) ++count;
        EXPECT_EQ(count, 15);
        if (lines == 12) {
            EXPECT_EQ(line.substr(0, 8), "12 0 50 ");
        }
    }
    EXPECT_EQ(lines, 12);
    std::remove(path.c_str());
}

TEST_F(EpdTest, DumpsKeptAndReleasedSamples) {
    std::string in = testing::TempDir() + "epd_in.raw", out = testing::TempDir() + "epd_out.raw";
    ASSERT_EQ(setOptionEPD(epd, "EPD_SAVEINPUTPCM", in.c_str()), 0);
    ASSERT_EQ(setOptionEPD(epd, "EPD_SAVEOUTPUTPCM", out.c_str()), 0);
    resetEPD(epd);
    run({{50, 60}, {10000, 4}});
    closeEPD(epd);
    epd = nullptr;
    auto sizeOf = [](const std::string& p) {
        std::ifstream f(p, std::ios::binary | std::ios::ate);
        return static_cast<long>(f.tellg());
    };
    EXPECT_EQ(sizeOf(in), 64 * 160);
    EXPECT_EQ(sizeOf(out), 44 * 160);
    std::remove(in.c_str());
    std::remove(out.c_str());
    epd = createEPD(nullptr, 1);
}

TEST(Rbuf, WrapsAroundItsSlots) {
    RBUF* ring = createRBUF(3, 2, sizeof(int16_t));
    ASSERT_NE(ring, nullptr);
    for (int16_t i = 0; i < 5; ++i) {
        int16_t slot[2] = {i, static_cast<int16_t>(-i)};
        EXPECT_EQ(rbuf_put(ring, i, slot), 2);
    }
    int16_t slot[2];
    rbuf_get(ring, 4, slot);
    EXPECT_EQ(slot[0], 4);
    rbuf_get(ring, 2, slot);
    EXPECT_EQ(slot[0], 2);
    rbuf_get(ring, 0, slot);  // overwritten by index 3
    EXPECT_EQ(slot[1], -3);
    closeRBUF(ring);
    EXPECT_EQ(createRBUF(0, 2, 2), nullptr);
}

}  // namespace

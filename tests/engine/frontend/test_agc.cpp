#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agc.h"

namespace {

// A frame whose level (twice the mean absolute value) is exactly level.
std::vector<int16_t> frameOfLevel(int level) {
    std::vector<int16_t> frame(80);
    for (int i = 0; i < 80; ++i) frame[i] = static_cast<int16_t>((i % 2) ? level / 2 : -level / 2);
    return frame;
}

void feedFrames(AGC* agc, int level, int frames) {
    for (int i = 0; i < frames; ++i) {
        auto frame = frameOfLevel(level);
        doAGC(agc, frame.data(), 80);
    }
}

TEST(Agc, FirstUtterancePassesUnchangedThenGainFollowsPeak) {
    AGC* agc = createAGC();
    ASSERT_NE(agc, nullptr);
    resetAGC(agc);
    auto frame = frameOfLevel(30000);
    auto original = frame;
    doAGC(agc, frame.data(), 80);
    EXPECT_EQ(frame, original);

    resetAGC(agc);
    feedFrames(agc, 15000, 5);
    EXPECT_FLOAT_EQ(agc->peakLevel, 15000.0f);
    resetAGC(agc);
    EXPECT_FLOAT_EQ(agc->gain, 0.75f);
    frame = frameOfLevel(8000);
    doAGC(agc, frame.data(), 80);
    EXPECT_EQ(frame[0], -3000);
    EXPECT_EQ(frame[1], 3000);

    // The ring carries the previous utterance's levels: one silent frame after five at
    // 15000 still averages 12000.
    resetAGC(agc);
    feedFrames(agc, 15000, 5);
    resetAGC(agc);
    feedFrames(agc, 0, 1);
    EXPECT_FLOAT_EQ(agc->peakLevel, 12000.0f);
    closeAGC(agc);
}

TEST(Agc, GainRule) {
    struct Case { float peak; float gain; } cases[] = {
        {0.0f, 1.0f}, {9999.9f, 1.0f}, {10000.0f, 1.0f}, {15000.0f, 0.75f}, {20000.0f, 0.5f}, {25000.0f, 0.5f}};
    AGC* agc = createAGC();
    for (const auto& c : cases) {
        agc->peakLevel = c.peak;
        resetAGC(agc);
        EXPECT_FLOAT_EQ(agc->gain, c.gain) << c.peak;
        EXPECT_EQ(agc->peakLevel, 0.0f);
        EXPECT_EQ(agc->frameCounter, 0);
    }
    closeAGC(agc);
}

TEST(Agc, ScalingTruncatesAndSaturates) {
    AGC* agc = createAGC();
    int16_t samples[4] = {-32768, 32767, 3, -3};
    agc->gain = 0.5f;
    doAGC(agc, samples, 4);
    EXPECT_EQ(samples[0], -16384);
    EXPECT_EQ(samples[1], 16383);
    EXPECT_EQ(samples[2], 1);
    EXPECT_EQ(samples[3], -1);
    int16_t loud[2] = {-32768, 32767};
    agc->gain = 1.0f;
    doAGC(agc, loud, 2);
    EXPECT_EQ(loud[0], -32768);

    // A gain above 1 holds samples at the 16-bit limits instead of wrapping.
    ASSERT_EQ(setOptionAGC(agc, "AGC_GAIN_PARAM", "10000,2.0,20000,0.5"), 0);
    agc->peakLevel = 10000.0f;
    resetAGC(agc);
    EXPECT_FLOAT_EQ(agc->gain, 2.0f);
    int16_t big[2] = {20000, -20000};
    doAGC(agc, big, 2);
    EXPECT_EQ(big[0], 32767);
    EXPECT_EQ(big[1], -32768);
    doAGC(agc, nullptr, 80);
    closeAGC(agc);
}

TEST(Agc, MeasuresWithoutApplying) {
    AGC* agc = createAGC();
    ASSERT_EQ(setOptionAGC(agc, "AGC_OPTION_DOAGC", "0"), 0);
    agc->gain = 0.5f;
    auto frame = frameOfLevel(20000);
    auto original = frame;
    for (int i = 0; i < 5; ++i) doAGC(agc, frame.data(), 80);
    EXPECT_EQ(frame, original);
    EXPECT_FLOAT_EQ(agc->peakLevel, 20000.0f);
    resetAGC(agc);
    EXPECT_FLOAT_EQ(agc->gain, 0.5f);
    closeAGC(agc);
}

TEST(Agc, Options) {
    AGC* agc = createAGC();
    char text[128];
    struct Case { const char* key; const char* value; int result; const char* readBack; } cases[] = {
        {"AGC_GAIN_PARAM", "20000,1.0,10000,0.5", -1, "10000.000000,1.000000,20000.000000,0.500000"},
        {"AGC_GAIN_PARAM", "10000,1.0,20000,1.5", -1, "10000.000000,1.000000,20000.000000,0.500000"},
        {"AGC_GAIN_PARAM", "8000,0.9", 0, "8000.000000,0.900000,20000.000000,0.500000"},
        {"AGC_LEN_BLOCK", "0", 0, "5"},
        {"AGC_LEN_BLOCK", "-2", 0, "5"},
        {"AGC_LEN_BLOCK", "3", 0, "3"},
        {"AGC_OPTION_DOTRACE", "1", 0, "1"},
        {"AGC_OPTION_DOAGC", "0", 0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(setOptionAGC(agc, c.key, c.value), c.result);
        ASSERT_EQ(getOptionAGC(agc, c.key, text), 0);
        EXPECT_STREQ(text, c.readBack);
    }
    EXPECT_EQ(setOptionAGC(agc, "AGC_NO_SUCH", "1"), -1);
    EXPECT_EQ(getOptionAGC(agc, "AGC_NO_SUCH", text), -1);

    // Three-frame average with the trace on: one line per sample.
    testing::internal::CaptureStderr();
    int16_t frame[4] = {100, -100, 100, -100};
    doAGC(agc, frame, 4);
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(trace,
              "AGC: 0 200.000000 66.666664 66.666664 100\n"
              "AGC: 0 200.000000 66.666664 66.666664 -100\n"
              "AGC: 0 200.000000 66.666664 66.666664 100\n"
              "AGC: 0 200.000000 66.666664 66.666664 -100\n");
    closeAGC(agc);
}

}  // namespace
